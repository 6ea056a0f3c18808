// What profiling costs: guest programs run to their end from an empty translation cache, each on
// both backends, without profiling (the default translator settings) and with --profile's
// profiling (path counts and the call tree), best of RUNS each; printed as guest instructions per
// second and the profiled run's speed as a share of the unprofiled one's. Writing the callgrind
// text at the end is timed apart.
//
// Usage: profile_bench [program.elf ...]   (default: the demo for 3,000,000 blocks and the C test
// programs, which end on their own)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "profile/guest_profile.h"
#include "shell/boot_state.h"
#include "shell/core.h"
#include "shell/loader.h"
#include "translator/translator.h"

using namespace talvo;

namespace {

constexpr int RUNS = 5;
constexpr uint64_t DEMO_BLOCKS = 3000000;

struct Program {
    std::string name;
    std::string elf;
    uint64_t blocks;  // 0: runs to its end
};

struct Run {
    double seconds;
    uint64_t instructions;
};

void boot(const Program& program)
{
    if (!core_init().ok) {
        std::fputs("profile_bench: no memory for the machine\n", stderr);
        std::exit(1);
    }
    uint32_t entry = 0;
    const std::string refused = load_elf_executable(program.elf, &entry);
    if (!refused.empty()) {
        std::fprintf(stderr, "profile_bench: %s: %s\n", program.elf.c_str(), refused.c_str());
        std::exit(1);
    }
    write_elf_boot_state(entry);
    clear_stop();
}

Run run_once(const Program& program, TranslatorBackend backend, bool profiled, double* text_seconds)
{
    boot(program);
    (void)translator_reset();
    set_translator_backend(backend);
    // The unprofiled run counts too, so that both report the same instructions; counting alone
    // costs little (it is the history's and a saved state's setting).
    set_instruction_counting(true);
    set_instructions_retired(0);
    GuestProfile profile;
    std::string error;
    if (profiled && !profile.start(program.elf, true, cpu.pc, &error)) {
        std::fprintf(stderr, "profile_bench: %s\n", error.c_str());
        std::exit(1);
    }
    set_block_limit(program.blocks);
    const auto start = std::chrono::steady_clock::now();
    core_run();
    const auto end = std::chrono::steady_clock::now();
    set_block_limit(0);
    if (profiled) {
        const auto text_start = std::chrono::steady_clock::now();
        const std::string text = profile.callgrind();
        *text_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - text_start).count();
        if (text.empty()) {
            std::abort();
        }
        if (profile.total() != retired_instructions) {
            std::fprintf(stderr, "profile_bench: the profile holds %llu instructions of %llu\n",
                         static_cast<unsigned long long>(profile.total()),
                         static_cast<unsigned long long>(retired_instructions));
            std::exit(1);
        }
    }
    return {std::chrono::duration<double>(end - start).count(), retired_instructions};
}

Run best_of(const Program& program, TranslatorBackend backend, bool profiled, double* text_seconds)
{
    Run best{1e30, 0};
    for (int k = 0; k < RUNS; k++) {
        double text = 0;
        const Run run = run_once(program, backend, profiled, &text);
        if (run.seconds < best.seconds) {
            best = run;
            *text_seconds = text;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    install_platform(headless_platform());
    std::vector<Program> programs;
    for (int k = 1; k < argc; k++) {
        programs.push_back({argv[k], argv[k], 0});
    }
    if (programs.empty()) {
        programs.push_back({"demo (3M blocks)", TALVO_DEMO_ELF, DEMO_BLOCKS});
        for (const char* name : {"integer", "sort", "hash", "recursion", "switch", "strings", "float"}) {
            programs.push_back({name, std::string(TALVO_BENCH_C_DIR) + "/" + name + "/program.elf", 0});
        }
    }
    std::printf("%-18s %-9s %14s %16s %16s %8s %10s\n", "program", "backend", "instructions", "plain instr/s",
                "profiled instr/s", "share", "file ms");
    for (const Program& program : programs) {
        std::vector<std::pair<TranslatorBackend, const char*>> backends = {{TranslatorBackend::portable, "portable"}};
#if TALVO_X86_64
        backends.insert(backends.begin(), {TranslatorBackend::x86_64, "x86-64"});
#endif
        for (const auto& [backend, name] : backends) {
            double unused = 0;
            double text_seconds = 0;
            const Run plain = best_of(program, backend, false, &unused);
            const Run profiled = best_of(program, backend, true, &text_seconds);
            std::printf("%-18s %-9s %14llu %16.3e %16.3e %7.0f%% %10.1f\n", program.name.c_str(), name,
                        static_cast<unsigned long long>(profiled.instructions), plain.instructions / plain.seconds,
                        profiled.instructions / profiled.seconds, 100.0 * plain.seconds / profiled.seconds,
                        text_seconds * 1000);
            std::fflush(stdout);
        }
    }
    return 0;
}
