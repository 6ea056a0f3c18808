#pragma once
// Runs a program as a child process and collects what it wrote and how it ended.
#include <string>
#include <vector>

namespace talvo {

struct ChildResult {
    bool exited = false;  // false: killed by a signal, or stopped after the time limit
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs `program` with `args` in this process's environment changed by `environment`: "NAME=value"
// sets a variable, a bare "NAME" removes it. A child still running after `limit_seconds` is killed and reported as not exited.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}, int limit_seconds = 120);

}  // namespace talvo
