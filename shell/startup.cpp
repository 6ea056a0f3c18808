#include "shell/startup.h"

#include <cstdio>
#include <memory>
#include <string>

#include "base/run_flags.h"
#include "debugger/command_loop.h"
#include "debugger/views.h"
#include "hostcall/host_calls.h"
#include "platform/host_files.h"
#include "platform/end_signals.h"
#include "platform/platform.h"
#include "remote/gdb_session.h"
#include "shell/boot_state.h"
#include "shell/core.h"
#include "shell/loader.h"
#include "shell/memory_dump.h"
#include "shell/perf_names.h"
#include "shell/run_end.h"
#include "shell/profile_run.h"
#include "shell/state_files.h"
#include "translator/translator.h"

namespace talvo {

namespace {

// The exit code when the remote debugger's port cannot be listened on: a bad --gdb argument.
constexpr int EXIT_NO_DEBUGGER_PORT = 2;
// The exit code when the directory of --semihosting-root cannot be opened: a bad argument too.
constexpr int EXIT_BAD_SEMIHOSTING_ROOT = 2;
// How long the wait for a debugger sleeps between two looks at the emulator window's keys.
constexpr int CLIENT_WAIT_MS = 100;

void report_block_limit() { std::fputs("talvo: block limit reached\n", stderr); }

// The code Talvo ends with when the run ended without an error of its own: the guest's, when it
// ended the run through its exit call.
int finished_run_code() { return guest_exit_requested() ? guest_exit_status() & 0xFF : 0; }

// Waits for the remote debugger on 127.0.0.1 and serves it until the run ends.
int run_under_gdb(int port, uint64_t history_budget_mib)
{
    std::string error;
    const std::unique_ptr<DebugListener> listener = listen_on_loopback(static_cast<uint16_t>(port), &error);
    if (listener == nullptr) {
        std::fprintf(stderr, "talvo: cannot listen on 127.0.0.1:%d: %s\n", port, error.c_str());
        return EXIT_NO_DEBUGGER_PORT;
    }
    std::fprintf(stderr, "talvo: waiting for a debugger on 127.0.0.1:%u\n", listener->port());
    std::fflush(stderr);
    // Key X in the emulator window ends the run while no debugger has come yet too.
    while (!listener->wait_for_client(CLIENT_WAIT_MS)) {
        if (key_x_released()) {
            return 0;
        }
    }
    const std::unique_ptr<DebugConnection> connection = listener->accept_client();
    if (connection == nullptr) {
        std::fputs("talvo: the debugger could not connect\n", stderr);
        return EXIT_NO_DEBUGGER_PORT;
    }
    const size_t budget = static_cast<size_t>(history_budget_mib) << 20;
    if (serve_gdb_client(*connection, report_block_limit, budget) == StopReason::block_limit) {
        report_block_limit();
    }
    return finished_run_code();
}

// The line on what was tried, if any; then a box when the stage names a title, otherwise a line
// on standard error (or nothing).
void show(const Outcome& outcome)
{
    if (!outcome.detail.empty()) {
        std::fprintf(stderr, "talvo: %s\n", outcome.detail.c_str());
        std::fflush(stderr);
    }
    if (!outcome.title.empty()) {
        platform->dialogs.message_box(outcome.title.c_str(), outcome.message.c_str());
    } else if (!outcome.message.empty()) {
        std::fputs(outcome.message.c_str(), stderr);
    }
}

// With --semihosting: the guest's calls are served from here on. Null (after a message) when the
// root directory cannot be opened.
std::unique_ptr<HostCalls> start_host_calls(const CommandLine& options)
{
    HostCallSetup setup;
    setup.arguments.push_back(options.ip_bin_path);
    setup.arguments.insert(setup.arguments.end(), options.guest_arguments.begin(), options.guest_arguments.end());
    if (!options.semihosting_root.empty()) {
        std::string reason;
        setup.root_directory = open_host_directory(options.semihosting_root, &reason);
        if (setup.root_directory < 0) {
            std::fprintf(stderr, "talvo: --semihosting-root %s: %s\n", options.semihosting_root.c_str(), reason.c_str());
            return nullptr;
        }
    }
    auto calls = std::make_unique<HostCalls>(std::move(setup));
    install_host_calls(calls.get());
    return calls;
}

int boot_and_run(const CommandLine& options)
{
    std::unique_ptr<HostCalls> host_calls;
    if (options.semihosting) {
        host_calls = start_host_calls(options);
        if (host_calls == nullptr) {
            return EXIT_BAD_SEMIHOSTING_ROOT;
        }
    }
    platform->windows.create_emulator_window();
    // Chosen before the code buffer exists, which then gets the memory this backend needs.
    if (options.portable) {
        set_translator_backend(TranslatorBackend::portable);
        if (options.perf_map) {
            std::fputs("talvo: --perf-map: the portable backend makes no host code; perf names its routines\n", stderr);
        }
    }
    if (options.region_threshold >= 0) {
        set_region_threshold(static_cast<uint32_t>(options.region_threshold));
    }
    if (const Outcome started = core_init(); !started.ok) {
        show(started);
        return started.exit_code;
    }
    arm_dumps();
    set_block_limit(options.max_blocks);

    if (!options.load_state.empty()) {
        // The saved machine, as it was: no boot state is written over it.
        if (const Outcome loaded = load_state_from(options.load_state); !loaded.ok) {
            show(loaded);
            return loaded.exit_code;
        }
    } else {
        const Outcome loaded =
            options.ip_bin_path.empty() ? load_boot_files() : load_boot_files_from(options.ip_bin_path, !options.plain);
        if (!loaded.ok) {
            show(loaded);
            return loaded.exit_code;
        }
        if (options.perf_map && elf_entry.has_value()) {
            name_blocks_by_functions_of(ip_bin_path);
        }
        if (elf_entry.has_value()) {
            write_elf_boot_state(*elf_entry);
        } else {
            write_boot_state();
        }
    }
    if (host_calls != nullptr) {
        host_calls->name_boot_file(options.load_state.empty() ? ip_bin_path : options.load_state);
    }
    if (options.debugger) {
        debugger_enabled = 1;
    }
    arm_state_save();
    {
        const bool elf = options.load_state.empty() && elf_entry.has_value();
        std::string error;
        if (!arm_profile(options.load_state.empty() ? ip_bin_path : std::string{}, elf, &error)) {
            show(Outcome::failure(EXIT_LOAD_FAILURE, "Error", error));
            return EXIT_LOAD_FAILURE;
        }
    }

    if (options.gdb_port >= 0) {
        // The guest's calls to the host are not the machine's: run again, they would write and read
        // the host again, so a run that serves them keeps no history.
        return run_under_gdb(options.gdb_port, options.semihosting ? 0 : options.history_budget_mib);
    }
    if (debugger_enabled != 0) {
        if (debugger_windows_available()) {
            // Without windows no key-up can end a run; --max-blocks bounds each one instead.
            set_debugger_step_limit(options.max_blocks);
            debugger_open_windows();
            debugger_command_loop();
            return finished_run_code();
        }
        // A backend without the debugger's windows: say so plainly rather than silently
        // running without it.
        std::fputs("talvo: the debugger is not available in this build; running without it\n", stderr);
    }
    if (core_run() == StopReason::block_limit) {
        std::fputs("talvo: block limit reached\n", stderr);
    }
    return finished_run_code();
}

}  // namespace

int run_emulation(const CommandLine& options)
{
    int code = boot_and_run(options);
    // SIGINT or SIGTERM ended the run as key X does, but the caller learns which one it was.
    if (const int signal = end_signal(); signal != 0) {
        code = end_signal_exit_code(signal);
    }
    run_end_work();
    if (code == 0 && state_save_failed()) {
        return EXIT_STATE_UNWRITTEN;
    }
    return code == 0 && profile_save_failed() ? EXIT_PROFILE_UNWRITTEN : code;
}

}  // namespace talvo
