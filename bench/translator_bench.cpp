// Runs guest workloads on both translator backends and prints guest instructions per second and
// the ratio between the backends, twice: "first run" includes translating every block into a
// freshly mapped CodeBuffer, as in a new process; "translated" runs the workload again from its
// start with the blocks already in the cache. Each workload is a raw image linked at 0x8C010000
// that ends on an illegal instruction; the built-in list can be extended on the command line.
// The built-in C workloads are the guest test programs, each built at -O0 ("C sort") and, as users
// build them, at -O2 ("C sort-O2"; only those whose -O2 code the cross compiler gets right, see
// bench/CMakeLists.txt). "C divide-O2-table" divides through the compiler's default routines, as a
// plain `sh4-linux-gnu-gcc -O2` build does; the other guest builds call libgcc's shift-and-subtract
// ones.
//
// The built-in workloads also run under qemu-sh4 when it is installed, built as static Linux SH-4
// programs (bench/linux) at the same level, with the same guest instructions: the figures printed
// beside Talvo's are those of that speed peer, timed by the program itself from just before the
// workload to just after it, so that qemu's own start and exit are left out as Talvo's loading is;
// its runs take turns with Talvo's, so that a change in the host's load meets both. "first/q"
// compares Talvo's first run with it (both translate as they go), "transl/q" Talvo's translated
// run. The C workloads are built for the host as well (bench/native_main.c, -O2 for both guest
// levels), timed the same way: "native" is the host's time for the same C code, "transl/n" how
// many times that Talvo's translated run takes. Those programs write their result area on standard
// output; a peer's figure is shown only when it is the result Talvo's run left in guest memory.
//
// A second table shows the C workloads as a user runs them, whole processes timed from the
// outside (wall clock from spawning to reaping, start-up, loading, translating and exit included):
// "talvo" is `talvo --headless --semihosting <program.elf>` (the x86-64 backend where there is
// one; the run ends at the guest's exit call and prints the result area), "qemu-sh4" is `qemu-sh4
// <Linux build>`, "talvo/q" the ratio of the two times, and "<= 0.5" says whether Talvo takes at
// most half of qemu-sh4's time. "transl/q" is repeated from the first table, with ">= 2" saying
// whether Talvo's translated run is at least twice as fast as qemu-sh4's run of the workload. A
// process's time counts only when it exited with status 0 and wrote the expected result. The goals
// are shown, not enforced: missing one does not fail the bench.
//
// Usage: translator_bench [--only TEXT] [image.bin ...]
//   --only TEXT  runs only the workloads whose name contains TEXT (for profiling one of them)
// It exits with 0 when every workload ran as expected, 1 when one did not (a wrong result, an image
// that cannot be read), and 2 for an unknown option or an --only that matches no workload.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "cpu/decode_tree.h"
#include "cpu/interpreter.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "base/run_flags.h"
#include "translator/translator.h"
#include "translator/translator_object.h"

extern char** environ;

using namespace talvo;

namespace {

constexpr uint32_t LOAD_ADDRESS = 0x8C010000;
constexpr int RUNS = 9;  // the best of these is reported
constexpr int PROCESS_RUNS = 3;  // whole processes: the best of these is reported
constexpr uint64_t SAFETY_BLOCKS = 20000000000ull;

struct Workload {
    std::string name;
    std::vector<uint8_t> image;
    std::string elf;  // the same program as an ELF executable, for a C workload's whole process
};

struct RunOutcome {
    double seconds = 0;
    CpuContext cpu{};
    uint64_t ram_hash = 0;
    size_t blocks = 0;  // blocks translated, for the first run
    double microseconds_per_block = 0;
};

// A C workload run as a user runs it, and the translated run's ratio to qemu-sh4 (0: not measured).
struct ProcessFigures {
    std::string workload;
    double talvo_seconds;
    double qemu_seconds;
    double translated_over_qemu;
};

struct TranslationFigures {
    std::string workload;
    size_t blocks;
    double microseconds[2];  // per block: x86-64, portable
};

Platform quiet_platform;

void no_message_box(const char*, const char*) {}

std::string workload_name(const std::string& path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name == "PROGRAM.BIN") {
        // .../c/<program>/plain/PROGRAM.BIN
        std::string dir = path.substr(0, path.find_last_of('/'));
        dir = dir.substr(0, dir.find_last_of('/'));
        return "C " + dir.substr(dir.find_last_of('/') + 1);
    }
    return name.substr(0, name.find_last_of('.'));
}

