#pragma once
// The profile of one run (--profile): profiling turned on in the translator, the call tree fed from
// it, and the callgrind file written from both, with the program's symbols and lines when it is an
// ELF.
#include <cstdint>
#include <memory>
#include <string>

#include "profile/call_tree.h"
#include "profile/program_symbols.h"

namespace talvo {

class GuestProfile {
public:
    GuestProfile();
    ~GuestProfile();

    // Profiles from now on. `program` names the program file for the profile; when `elf` is true
    // its symbols and lines are read (false, with the reason, when it cannot be). `entry` starts a
    // function when no symbol covers it.
    bool start(const std::string& program, bool elf, uint32_t entry, std::string* error);
    // Profiling off; the translator forgets this profile's observer.
    void stop();
    // Forgets what was counted so far: the profile covers the run from here.
    void reset();
    // The instructions the profile holds.
    uint64_t total() const;
    std::string callgrind() const;
    // Writes the callgrind text to path, through a temporary file in its directory renamed over
    // it; only a regular file is replaced. False with the reason.
    bool save(const std::string& path, std::string* fault) const;

private:
    CallTree calls_;
    std::unique_ptr<ProgramSymbols> symbols_;
    std::string program_;
    uint32_t entry_ = 0;
    bool started_ = false;
};

// Whether a profile could be written to path: it is a regular file or does not exist, in a
// directory where a file can be made. False with the reason.
bool check_profile_destination(const std::string& path, std::string* fault);

}  // namespace talvo
