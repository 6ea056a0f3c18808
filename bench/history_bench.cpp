// Running backwards, at speed. For each workload, on the x86-64 backend with runs interruptible
// as under --gdb: guest instructions per second without history (nothing counted, no checkpoint)
// and with it (counting, a checkpoint every 64M instructions), and the ratio. Then a loop of 10^9
// instructions that stores at every pass, run with history on each backend: how long a step back
// (reverse-stepi) takes at its end, the first and the ones after it, and a run back to the start.
//
// Usage: history_bench IMAGE...   (plain program images, loaded and started at 0x8C010000)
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
#include "history/history.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "translator/translation.h"
#include "translator/translator.h"

using namespace talvo;

namespace {

constexpr uint32_t LOAD_ADDRESS = 0x8C010000;
constexpr int RUNS = 5;

Platform quiet_platform;
void no_message_box(const char*, const char*) {}

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void load(const std::vector<uint8_t>& image)
{
    if (!memory_init()) {
        std::fprintf(stderr, "history_bench: no memory for guest storage\n");
        std::exit(1);
    }
    std::memcpy(ram_buffer + (LOAD_ADDRESS & (RAM_SIZE - 1)), image.data(), image.size());
    std::memset(&cpu, 0, sizeof cpu);
    core_reset();
    cpu.pc = LOAD_ADDRESS;
    clear_stop();
    set_instructions_retired(0);
    drop_translations();
}

// MOV.L count,R4; MOV.L address,R5; loop: ADD #1,R6; MOV.L R6,@R5; DT R4; BF loop; then an
// illegal opcode, which ends the run: 4 instructions a pass.
std::vector<uint8_t> store_loop(uint32_t passes)
{
    const uint16_t code[] = {0xD403, 0xD504, 0x7601, 0x2562, 0x4410, 0x8BFB, 0x0000, 0x0009};
    std::vector<uint8_t> image(sizeof code + 8);
    std::memcpy(image.data(), code, sizeof code);
    const uint32_t words[] = {passes, 0x8C800000};
    std::memcpy(image.data() + sizeof code, words, sizeof words);
    return image;
}

struct Speeds {
    double instructions;
    double plain;    // seconds, best of RUNS
    double history;  // seconds, best of RUNS
};

Speeds time_runs(const std::vector<uint8_t>& image)
{
    Speeds speeds{0, 1e30, 1e30};
    for (int run = 0; run <= RUNS; run++) {
        set_instruction_counting(false);
        load(image);
        const auto start = Clock::now();
        core_run();
        if (run > 0) {  // the first translates
            speeds.plain = std::min(speeds.plain, seconds_since(start));
        }
    }
    for (int run = 0; run <= RUNS; run++) {
        set_instruction_counting(true);
        load(image);
        History history;  // at the start of the session
        const auto start = Clock::now();
        history.run();
        if (run > 0) {
            speeds.history = std::min(speeds.history, seconds_since(start));
        }
        speeds.instructions = static_cast<double>(retired_instructions);
    }
    return speeds;
}

void print_speeds(const std::string& name, const Speeds& s)
{
    std::printf("%-12s %8.2e %14.1f %14.1f %6.0f%%\n", name.c_str(), s.instructions, s.instructions / s.plain / 1e6,
                s.instructions / s.history / 1e6, 100 * s.plain / s.history);
}

void time_steps_back(TranslatorBackend backend)
{
    if (!set_translator_backend(backend) || !translator_init()) {
        std::fprintf(stderr, "history_bench: the backend cannot be set up\n");
        std::exit(1);
    }
    set_instruction_counting(true);
    load(store_loop(250000000));
    History history;
    const auto start = Clock::now();
    history.run();
    const double forwards = seconds_since(start);
    const uint64_t end = retired_instructions;
    double first = 0;
    double rest = 0;
    constexpr int STEPS = 20;
    for (int k = 0; k < STEPS; k++) {
        const auto step = Clock::now();
        history.step_back();
        (k == 0 ? first : rest) += seconds_since(step);
    }
    const auto back = Clock::now();
    history.run_back();
    const double to_start = seconds_since(back);
    std::printf("%-9s %.2e instructions in %.2f s (%zu checkpoints, %.1f MiB); reverse-stepi: first %.1f ms, then "
                "%.2f ms each; reverse-continue to the start: %.2f s\n",
                backend == TranslatorBackend::x86_64 ? "x86-64" : "portable", static_cast<double>(end), forwards,
                history.checkpoints(), static_cast<double>(history.bytes()) / (1 << 20), first * 1e3,
                rest / (STEPS - 1) * 1e3, to_start);
}

}  // namespace

int main(int argc, char** argv)
{
    quiet_platform = *headless_platform();
    quiet_platform.dialogs.message_box = no_message_box;  // the illegal opcode that ends each run
    install_platform(&quiet_platform);
    if (!memory_init() || !set_translator_backend(TranslatorBackend::x86_64) || !translator_init()) {
        std::fprintf(stderr, "history_bench: the guest machine cannot be set up\n");
        return 1;
    }
    set_interruptible_runs(true);
    std::printf("x86-64 backend, runs as under --gdb: guest instructions per second\n");
    std::printf("%-12s %8s %14s %14s %7s\n", "workload", "instr.", "no history M/s", "history M/s", "ratio");
    print_speeds("store_loop", time_runs(store_loop(50000000)));
    for (int i = 1; i < argc; i++) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (image.empty() || image.size() > RAM_SIZE - (LOAD_ADDRESS & (RAM_SIZE - 1))) {
            std::fprintf(stderr, "history_bench: cannot use the image %s\n", argv[i]);
            return 1;
        }
        // .../c/<workload>/plain/PROGRAM.BIN
        print_speeds(std::filesystem::path(argv[i]).parent_path().parent_path().filename().string(), time_runs(image));
    }
    std::printf("\nA loop that stores at every pass, 10^9 instructions, then back:\n");
    time_steps_back(TranslatorBackend::x86_64);
    time_steps_back(TranslatorBackend::portable);
    return 0;
}