bool read_image(const std::string& path, Workload* workload)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "translator_bench: cannot open %s\n", path.c_str());
        return false;
    }
    workload->name = workload_name(path);
    if (workload->name.rfind("C ", 0) == 0) {
        // .../c/<program>/plain/PROGRAM.BIN beside .../c/<program>/program.elf
        const std::string dir = path.substr(0, path.find_last_of('/'));
        const std::string elf = dir.substr(0, dir.find_last_of('/')) + "/program.elf";
        workload->elf = std::ifstream(elf) ? elf : "";
    }
    workload->image.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (workload->image.empty() || workload->image.size() > RAM_SIZE - (LOAD_ADDRESS & (RAM_SIZE - 1))) {
        std::fprintf(stderr, "translator_bench: %s is empty or does not fit in Program RAM\n", path.c_str());
        return false;
    }
    return true;
}

// The benchmark cannot go on without its machine.
void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "translator_bench: %s\n", what);
        std::exit(1);
    }
}

void load(const Workload& workload)
{
    require(memory_init(), "no memory for guest storage");
    std::memcpy(ram_buffer + (LOAD_ADDRESS & (RAM_SIZE - 1)), workload.image.data(), workload.image.size());
    std::memset(&cpu, 0, sizeof cpu);
    core_reset();
    cpu.pc = LOAD_ADDRESS;
    stop_flag = 0;
}

uint64_t ram_hash()
{
    uint64_t hash = 0xCBF29CE484222325;
    for (uint32_t i = 0; i < RAM_SIZE; i += 8) {
        uint64_t word;
        std::memcpy(&word, ram_buffer + i, 8);
        hash = (hash ^ word) * 0x100000001B3;
    }
    return hash;
}

bool have_qemu()
{
    static const bool found = std::system("command -v qemu-sh4 > /dev/null 2>&1") == 0;
    return found;
}

std::string linux_program(const std::string& program)
{
    const std::string path = std::string(TALVO_BENCH_LINUX_DIR) + "/" + program;
    return std::ifstream(path) ? path : "";
}

// The workload's Linux build for qemu-sh4, or "" when there is none or qemu-sh4 is missing.
std::string qemu_program(const std::string& name)
{
    if (!have_qemu()) {
        return "";
    }
    return linux_program(name.rfind("C ", 0) == 0 ? "c/" + name.substr(2) : name);
}

// The path as one word for the shell, whatever it holds.
std::string shell_quoted(const std::string& path)
{
    std::string quoted = "'";
    for (const char c : path) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The workload's host build, or "" when there is none: one build, -O2, for every guest level.
std::string native_program(const std::string& name)
{
    if (name.rfind("C ", 0) != 0) {
        return "";
    }
    const std::string program = name.substr(2, name.find('-') - 2);  // "C sort-O2": sort
    const std::string path = std::string(TALVO_BENCH_NATIVE_DIR) + "/" + program;
    return std::ifstream(path) ? path : "";
}

// What a program that times itself reported: the time it measured around the workload, 0 when it
// failed, and the result it wrote.
struct PeerRun {
    double seconds;
    std::string result;
};

// One run of such a program (run by `runner`, or directly when that is empty). It writes
// "elapsed SECONDS NANOSECONDS" on standard error and then its result area on standard output; the
// two streams are read as one, in that order.
PeerRun self_timed_run(const std::string& runner, const std::string& program)
{
    const std::string command = (runner.empty() ? "" : runner + " ") + shell_quoted(program) + " 2>&1";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) {
        return {0, ""};
    }
    unsigned long seconds = 0;
    unsigned long nanoseconds = 0;
    // The time's line ends at one newline (a "\n" in the format would also take the result's
    // leading spaces).
    const bool timed =
        std::fscanf(output, "elapsed %lu %lu", &seconds, &nanoseconds) == 2 && std::fgetc(output) == '\n';
    std::string result;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, output)) > 0;) {
        result.append(chunk, got);
    }
    const int status = pclose(output);
    if (!timed || status != 0) {
        return {0, result};
    }
    return {static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9, result};
}

