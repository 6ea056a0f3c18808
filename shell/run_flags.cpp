#include "shell/run_flags.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"

uint8_t stop_flag = 0;
uint8_t debugger_enabled = 0;

namespace {
MessageSink message_sink = nullptr;
}

void set_message_sink(MessageSink sink) { message_sink = sink; }

void log_message(const char* text)
{
    if (message_sink != nullptr) {
        message_sink(text);
    }
}

namespace {
std::vector<void (*)()>& exit_hooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace

void add_exit_hook(void (*hook)()) { exit_hooks().push_back(hook); }

void end_process(int code)
{
    // Taken out first, so that a hook that ends the process itself cannot run the hooks twice.
    std::vector<void (*)()> hooks;
    hooks.swap(exit_hooks());
    for (auto hook : hooks) {
        hook();
    }
    if (platform != nullptr) {
        platform->exit_process(code);
    }
    std::fflush(nullptr);
    std::exit(code);
}
