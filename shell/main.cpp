// The entry point of both executables: reads the command line, picks the platform backend, runs
// the start-up sequence on the emulation thread and ends the process with its exit code. This is
// the only place that ends the process.
//
// `talvo` is built without Qt, so that a headless run loads none of its libraries; a run that
// needs Qt (a window, or a screenshot, which Qt's PNG writer writes) hands the process over to
// `talvo-desktop` beside it, built from this file with Qt, with the same arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/end_signals.h"
#include "platform/hand_over.h"
#include "platform/headless/headless_platform.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "shell/command_line.h"
#include "shell/memory_dump.h"
#include "shell/perf_names.h"
#include "shell/run_end.h"
#include "shell/startup.h"
#include "shell/profile_run.h"
#include "shell/state_files.h"
#include "video/display.h"

#ifdef TALVO_WITH_QT
#include "platform/qt/png_writer.h"
#include "platform/qt/qt_platform.h"
#endif

using namespace talvo;

namespace {

int usage_error(const std::string& reason)
{
    std::fprintf(stderr, "talvo: %s\n%s\n", reason.c_str(), usage_line());
    return 2;
}

#ifdef TALVO_DESKTOP_EXECUTABLE
// The exit code when the desktop front end cannot be started: as when no window can be opened,
// the invocation needs --headless (and no --screenshot) here.
constexpr int EXIT_NO_DESKTOP = 2;

// Returns only when the desktop front end could not be started.
int hand_over_to_desktop(const CommandLine& options, char** argv)
{
    std::string reason;
    const std::string desktop = executable_beside_this_one(TALVO_DESKTOP_EXECUTABLE, &reason);
    if (!desktop.empty()) {
        reason = desktop + ": " + hand_over_to(desktop, argv);
    }
    std::fprintf(stderr, "talvo: cannot %s: the desktop front end cannot be started (%s). %s\n",
                 options.headless ? "write a screenshot" : "open a window", reason.c_str(),
                 options.headless ? "Run without --screenshot." : "Run with --headless to go without one.");
    return EXIT_NO_DESKTOP;
}
#endif

#ifdef TALVO_WITH_QT
std::string screenshot_path;

// The emulator window as a redraw now shows it, written as PNG when the run ends: the last frame
// presented may be older than what the guest drew since (the refresh thread redraws only every
// 25 ms, and a headless run presents only when the guest flips).
void write_screenshot()
{
    display_redraw();
    OutputFile output(screenshot_path);
    std::string reason = "the picture could not be written as PNG";
    const bool written = output.open(&reason) &&
                         write_png(platform->presentation.capture_window(), output.write_path()) &&
                         output.commit(&reason);
    if (!written) {
        std::fprintf(stderr, "talvo: could not write the screenshot %s: %s\n", screenshot_path.c_str(),
                     reason.c_str());
    }
}
#endif

// Output files are checked before the run, so that a path that cannot be written is a usage
// error now rather than a lost result later. They are made only when the run ends.
bool prepare_outputs(const CommandLine& options, std::string* error)
{
    std::string reason;
    if (!options.screenshot.empty() && !OutputFile::can_write(options.screenshot, &reason)) {
        *error = "cannot open the screenshot file " + options.screenshot + " for writing: " + reason;
        return false;
    }
    if (!options.save_state.empty() && !prepare_state_save(options.save_state, error)) {
        return false;
    }
    if (options.perf_map && !start_perf_map(error)) {
        return false;
    }
    if (!options.profile.empty() && !prepare_profile(options.profile, error)) {
        return false;
    }
    return prepare_dumps(options.dumps, error);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    CommandLine options;
    std::string error;
    if (!parse_command_line(args, &options, &error)) {
        return usage_error(error);
    }
    if (options.help) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", version_text().c_str());
        return 0;
    }
#if defined(TALVO_DESKTOP_EXECUTABLE)
    if (!options.headless || !options.screenshot.empty()) {
        return hand_over_to_desktop(options, argv);
    }
#elif !defined(TALVO_WITH_QT)
    if (!options.headless) {
        return usage_error("this build has no desktop front end; only --headless runs are possible");
    }
    if (!options.screenshot.empty()) {
        return usage_error("this build cannot write screenshots (it was built without Qt)");
    }
#endif
    if (!prepare_outputs(options, &error)) {
        return usage_error(error);
    }
    // From here on the run-end work is done whatever ends the run, SIGINT and SIGTERM included.
    catch_end_signals();

#ifdef TALVO_WITH_QT
    if (!options.screenshot.empty()) {
        screenshot_path = options.screenshot;
        add_run_end_work(write_screenshot);
    }
    if (!options.headless) {
        // Qt owns this thread; the emulation runs beside the event loop and the backend ends the
        // process with its exit code.
        return qt_main(argc, argv, [options] { return run_emulation(options); });
    }
#endif
    install_platform(headless_platform());
    platform->exit_process(run_emulation(options));
}