// One whole process as a user starts it: the wall time from spawning it to reaping it, 0 when it
// could not be started or did not exit with status 0; what it wrote on standard output (its
// standard error is thrown away).
PeerRun whole_process(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return {0, ""};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno != EINTR) {
            break;
        }
        text.append(chunk, static_cast<size_t>(std::max<ssize_t>(got, 0)));
    }
    close(output[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child) {
        return {0, text};
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {0, text};
    }
    return {std::chrono::duration<double>(end - start).count(), text};
}

// The bench and the qemu-sh4 runs it starts stay on the host CPU it began on (children inherit the
// mask). Left free, a parent that waits for its child leaves the other CPU idle for it, and on a
// shared or virtual machine the CPUs can differ in speed by half, so the two sides of a ratio
// would be measured on different processors.
void stay_on_this_cpu()
{
    const int here = sched_getcpu();
    if (here < 0) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) {
        std::printf("(all runs on host CPU %d)\n", here);
    }
}

enum class Slot : uint8_t { none, always, when_taken };

// Per opcode: whether it runs a delay slot (always, or only when a BT/S or BF/S is taken).
std::vector<Slot> slot_table()
{
    static const char* const always[] = {"BRA label", "BSR label", "BRAF Rn", "BSRF Rn",
                                         "JMP @Rn",   "JSR @Rn",   "RTS",     "RTE"};
    std::vector<Slot> table(65536, Slot::none);
    for (uint32_t op = 0; op < 65536; op++) {
        const int index = decode_instruction_index(static_cast<uint16_t>(op));
        if (index < 0) {
            continue;
        }
        const char* syntax = instruction_patterns[index].syntax;
        for (const char* s : always) {
            if (std::strcmp(s, syntax) == 0) {
                table[op] = Slot::always;
            }
        }
        if (std::strcmp(syntax, "BT/S label") == 0 || std::strcmp(syntax, "BF/S label") == 0) {
            table[op] = Slot::when_taken;
        }
    }
    return table;
}

// Guest instructions of a whole run, delay slots included, counted on the interpreter tree; its
// final state is the reference the backends must reach.
uint64_t count_instructions(const Workload& workload, RunOutcome* reference)
{
    static const std::vector<Slot> slots = slot_table();
    load(workload);
    uint64_t count = 0;
    while (stop_flag == 0) {
        const uint32_t address = cpu.pc;
        const uint16_t opcode = fetch_opcode();
        interp_execute(opcode);
        const Slot slot = slots[opcode];
        const bool slot_ran = slot == Slot::always || (slot == Slot::when_taken && cpu.pc != address + 2);
        count += slot_ran ? 2 : 1;
    }
    *reference = RunOutcome{0, cpu, ram_hash()};
    return count;
}

// The text a C workload left in its result area (empty for the hand-written ones, which have
// none), as its Linux and host builds write it on standard output.
std::string result_text()
{
    constexpr uint32_t RESULT_ADDRESS = 0x8C800000;  // struct ResultArea of talvo_guest.h
    constexpr uint32_t RESULT_CAPACITY = 0x10000;
    const uint8_t* area = ram_buffer + (RESULT_ADDRESS & (RAM_SIZE - 1));
    uint32_t length;
    std::memcpy(&length, area + 8, sizeof length);
    return std::string(reinterpret_cast<const char*>(area + 16), std::min(length, RESULT_CAPACITY));
}

double timed_run()
{
    set_block_limit(SAFETY_BLOCKS);
    const auto start = std::chrono::steady_clock::now();
    core_run();
    const auto end = std::chrono::steady_clock::now();
    set_block_limit(0);
    return std::chrono::duration<double>(end - start).count();
}

// Microseconds to translate one block: the run blocks the first run made, made again one after
// the other into an emptied translator (exits linked as they go, as in a run).
double microseconds_per_block()
{
    std::vector<uint32_t> starts;
    translator.records.for_each([&](const BlockRecord& record) {
        if (record.kind == BlockKind::run) {
            starts.push_back(record.pc);
        }
    });
    if (starts.empty()) {
        return 0;
    }
    translator.empty();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t pc : starts) {
        translator.translate(pc, BlockKind::run);
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / static_cast<double>(starts.size());
}

