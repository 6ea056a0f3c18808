#include "remote/gdb_session.h"

#include <deque>
#include <string>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "memory/watchpoints.h"
#include "remote/gdb_stub.h"
#include "remote/packet_framing.h"
#include "translator/translation.h"
#include "translator/translator.h"

namespace talvo {

namespace {

// How long a stopped machine waits for bytes before it looks at the emulator window's keys.
constexpr int STOPPED_WAIT_MS = 100;

class GdbSession {
public:
    GdbSession(DebugConnection& connection, void (*block_limit_report)())
        : connection_(connection), block_limit_report_(block_limit_report)
    {
    }

    StopReason serve()
    {
        for (;;) {
            while (pending_.empty() && !closed_) {
                if (key_x_released()) {
                    send_packet("W00");
                    return StopReason::key_x;
                }
                connection_.wait_readable(STOPPED_WAIT_MS);
                take_arrived_bytes();
            }
            if (pending_.empty()) {
                return run_without_client();
            }
            const FramingEvent event = std::move(pending_.front());
            pending_.pop_front();
            answer(event);
            switch (stub_.take_resume()) {
            case ResumeAction::none: break;
            case ResumeAction::kill: return StopReason::key_x;
            case ResumeAction::detach: return run_without_client();
            case ResumeAction::step: send_packet(stub_.stop_reply(step())); break;
            case ResumeAction::run: {
                StopEvent stop{};
                const StopReason reason = run(&stop);
                if (reason == StopReason::key_x) {
                    send_packet("W00");
                    return reason;
                }
                if (closed_) {
                    return run_without_client();
                }
                send_packet(stub_.stop_reply(stop));
                break;
            }
            }
        }
    }

    // Called by core_run at its message checks while the machine runs.
    bool interrupt_arrived()
    {
        take_arrived_bytes();
        if (closed_) {
            return true;
        }
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->kind == FramingEvent::Kind::interrupt) {
                pending_.erase(it);
                return true;
            }
        }
        return false;
    }

private:
    void take_arrived_bytes()
    {
        uint8_t buffer[4096];
        for (;;) {
            const long count = connection_.read_some(buffer, sizeof buffer);
            if (count < 0) {
                closed_ = true;
                return;
            }
            if (count == 0) {
                return;
            }
            for (long i = 0; i < count; i++) {
                FramingEvent event;
                if (reader_.take(buffer[i], &event)) {
                    pending_.push_back(std::move(event));
                }
            }
        }
    }

    void send_raw(const std::string& bytes)
    {
        if (!closed_ && !connection_.write_all(bytes.data(), bytes.size())) {
            closed_ = true;
        }
    }

    void send_packet(const std::string& payload)
    {
        last_sent_ = frame_packet(payload);
        send_raw(last_sent_);
    }

    void answer(const FramingEvent& event)
    {
        switch (event.kind) {
        case FramingEvent::Kind::packet: {
            if (stub_.acknowledging()) {
                send_raw("+");
            }
            if (const auto reply = stub_.handle(event.payload)) {
                send_packet(*reply);
            }
            break;
        }
        case FramingEvent::Kind::bad_checksum:
            if (stub_.acknowledging()) {
                send_raw("-");
            }
            break;
        case FramingEvent::Kind::oversized:
            if (stub_.acknowledging()) {
                send_raw("+");
            }
            send_packet("E01");
            break;
        case FramingEvent::Kind::nak: send_raw(last_sent_); break;
        case FramingEvent::Kind::ack:
        case FramingEvent::Kind::interrupt: break;  // an interrupt while stopped changes nothing
        }
    }

    // What stopped the machine, once the stop flag was set by a watchpoint or a guest error.
    static StopEvent flagged_stop()
    {
        if (const auto hit = take_watch_hit()) {
            return StopEvent{StopEvent::Kind::watchpoint, *hit};
        }
        const int32_t opcode = opcode_in_storage(cpu.pc);
        const bool illegal = opcode < 0 || instruction_row(static_cast<uint32_t>(opcode)) < 0;
        return StopEvent{illegal ? StopEvent::Kind::illegal_opcode : StopEvent::Kind::fpu_exception, {}};
    }

    StopEvent step()
    {
        stop_flag = 0;
        core_step();
        if (stop_flag != 0) {
            return flagged_stop();
        }
        return StopEvent{StopEvent::Kind::trap, {}};
    }

    StopReason run(StopEvent* stop)
    {
        stop_flag = 0;
        active = this;
        set_run_poll([] { return active->interrupt_arrived(); });
        const StopReason reason = core_run();
        set_run_poll(nullptr);
        active = nullptr;
        switch (reason) {
        case StopReason::breakpoint: *stop = StopEvent{StopEvent::Kind::breakpoint, {}}; break;
        case StopReason::interrupted: *stop = StopEvent{StopEvent::Kind::interrupt, {}}; break;
        case StopReason::stop_flag: *stop = flagged_stop(); break;
        case StopReason::block_limit:
            if (block_limit_report_ != nullptr) {
                block_limit_report_();
            }
            *stop = StopEvent{StopEvent::Kind::trap, {}};
            break;
        case StopReason::key_x: break;
        }
        return reason;
    }

    StopReason run_without_client()
    {
        stub_.forget_client_points();
        take_watch_hit();
        stop_flag = 0;
        return core_run();
    }

    static bool key_x_released()
    {
        if (platform == nullptr || platform->windows.next_key_up == nullptr) {
            return false;
        }
        uint32_t key = 0;
        while (platform->windows.next_key_up(WindowId::emulator, &key)) {
            if (key == virtual_key::x) {
                return true;
            }
        }
        return false;
    }

    static GdbSession* active;

    DebugConnection& connection_;
    void (*block_limit_report_)();
    GdbStub stub_;
    PacketReader reader_;
    std::deque<FramingEvent> pending_;
    std::string last_sent_;
    bool closed_ = false;
};

GdbSession* GdbSession::active = nullptr;

}  // namespace

StopReason serve_gdb_client(DebugConnection& connection, void (*block_limit_report)())
{
    return GdbSession(connection, block_limit_report).serve();
}

}  // namespace talvo
