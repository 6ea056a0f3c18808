/*
 * Moves the machine's state between a file and the running machine. Loading replaces the state at
 * once; saving is spread over the run: prepare_state_save keeps the path, arm_state_save queues
 * save_state, and save_state leaves its result in save_failed for state_save_failed to report.
 */
#include "shell/state_files.h"

#include <cstdio>

#include "shell/loader.h"
#include "shell/run_end.h"
#include "snapshot/state_file.h"
#include "translator/translation.h"
#include "translator/translator.h"

namespace talvo {

namespace {

std::string save_path;
bool save_failed = false;

void save_state()
{
    std::string fault;
    if (!save_state_file(save_path, take_snapshot(), &fault)) {
        std::fprintf(stderr, "talvo: cannot save the state to %s: %s\n", save_path.c_str(), fault.c_str());
        save_failed = true;
    }
}

}  // namespace

Outcome load_state_from(const std::string& path)
{
    Snapshot state;
    std::string fault;
    if (!load_state_file(path, &state, &fault)) {
        return Outcome::failure(EXIT_LOAD_FAILURE, "Error", path + ": " + fault);
    }
    restore_snapshot(state);
    drop_translations();
    // The count it carries goes on exactly.
    set_instruction_counting(true);
    return Outcome::success();
}

bool prepare_state_save(const std::string& path, std::string* error)
{
    std::string fault;
    if (!check_state_destination(path, &fault)) {
        *error = "cannot save a state to " + path + ": " + fault;
        return false;
    }
    // Set only after the check has passed, so an empty save_path means that no save was prepared,
    // and arm_state_save then adds no work.
    save_path = path;
    return true;
}

void arm_state_save()
{
    if (!save_path.empty()) {
        // The state carries the retired count: it is kept exactly on every backend.
        set_instruction_counting(true);
        add_run_end_work(save_state);
    }
}

bool state_save_failed() { return save_failed; }

}  // namespace talvo
