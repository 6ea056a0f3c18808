/*
 * Profiles the guest for --profile and writes the result when the run ends or when the debugger
 * asks. prepare_profile stores the path before the run, and arm_profile later starts the one
 * shared GuestProfile and registers both the monitor command and the final save. An empty path
 * means no profile was asked for. save_profile cannot return a result, so it leaves a failure in
 * save_failed, which has meaning only after the run-end work.
 */
#include "shell/profile_run.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "cpu/cpu_context.h"
#include "profile/guest_profile.h"
#include "remote/monitor_commands.h"
#include "shell/run_end.h"

namespace talvo {

namespace {

std::string profile_path;
bool save_failed = false;

GuestProfile& run_profile()
{
    static GuestProfile profile;
    return profile;
}

void save_profile()
{
    std::string fault;
    if (!run_profile().save(profile_path, &fault)) {
        std::fprintf(stderr, "talvo: cannot write the profile %s: %s\n", profile_path.c_str(), fault.c_str());
        save_failed = true;
    }
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

constexpr const char* MONITOR_HELP =
    "monitor profile reset        the profile counts from here\n"
    "monitor profile save FILE    write the profile so far to FILE (callgrind format)\n";

// Returns the text for the debugger to show. In "save my run.out" the first word is cut off and
// the rest, inner spaces included, is the file name. A reset with further words gets the help
// text.
std::string profile_command(std::string_view argument)
{
    argument = trimmed(argument);
    const size_t space = argument.find_first_of(" \t");
    const std::string_view word = argument.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : trimmed(argument.substr(space));
    if (word == "reset" && rest.empty()) {
        run_profile().reset();
        return "the profile counts from here\n";
    }
    if (word == "save") {
        if (rest.empty()) {
            return "monitor profile save needs a file name\n";
        }
        const std::string path(rest);
        std::string fault;
        // A failure here goes back to the debugger only; save_failed stays for the save at the end
        // of the run.
        if (!run_profile().save(path, &fault)) {
            return "cannot write the profile " + path + ": " + fault + "\n";
        }
        char text[96];
        std::snprintf(text, sizeof text, "%" PRIu64 " instructions in the profile, written to ", run_profile().total());
        // The path is appended outside the fixed buffer, so a long one is not cut.
        return text + path + "\n";
    }
    return MONITOR_HELP;
}

}  // namespace

bool prepare_profile(const std::string& path, std::string* error)
{
    std::string fault;
    if (!check_profile_destination(path, &fault)) {
        *error = "cannot write the profile " + path + ": " + fault;
        return false;
    }
    profile_path = path;
    return true;
}

bool arm_profile(const std::string& program, bool elf, std::string* error)
{
    if (profile_path.empty()) {
        return true;
    }
    // Counting starts from cpu.pc, so the boot state or saved state must be in place. On failure
    // neither the command nor the final save is registered.
    if (!run_profile().start(program, elf, cpu.pc, error)) {
        return false;
    }
    add_monitor_command("profile", MONITOR_HELP, profile_command);
    add_run_end_work(save_profile);
    return true;
}

bool profile_save_failed() { return save_failed; }

}  // namespace talvo
