// Start-up as a user meets it: the wall time and peak resident memory of `talvo --headless
// --plain program.elf` for a guest program that ends at once, beside qemu-sh4 starting a static
// Linux SH-4 program that exits at once. Both run in turns from the same bench run; each figure
// is the median of the runs.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int ROUNDS = 21;

struct Run {
    double milliseconds;
    double megabytes;  // peak resident set
    bool ok;           // exited with status 0
};

// Runs the command with its output thrown away; the time covers spawning to reaping.
Run run(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    rusage usage{};
    if (spawned != 0 || wait4(child, &status, 0, &usage) != child) {
        return Run{0, 0, false};
    }
    const auto end = std::chrono::steady_clock::now();
    return Run{std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss / 1024.0,
               WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    std::vector<double> milliseconds;
    std::vector<double> megabytes;
    bool ok = true;

    void add(const Run& run)
    {
        milliseconds.push_back(run.milliseconds);
        megabytes.push_back(run.megabytes);
        ok = ok && run.ok;
    }

    void print(const char* name) const
    {
        if (!ok) {
            std::printf("  %-44s -  (a run did not end with exit code 0)\n", name);
            return;
        }
        std::printf("  %-44s %8.1f ms %8.1f MB\n", name, median(milliseconds), median(megabytes));
    }
};

// The 1-minute load average, for judging the figures on a shared machine; "?" where unknown.
std::string load_average()
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    char text[32] = "?";
    if (file != nullptr) {
        if (std::fscanf(file, "%31s", text) != 1) {
            std::snprintf(text, sizeof text, "?");
        }
        std::fclose(file);
    }
    return text;
}

std::string qemu_path()
{
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + "qemu-sh4";
        if (access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return "";
}

}  // namespace

int main()
{
    // Every run on the CPU the bench starts on: two CPUs of a shared machine can differ in speed.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    const std::vector<std::string> talvo = {TALVO_EXECUTABLE, "--headless", "--plain", TALVO_STARTUP_ELF};
    const std::string qemu = qemu_path();
    Figures talvo_figures, qemu_figures;
    const std::string load_before = load_average();
    run(talvo);  // the first run fills the page cache; it is not counted
    for (int round = 0; round < ROUNDS; round++) {
        talvo_figures.add(run(talvo));
        if (!qemu.empty()) {
            qemu_figures.add(run({qemu, TALVO_STARTUP_LINUX}));
        }
    }
    std::printf("start-up to exit of a program that ends at once (median of %d runs: wall time, peak resident memory;\n"
                "load average %s before, %s after)\n",
                ROUNDS, load_before.c_str(), load_average().c_str());
    talvo_figures.print("talvo --headless --plain program.elf");
    if (qemu.empty()) {
        std::printf("  qemu-sh4: not installed (package qemu-user, scripts/deps)\n");
    } else {
        qemu_figures.print("qemu-sh4, static Linux SH-4 program");
    }
    return talvo_figures.ok ? 0 : 1;
}
