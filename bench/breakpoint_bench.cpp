// Breakpoints and watchpoints at speed: each C workload runs on the x86-64 backend with every block
// already translated, with no breakpoint, with ten breakpoints set on code that never runs, and
// with a watchpoint on a word it never touches. Prints guest instructions per second and the
// ratio of each to the run without. Each figure is the best of several runs.
//
// Usage: breakpoint_bench IMAGE...   (plain program images, loaded and started at 0x8C010000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "cpu/decode_tree.h"
#include "cpu/interpreter.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"

using namespace talvo;

namespace {

constexpr uint32_t LOAD_ADDRESS = 0x8C010000;
constexpr int RUNS = 5;
constexpr uint64_t SAFETY_BLOCKS = 4000000000ull;

Platform quiet_platform;
void no_message_box(const char*, const char*) {}

void load(const std::vector<char>& image)
{
    if (!memory_init()) {
        std::fprintf(stderr, "breakpoint_bench: no memory for guest storage\n");
        std::exit(1);
    }
    std::memcpy(ram_buffer + (LOAD_ADDRESS & (RAM_SIZE - 1)), image.data(), image.size());
    std::memset(&cpu, 0, sizeof cpu);
    core_reset();
    cpu.pc = LOAD_ADDRESS;
    stop_flag = 0;
}

// Guest instructions of a whole run, counted through the interpreter (a taken delay slot counts).
uint64_t count_instructions(const std::vector<char>& image)
{
    load(image);
    uint64_t count = 0;
    while (stop_flag == 0) {
        const uint32_t address = cpu.pc;
        const uint16_t opcode = fetch_opcode();
        interp_execute(opcode);
        const int row = decode_instruction_index(opcode);
        const bool slot = row >= 0 && instruction_patterns[row].has(DELAY_SLOT) && cpu.pc != address + 2;
        count += slot ? 2 : 1;
    }
    return count;
}

// The best time of RUNS runs with every block translated (the first run translates them).
double best_translated_run(const std::vector<char>& image)
{
    double best = 1e30;
    load(image);
    set_block_limit(SAFETY_BLOCKS);
    core_run();
    for (int run = 0; run < RUNS; run++) {
        load(image);
        set_block_limit(SAFETY_BLOCKS);
        const auto start = std::chrono::steady_clock::now();
        core_run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    set_block_limit(0);
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    quiet_platform = *headless_platform();
    quiet_platform.dialogs.message_box = no_message_box;  // the illegal opcode that ends each run
    install_platform(&quiet_platform);
    if (!memory_init() || !set_translator_backend(TranslatorBackend::x86_64) || !translator_init()) {
        std::fprintf(stderr, "breakpoint_bench: the guest machine cannot be set up\n");
        return 1;
    }
    std::printf("%-10s %12s %12s %6s %12s %6s\n", "workload", "none M/s", "10 bp M/s", "ratio", "watch M/s", "ratio");
    for (int i = 1; i < argc; i++) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<char> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (image.empty() || image.size() > RAM_SIZE - (LOAD_ADDRESS & (RAM_SIZE - 1))) {
            std::fprintf(stderr, "breakpoint_bench: cannot use the image %s\n", argv[i]);
            return 1;
        }
        const double instructions = static_cast<double>(count_instructions(image));
        const double none = best_translated_run(image);
        // Code that never runs: the 4 KiB after the image's end, in Program RAM.
        const uint32_t beyond = LOAD_ADDRESS + static_cast<uint32_t>((image.size() + 1) & ~1u);
        for (uint32_t k = 0; k < 10; k++) {
            add_breakpoint(beyond + 0x100 * k);
        }
        const double with_breakpoints = best_translated_run(image);
        clear_breakpoints();
        // A word far from everything the program touches.
        add_watchpoint(0x8CF00000, 4, WatchKind::write);
        watchpoints_changed();
        const double watched = best_translated_run(image);
        clear_watchpoints();
        watchpoints_changed();
        // .../c/<workload>/plain/PROGRAM.BIN
        const std::string name = std::filesystem::path(argv[i]).parent_path().parent_path().filename().string();
        std::printf("%-10s %12.1f %12.1f %5.0f%% %12.1f %5.0f%%\n", name.c_str(), instructions / none / 1e6,
                    instructions / with_breakpoints / 1e6, 100 * none / with_breakpoints, instructions / watched / 1e6,
                    100 * none / watched);
    }
    return 0;
}
