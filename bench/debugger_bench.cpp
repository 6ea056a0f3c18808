// The F5 run of the debugger: guest instructions per second of its batch loop (300,001
// core_steps, a redraw and a look at the key-ups per batch), in a guest loop of four
// instructions per round. Prints the best of a few runs.
//
// Usage: debugger_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "debugger/command_loop.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "translator/translator.h"

using namespace talvo;

namespace {

constexpr uint32_t PROGRAM = 0x8C010000;
constexpr int RUNS = 5;
// loop: ADD #1,R0 ; ADD R0,R1 ; DT R2 ; BF loop ; then an illegal opcode ends the run.
const std::vector<uint16_t> counting_loop = {0x7001, 0x310C, 0x4210, 0x8BFB, 0xFFFD};
constexpr uint64_t INSTRUCTIONS_PER_ROUND = 4;

Platform quiet_platform;
void no_message_box(const char*, const char*) {}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t rounds = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 10000000;
    quiet_platform = *headless_platform();
    quiet_platform.dialogs.message_box = no_message_box;  // the illegal opcode that ends each run
    install_platform(&quiet_platform);
    if (!memory_init() || !translator_init()) {
        std::fprintf(stderr, "debugger_bench: the guest machine cannot be set up\n");
        return 1;
    }
    for (size_t i = 0; i < counting_loop.size(); i++) {
        write16(PROGRAM + 2 * static_cast<uint32_t>(i), counting_loop[i]);
    }

    double best = 0;
    for (int run = 0; run < RUNS; run++) {
        cpu = CpuContext{};
        core_reset();
        cpu.pc = PROGRAM;
        cpu.r[2] = rounds;
        stop_flag = 0;
        const auto start = std::chrono::steady_clock::now();
        debugger_run();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        if (cpu.pc != PROGRAM + 8 || cpu.r[0] != rounds) {
            std::fprintf(stderr, "debugger_bench: the run ended at %08X after %u rounds\n", cpu.pc, cpu.r[0]);
            return 1;
        }
        best = std::max(best, static_cast<double>(rounds) * INSTRUCTIONS_PER_ROUND / seconds.count());
    }
    std::printf("debugger F5 run (core_step batches): %.1f M guest instructions per second\n", best / 1e6);
    return 0;
}
