#include "remote/gdb_session.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/run_flags.h"
#include "history/history.h"
#include "memory/watchpoints.h"
#include "remote/gdb_stub.h"
#include "remote/packet_framing.h"
#include "translator/translator.h"

namespace talvo {

namespace {

// How long a stopped machine waits for bytes before it looks at the emulator window's keys.
constexpr int STOPPED_WAIT_MS = 100;
// How long the watch of a running machine's connection waits at a time before it looks whether
// the session ends.
constexpr int RUNNING_WAIT_MS = 50;

// Watches the connection from a thread of its own while the guest runs: bytes arriving (an
// interrupt, or the client closing) set interrupt_request, so that the run stops at its next
// block and the emulation thread reads them. The watch only waits; it never reads.
class ArrivalWatch {
public:
    explicit ArrivalWatch(DebugConnection& connection) : connection_(connection), thread_([this] { watch(); }) {}
    ~ArrivalWatch()
    {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

    // From now on, arriving bytes stop the run (once).
    void start()
    {
        {
            const std::lock_guard lock(mutex_);
            interrupt_request = 0;
            watching_ = true;
        }
        changed_.notify_all();
    }

    // Bytes arriving from now on change nothing; a request already made is taken back.
    void stop()
    {
        const std::lock_guard lock(mutex_);
        watching_ = false;
        interrupt_request = 0;
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return watching_ || ending_; });
            if (ending_) {
                return;
            }
            lock.unlock();
            const bool arrived = connection_.wait_readable(RUNNING_WAIT_MS);
            lock.lock();
            if (arrived && watching_) {
                interrupt_request = 1;
                watching_ = false;
            }
        }
    }

    DebugConnection& connection_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool watching_ = false;
    bool ending_ = false;
    std::thread thread_;  // last: it starts once the members it uses exist
};

class GdbSession {
public:
    GdbSession(DebugConnection& connection, void (*block_limit_report)(), size_t history_budget)
        : connection_(connection), block_limit_report_(block_limit_report)
    {
        if (history_budget != 0) {
            history_.emplace(history_budget);
            stub_.set_history(&*history_);
        }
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
            case ResumeAction::step: {
                const StopEvent stop = step();
                if (guest_exit_requested()) {
                    send_packet(exit_reply());
                    return StopReason::guest_exit;
                }
                send_packet(stub_.stop_reply(stop));
                break;
            }
            case ResumeAction::step_back: send_packet(stub_.stop_reply(step_back())); break;
            case ResumeAction::run_back: send_packet(stub_.stop_reply(run_back())); break;
            case ResumeAction::run: {
                StopEvent stop{};
                const StopReason reason = run(&stop);
                if (reason == StopReason::key_x) {
                    send_packet("W00");
                    return reason;
                }
                if (reason == StopReason::guest_exit) {
                    send_packet(exit_reply());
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

    // Takes the bytes that arrived while the machine ran: true when they hold an interrupt (which
    // is taken) or the client closed the connection.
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

    // The guest ended the run through its exit call: the process exited, with its code.
    static std::string exit_reply()
    {
        static const char digits[] = "0123456789abcdef";
        const int code = guest_exit_status() & 0xFF;
        return std::string("W") + digits[code >> 4] + digits[code & 0xF];
    }

    // The stop reply's event for what ended a run or a step, as its source named it. A waiting
    // watch hit is taken whatever the reason, so that the next hit is seen.
    static StopEvent stop_event(StopReason reason)
    {
        const std::optional<WatchHit> hit = take_watch_hit();
        switch (reason) {
        case StopReason::illegal_instruction: return StopEvent{StopEvent::Kind::illegal_opcode, {}};
        case StopReason::fpu_exception: return StopEvent{StopEvent::Kind::fpu_exception, {}};
        case StopReason::watchpoint:
            if (hit) {
                return StopEvent{StopEvent::Kind::watchpoint, *hit};
            }
            break;
        case StopReason::breakpoint: return StopEvent{StopEvent::Kind::breakpoint, {}};
        case StopReason::interrupted: return StopEvent{StopEvent::Kind::interrupt, {}};
        case StopReason::debugger_stop:
        case StopReason::block_limit:
        case StopReason::instruction_limit:
        case StopReason::key_x:
        case StopReason::guest_exit: break;
        }
        return StopEvent{StopEvent::Kind::trap, {}};
    }

    StopEvent step()
    {
        clear_stop();
        if (history_) {
            history_->step();
        } else {
            core_step();
        }
        if (stop_flag != 0) {
            return stop_event(stop_reason());
        }
        return StopEvent{StopEvent::Kind::trap, {}};
    }

    // Runs until a stop to report. Bytes arriving meanwhile stop the run at its next block; unless
    // they hold an interrupt or the close, it goes on from there.
    StopReason run(StopEvent* stop)
    {
        clear_stop();
        StopReason reason{};
        do {
            watch_.start();
            reason = history_ ? history_->run() : core_run();
            watch_.stop();
        } while (reason == StopReason::interrupted && !interrupt_arrived());
        if (reason == StopReason::block_limit && block_limit_report_ != nullptr) {
            block_limit_report_();
        }
        *stop = stop_event(reason);
        return reason;
    }

    StopEvent step_back()
    {
        clear_stop();
        const bool moved = history_->step_back();
        take_watch_hit();
        return StopEvent{moved ? StopEvent::Kind::trap : StopEvent::Kind::history_begin, {}};
    }

    StopEvent run_back()
    {
        clear_stop();
        const BackStop stop = history_->run_back();
        take_watch_hit();
        switch (stop.kind) {
        case BackStop::Kind::breakpoint: return StopEvent{StopEvent::Kind::breakpoint, {}};
        case BackStop::Kind::watchpoint: return StopEvent{StopEvent::Kind::watchpoint, stop.watch};
        case BackStop::Kind::begin: break;
        }
        return StopEvent{StopEvent::Kind::history_begin, {}};
    }

    StopReason run_without_client()
    {
        stub_.forget_client_points();
        take_watch_hit();
        clear_stop();
        return core_run();
    }

    DebugConnection& connection_;
    void (*block_limit_report_)();
    std::optional<History> history_;
    GdbStub stub_;
    PacketReader reader_;
    std::deque<FramingEvent> pending_;
    std::string last_sent_;
    bool closed_ = false;
    ArrivalWatch watch_{connection_};
};

}  // namespace

StopReason serve_gdb_client(DebugConnection& connection, void (*block_limit_report)(), size_t history_budget)
{
    set_interruptible_runs(true);
    // The client may always ask for the count (monitor instructions), and save it in a state.
    const bool counting = instruction_counting();
    set_instruction_counting(true);
    const StopReason reason = GdbSession(connection, block_limit_report, history_budget).serve();
    set_instruction_counting(counting);
    set_interruptible_runs(false);
    return reason;
}

}  // namespace talvo
