#include "platform/qt/debugger_input.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/end_signals.h"
#include "platform/qt/window_state.h"

namespace talvo {

namespace {

// As for the emulator window: beyond this many waiting entries new ones are dropped, so that a
// loop that does not take them cannot make a queue grow without bound.
constexpr size_t MAX_WAITING = 1024;
// How often a wait for input looks whether SIGINT or SIGTERM came.
constexpr auto END_SIGNAL_LOOK = std::chrono::milliseconds(100);

struct DebuggerInput {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<uint32_t> debugger_keys;
    std::deque<uint32_t> data_keys;
    std::deque<uint32_t> messages_keys;
    std::deque<int> scrolls;
    std::string command_text;
};

DebuggerInput input;

// The queue of a window whose key-ups are taken here; null for the others. Under input.lock.
std::deque<uint32_t>* queue_of(WindowId window)
{
    switch (window) {
    case WindowId::debugger: return &input.debugger_keys;
    case WindowId::data: return &input.data_keys;
    case WindowId::messages: return &input.messages_keys;
    case WindowId::emulator:
    case WindowId::registers: return nullptr;
    }
    return nullptr;
}

template <typename Value>
bool take_front(std::deque<Value>& queue, Value* value)
{
    if (queue.empty()) {
        return false;
    }
    *value = queue.front();
    queue.pop_front();
    return true;
}

bool emulator_key_waiting()
{
    std::lock_guard guard(window_state.lock);
    return !window_state.key_ups.empty();
}

}  // namespace

void debugger_push_key_up(WindowId window, uint32_t virtual_key)
{
    {
        std::lock_guard guard(input.lock);
        std::deque<uint32_t>* queue = queue_of(window);
        if (queue == nullptr || queue->size() >= MAX_WAITING) {
            return;
        }
        queue->push_back(virtual_key);
    }
    input.arrived.notify_all();
}

bool debugger_take_key_up(WindowId window, uint32_t* virtual_key)
{
    std::lock_guard guard(input.lock);
    std::deque<uint32_t>* queue = queue_of(window);
    return queue != nullptr && take_front(*queue, virtual_key);
}

void debugger_push_scroll(int code)
{
    {
        std::lock_guard guard(input.lock);
        if (input.scrolls.size() >= MAX_WAITING) {
            return;
        }
        input.scrolls.push_back(code);
    }
    input.arrived.notify_all();
}

bool debugger_take_scroll(int* code)
{
    std::lock_guard guard(input.lock);
    return take_front(input.scrolls, code);
}

void debugger_set_command_text(std::string text)
{
    std::lock_guard guard(input.lock);
    input.command_text = std::move(text);
}

std::string debugger_command_text()
{
    std::lock_guard guard(input.lock);
    return input.command_text;
}

void debugger_input_arrived()
{
    // Taking the lock orders this wake-up after a waiter's check: it cannot slip in between the
    // check and the sleep and be lost.
    { std::lock_guard guard(input.lock); }
    input.arrived.notify_all();
}

void debugger_wait_for_input()
{
    std::unique_lock guard(input.lock);
    // The emulator window's queue has its own lock, taken here after ours; whoever queues there
    // releases that lock before calling debugger_input_arrived, so the two never cross.
    // A signal handler cannot notify the condition, so the wait looks for an end signal now and
    // then.
    while (!input.arrived.wait_for(guard, END_SIGNAL_LOOK, [] {
        return !input.debugger_keys.empty() || !input.data_keys.empty() || !input.messages_keys.empty() ||
               !input.scrolls.empty() || emulator_key_waiting();
    })) {
        if (end_signal() != 0) {
            return;
        }
    }
}

void debugger_input_reset()
{
    std::lock_guard guard(input.lock);
    input.debugger_keys.clear();
    input.data_keys.clear();
    input.messages_keys.clear();
    input.scrolls.clear();
    input.command_text.clear();
}

}  // namespace talvo
