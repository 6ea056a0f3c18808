// Saving and loading the machine's state: the demo run for some blocks by `talvo` (its code,
// two frames of Video RAM, its stack) is the typical state; the bench loads it as --load-state
// does (read, check, decompress, put back, translations dropped) and saves it as --save-state
// does (take, compress, write, flush to the disk, rename), and prints the median and the
// slowest of the runs, with the parts. A machine whose storage is all used, in bytes that do not
// compress, shows the upper end.
//
// Usage: snapshot_bench [blocks]   (the demo's blocks before the state is taken; 3000000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"
#include "shell/core.h"
#include "shell/state_files.h"
#include "snapshot/state_file.h"
#include "snapshot/state_format.h"

extern char** environ;

using namespace talvo;

namespace {

constexpr int RUNS = 21;

struct Timing {
    double median_ms;
    double slowest_ms;
};

Timing time_runs(const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int run = 0; run < RUNS; run++) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return Timing{ms[ms.size() / 2], ms.back()};
}

void print(const char* what, const Timing& timing)
{
    std::printf("  %-44s %8.2f ms median %8.2f ms slowest\n", what, timing.median_ms, timing.slowest_ms);
}

bool make_demo_state(const std::string& path, const std::string& blocks)
{
    std::vector<std::string> args = {TALVO_EXECUTABLE, "--headless", "--max-blocks", blocks, "--save-state", path,
                                      TALVO_DEMO_IP_BIN};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool bench_state(const char* title, const std::string& path, const std::string& saved_path)
{
    std::string fault;
    Snapshot state;
    if (!load_state_file(path, &state, &fault)) {
        std::fprintf(stderr, "snapshot_bench: %s: %s\n", path.c_str(), fault.c_str());
        return false;
    }
    const size_t pages = state.program_ram.pages_kept() + state.video_ram.pages_kept() + state.flash.pages_kept() +
                         state.stack.pages_kept();
    std::printf("%s: %zu of %u storage pages used, file %.1f KiB\n", title, pages,
                (RAM_SIZE + VRAM_SIZE + FLASH_SIZE + STACK_SIZE) / StoragePages::PAGE_SIZE,
                static_cast<double>(std::filesystem::file_size(path)) / 1024);

    print("load (--load-state: the whole of it)", time_runs([&] {
              if (!load_state_from(path).ok) std::abort();
          }));
    std::vector<uint8_t> bytes;
    print("  read and decode the file", time_runs([&] {
              Snapshot decoded;
              if (!load_state_file(path, &decoded, &fault)) std::abort();
          }));
    print("  put the state back", time_runs([&] { restore_snapshot(state); }));

    print("save (--save-state: the whole of it)", time_runs([&] {
              if (!save_state_file(saved_path, take_snapshot(), &fault)) std::abort();
          }));
    print("  take the state", time_runs([&] { take_snapshot(); }));
    print("  encode it", time_runs([&] { bytes = encode_state(state); }));
    print("  write, flush to the disk and rename", time_runs([&] {
              if (!write_state_bytes(saved_path, bytes, &fault)) std::abort();
          }));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string blocks = argc > 1 ? argv[1] : "3000000";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("snapshot_bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string demo = (dir / "demo.state").string();
    const std::string saved = (dir / "saved.state").string();
    if (!make_demo_state(demo, blocks)) {
        std::fprintf(stderr, "snapshot_bench: %s could not save the demo's state\n", TALVO_EXECUTABLE);
        return 1;
    }
    install_platform(headless_platform());
    if (!core_init().ok) {
        std::fprintf(stderr, "snapshot_bench: the guest machine cannot be set up\n");
        return 1;
    }
    bool ok = bench_state(("the demo after " + blocks + " blocks").c_str(), demo, saved);

    // Every byte of storage used, none compressible.
    std::mt19937_64 random(1);
    for (auto [buffer, size] : {std::pair{ram_buffer, RAM_SIZE}, {vram_buffer, VRAM_SIZE}, {flash_buffer, FLASH_SIZE},
                                {stack_buffer, STACK_SIZE}}) {
        for (uint32_t i = 0; i < size; i += 8) {
            const uint64_t value = random();
            std::memcpy(buffer + i, &value, 8);
        }
    }
    std::string fault;
    const std::string full = (dir / "full.state").string();
    ok = ok && save_state_file(full, take_snapshot(), &fault) && bench_state("all storage used", full, saved);
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