// The first run and the run with every block translated already.
void run(const Workload& workload, TranslatorBackend backend, RunOutcome* first, RunOutcome* translated)
{
    // A size unlike the last one maps a fresh buffer: no run finds the pages or the processor's
    // caches warm from the run before.
    static int runs = 0;
    set_code_buffer_size(CODE_BUFFER_DEFAULT_SIZE + (++runs % 2) * 4096);
    load(workload);
    set_translator_backend(backend);
    require(translator_init(), "no memory for translated code");
    first->seconds = timed_run();
    first->cpu = cpu;
    first->ram_hash = ram_hash();
    load(workload);
    translated->seconds = timed_run();
    translated->cpu = cpu;
    translated->ram_hash = ram_hash();
    first->blocks = translator.records.size();
    first->microseconds_per_block = microseconds_per_block();
}

bool same_result(const RunOutcome& a, const RunOutcome& b)
{
    return std::memcmp(a.cpu.r, b.cpu.r, sizeof a.cpu.r) == 0 && a.cpu.pc == b.cpu.pc && a.ram_hash == b.ram_hash;
}

// The whole-process table, and how many workloads meet each goal.
void print_processes(const std::vector<ProcessFigures>& processes)
{
    std::printf("\n%-18s | %9s %9s %9s %7s | %9s %7s\n", "whole process", "talvo", "qemu-sh4", "talvo/q", "<= 0.5",
                "transl/q", ">= 2");
    std::printf("%-18s | %9s %9s %9s %7s | %9s %7s\n", "", "ms", "ms", "", "", "x86-64", "");
    int compared = 0;
    int within_half = 0;
    int twice_as_fast = 0;
    int translated_compared = 0;
    for (const ProcessFigures& figures : processes) {
        std::printf("%-18s |", figures.workload.c_str());
        if (figures.talvo_seconds != 0) {
            std::printf(" %9.1f", figures.talvo_seconds * 1e3);
        } else {
            std::printf(" %9s", "-");
        }
        if (figures.qemu_seconds != 0) {
            std::printf(" %9.1f", figures.qemu_seconds * 1e3);
        } else {
            std::printf(" %9s", "-");
        }
        if (figures.talvo_seconds != 0 && figures.qemu_seconds != 0) {
            const double ratio = figures.talvo_seconds / figures.qemu_seconds;
            compared++;
            within_half += ratio <= 0.5 ? 1 : 0;
            std::printf(" %9.2f %7s |", ratio, ratio <= 0.5 ? "yes" : "no");
        } else {
            std::printf(" %9s %7s |", "-", "-");
        }
        if (figures.translated_over_qemu != 0) {
            translated_compared++;
            twice_as_fast += figures.translated_over_qemu >= 2 ? 1 : 0;
            std::printf(" %9.2f %7s\n", figures.translated_over_qemu, figures.translated_over_qemu >= 2 ? "yes" : "no");
        } else {
            std::printf(" %9s %7s\n", "-", "-");
        }
    }
    std::printf("whole process at most half of qemu-sh4's time: %d of %d; translated run at least twice as fast: %d of %d\n",
                within_half, compared, twice_as_fast, translated_compared);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    std::string only;
    const std::string built_in = TALVO_BENCH_IMAGES;
    for (size_t at = 0; at < built_in.size();) {
        const size_t comma = std::min(built_in.find(',', at), built_in.size());
        paths.push_back(built_in.substr(at, comma - at));
        at = comma + 1;
    }
    const char* usage = "usage: translator_bench [--only TEXT] [image.bin ...]\n"
                        "  --only TEXT  runs only the workloads whose name contains TEXT\n";
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg.rfind("-", 0) == 0) {
            std::fprintf(stderr, "translator_bench: %s: %s\n%s", arg.c_str(),
                         arg == "--only" ? "needs the text to look for" : "unknown option", usage);
            return 2;
        } else {
            paths.push_back(arg);
        }
    }

    quiet_platform = *headless_platform();
    quiet_platform.dialogs.message_box = no_message_box;  // every workload ends on an illegal instruction
    install_platform(&quiet_platform);
    stay_on_this_cpu();

    const std::vector<TranslatorBackend> backends = {
#if TALVO_X86_64
        TranslatorBackend::x86_64,
#endif
        TranslatorBackend::portable,
    };

    std::printf("%-18s %12s | %-29s | %-29s | %-29s | %-19s\n", "", "", "           first run", "           translated",
                "  qemu-sh4, timed around main", "  host build");
    std::printf("%-18s %12s | %9s %9s %9s | %9s %9s %9s | %9s %9s %9s | %9s %9s\n", "workload", "instructions", "x86-64",
                "portable", "ratio", "x86-64", "portable", "ratio", "qemu", "first/q", "transl/q", "native", "transl/n");
    std::printf("%-18s %12s | %9s %9s %9s | %9s %9s %9s | %9s %9s %9s | %9s %9s\n", "", "", "Minstr/s", "Minstr/s", "",
                "Minstr/s", "Minstr/s", "", "Minstr/s", "x86-64", "x86-64", "ms", "x86-64");
    bool all_well = true;
    std::vector<std::string> slower;
    std::vector<TranslationFigures> translation;
    std::vector<ProcessFigures> processes;
    int workloads_run = 0;
    for (const std::string& path : paths) {
        Workload workload;
        if (!read_image(path, &workload)) {
            all_well = false;
            continue;
        }
        if (workload.name.find(only) == std::string::npos) {
            continue;
        }
        workloads_run++;
        RunOutcome reference;
        const uint64_t instructions = count_instructions(workload, &reference);
        const std::string expected_result = result_text();
        // A peer's time counts only when it computed what Talvo did.
        const auto peer_seconds = [&](const char* peer, const std::string& runner, const std::string& program) {
            const PeerRun run = self_timed_run(runner, program);
            if (run.seconds != 0 && run.result != expected_result) {
                std::fprintf(stderr, "translator_bench: %s: the %s's result differs from Talvo's\n",
                             workload.name.c_str(), peer);
                all_well = false;
                return 0.0;
            }
            return run.seconds;
        };
        // The backends and qemu-sh4 take turns, so that a change in the host's load affects all
        // alike. best[backend][0] is the first run, best[backend][1] the translated one.
        const std::string qemu = qemu_program(workload.name);
        const std::string native = native_program(workload.name);
        double best[2][2] = {{1e30, 1e30}, {1e30, 1e30}};
        TranslationFigures translating{workload.name, 0, {1e30, 1e30}};
        double qemu_best = qemu.empty() ? 0 : 1e30;
        double native_best = native.empty() ? 0 : 1e30;
        // Whole processes, for the C workloads: Talvo as a user runs the ELF, and qemu-sh4.
        const std::vector<std::string> talvo_command = {TALVO_EXECUTABLE, "--headless", "--semihosting", workload.elf};
        const std::vector<std::string> qemu_command = {"qemu-sh4", qemu};
        const auto process_seconds = [&](const std::vector<std::string>& command) {
            const PeerRun run = whole_process(command);
            if (run.seconds == 0 || run.result != expected_result) {
                std::fprintf(stderr, "translator_bench: %s: `%s %s` %s\n", workload.name.c_str(), command[0].c_str(),
                             command.back().c_str(),
                             run.seconds == 0 ? "did not start or did not exit with status 0" : "wrote another result than Talvo's run");
                all_well = false;
                return 0.0;
            }
            return run.seconds;
        };
        double talvo_process = workload.elf.empty() ? 0 : 1e30;
        double qemu_process = workload.elf.empty() || qemu.empty() ? 0 : 1e30;
        for (int r = 0; r < RUNS; r++) {
            if (r < PROCESS_RUNS && talvo_process != 0) {
                const double seconds = process_seconds(talvo_command);
                talvo_process = seconds == 0 ? 0 : std::min(talvo_process, seconds);
            }
            if (r < PROCESS_RUNS && qemu_process != 0) {
                const double seconds = process_seconds(qemu_command);
                qemu_process = seconds == 0 ? 0 : std::min(qemu_process, seconds);
            }
            if (qemu_best != 0) {
                const double seconds = peer_seconds("qemu-sh4 run", "qemu-sh4", qemu);
                qemu_best = seconds == 0 ? 0 : std::min(qemu_best, seconds);
            }
            if (native_best != 0) {
                const double seconds = peer_seconds("host build", "", native);
                native_best = seconds == 0 ? 0 : std::min(native_best, seconds);
            }
            for (TranslatorBackend backend : backends) {
                RunOutcome outcomes[2];
                run(workload, backend, &outcomes[0], &outcomes[1]);
                const int b = backend == TranslatorBackend::portable ? 1 : 0;
                for (int kind = 0; kind < 2; kind++) {
                    if (!same_result(reference, outcomes[kind])) {
                        std::fprintf(stderr, "translator_bench: %s: a backend's result differs from the interpreter's\n",
                                     workload.name.c_str());
                        all_well = false;
                    }
                    best[b][kind] = std::min(best[b][kind], outcomes[kind].seconds);
                }
                translating.blocks = outcomes[0].blocks;
                translating.microseconds[b] = std::min(translating.microseconds[b], outcomes[0].microseconds_per_block);
            }
        }
        const auto rate = [&](int b, int kind) { return instructions / best[b][kind] / 1e6; };
        std::printf("%-18s %12llu |", workload.name.c_str(), static_cast<unsigned long long>(instructions));
        for (int kind = 0; kind < 2; kind++) {
            if (backends.size() == 2) {
                const double ratio = rate(0, kind) / rate(1, kind);
                std::printf(" %9.1f %9.1f %9.2f |", rate(0, kind), rate(1, kind), ratio);
                // Translating costs the x86-64 backend more per block; on a workload of a few
                // milliseconds that can outweigh its faster code in the first run, so only the
                // translated runs must show it ahead.
                if (kind == 1 && ratio <= 1.0) {
                    slower.push_back(workload.name);
                }
            } else {
                std::printf(" %9s %9.1f %9s |", "-", rate(1, kind), "-");
            }
        }
        double translated_over_qemu = 0;
        if (qemu_best != 0) {
            const double qemu_rate = instructions / qemu_best / 1e6;
            std::printf(" %9.1f %9.2f %9.2f", qemu_rate, rate(0, 0) / qemu_rate, rate(0, 1) / qemu_rate);
            translated_over_qemu = backends.size() == 2 ? rate(0, 1) / qemu_rate : 0;
        } else {
            std::printf(" %9s %9s %9s", "-", "-", "-");
        }
        if (native_best != 0) {
            std::printf(" | %9.3f %9.2f", native_best * 1e3, best[0][1] / native_best);
        } else {
            std::printf(" | %9s %9s", "-", "-");
        }
        std::printf("\n");
        std::fflush(stdout);
        translation.push_back(translating);
        if (!workload.elf.empty()) {
            processes.push_back({workload.name, talvo_process, qemu_process, translated_over_qemu});
        }
    }
    if (!processes.empty()) {
        print_processes(processes);
    }
    std::printf("\n%-18s %8s | %9s %9s\n", "translating", "blocks", "x86-64", "portable");
    std::printf("%-18s %8s | %9s %9s\n", "", "", "us/block", "us/block");
    for (const TranslationFigures& figures : translation) {
        std::printf("%-18s %8zu |", figures.workload.c_str(), figures.blocks);
        for (size_t b = 0; b < 2; b++) {
            const bool measured = figures.microseconds[b] < 1e30 && (b == 1 || backends.size() == 2);
            if (measured) {
                std::printf(" %9.2f", figures.microseconds[b]);
            } else {
                std::printf(" %9s", "-");
            }
        }
        std::printf("\n");
    }
    for (const std::string& name : slower) {
        std::fprintf(stderr, "translator_bench: %s: the x86-64 backend is not faster once translated\n", name.c_str());
        all_well = false;
    }
    if (workloads_run == 0) {
        std::fprintf(stderr, "translator_bench: no workload's name contains \"%s\"\n", only.c_str());
        return 2;
    }
    return all_well ? 0 : 1;
}
