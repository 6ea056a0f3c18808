// A whole remote debugging session over a connection with no socket: the input is what the
// client sends (framed packets, acknowledgements, interrupts, noise), all of it at once; once the
// session has answered everything and waits for more, the client goes away and the run goes on
// to its block limit. Guest code runs for real (the client may write it and set PC). Whatever
// the client sent, the session must end, and everything it sent back must be acknowledgements
// and whole packets with good checksums that fit the announced packet size; a client that
// detached or went away leaves none of its points set.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu_context.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "memory/watchpoints.h"
#include "platform/platform.h"
#include "remote/gdb_session.h"
#include "remote/packet_framing.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"

using namespace talvo;

namespace {

constexpr uint32_t PROGRAM = 0x8C010000;
const std::vector<uint16_t> program = {
    0x7001,  // 0: ADD #1,R0
    0xB002,  // 2: BSR 0xA
    0x0009,  // 4: NOP
    0xAFFB,  // 6: BRA 0
    0x0009,  // 8: NOP
    0x7101,  // A: ADD #1,R1
    0x000B,  // C: RTS
    0x0009,  // E: NOP
};

class FuzzConnection final : public DebugConnection {
public:
    FuzzConnection(const uint8_t* data, size_t size) : data_(data, data + size), session_thread_(std::this_thread::get_id()) {}

    long read_some(uint8_t* buffer, size_t size) override
    {
        const std::lock_guard lock(mutex_);
        if (delivered_ < data_.size()) {
            const size_t count = std::min(size, data_.size() - delivered_);
            std::memcpy(buffer, data_.data() + delivered_, count);
            delivered_ += count;
            return static_cast<long>(count);
        }
        return gone_ ? -1 : 0;
    }

    bool wait_readable(int timeout_ms) override
    {
        {
            const std::lock_guard lock(mutex_);
            if (delivered_ < data_.size() || gone_) {
                return true;
            }
            // The session waits for the client with nothing left to answer: the client is done.
            if (std::this_thread::get_id() == session_thread_) {
                gone_ = true;
                return true;
            }
        }
        // The watch of a running machine: nothing arrives while it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, 1)));
        return false;
    }

    bool write_all(const char* data, size_t size) override
    {
        const std::lock_guard lock(mutex_);
        sent_.append(data, size);
        return true;
    }

    std::string sent() const
    {
        const std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> data_;
    size_t delivered_ = 0;
    bool gone_ = false;
    std::string sent_;
    std::thread::id session_thread_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_machine_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine_reset(PROGRAM, program);
    cpu.pc = PROGRAM;
    set_block_limit(2000);

    FuzzConnection connection(data, size);
    const StopReason reason = serve_gdb_client(connection, nullptr);
    // A client that detached or went away leaves no breakpoint or watchpoint behind (a kill ends
    // the run, so what it leaves does not matter).
    if (reason != StopReason::key_x) {
        FUZZ_CHECK(breakpoint_list().empty());
        FUZZ_CHECK(!watchpoints_set());
    }

    // What the client got: '+', '-' and whole packets, nothing else.
    PacketReader reader;
    bool open = false;
    for (const char c : connection.sent()) {
        FramingEvent event;
        open = open || c == '$';
        FUZZ_CHECK(open || c == '+' || c == '-');
        if (reader.take(static_cast<uint8_t>(c), &event)) {
            open = false;
            FUZZ_CHECK(event.kind == FramingEvent::Kind::packet || event.kind == FramingEvent::Kind::ack ||
                       event.kind == FramingEvent::Kind::nak);
        }
    }
    FUZZ_CHECK(!open);
    set_block_limit(0);
    return 0;
}
