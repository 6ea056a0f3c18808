#pragma once
// The remote serial protocol's packets as the SH-4 machine answers them: registers, memory,
// breakpoints and watchpoints, run control and the documents the client reads. It never touches
// a socket: a packet's payload goes in, the reply's payload comes out, so that tests feed it
// packets directly.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "memory/watchpoints.h"
#include "remote/sh4_registers.h"

namespace talvo {

class History;

// What the client asked the machine to do next.
enum class ResumeAction : uint8_t { none, run, step, step_back, run_back, kill, detach };

// Why the machine stopped, for the stop reply.
struct StopEvent {
    enum class Kind : uint8_t {
        trap,            // a step done, the boot state, the block limit
        breakpoint,      // before the instruction at pc
        watchpoint,      // after the instruction that touched `watch`
        interrupt,       // the client's 0x03
        illegal_opcode,
        fpu_exception,
        history_begin,   // a run backwards reached the start of the history
    };
    Kind kind;
    WatchHit watch{};
};

class GdbStub {
public:
    // With a history, the client may run backwards (bs, bc) and a write by it starts the history
    // afresh; without one, it cannot. The history outlives the stub's use of it.
    void set_history(History* history) { history_ = history; }

    // The reply to a packet's payload; nullopt when no reply is due now (a run or step is answered
    // by the stop that ends it; a kill gets none).
    std::optional<std::string> handle(std::string_view packet);
    // What the last packet asked the machine to do; none once taken.
    ResumeAction take_resume();
    // The stop reply for an event; `?` repeats the last one.
    std::string stop_reply(const StopEvent& event);
    // False after QStartNoAckMode: packets are no longer acknowledged.
    bool acknowledging() const { return acknowledging_; }
    // Removes the breakpoints and watchpoints the client set (on detach or a lost connection).
    void forget_client_points();

private:
    std::optional<std::string> handle_query(std::string_view packet);
    std::string read_registers() const;
    std::string write_registers(std::string_view hex);
    std::string read_register(std::string_view packet) const;
    std::string write_register(std::string_view packet);
    std::string read_memory(std::string_view packet) const;
    std::string write_memory(std::string_view packet, bool binary);
    std::string change_point(std::string_view packet, bool insert);
    std::optional<std::string> resume(std::string_view packet);
    std::optional<std::string> resume_vcont(std::string_view actions);
    std::string monitor(std::string_view hex);
    std::string monitor_text(std::string_view command);
    // The machine was changed by the client: what came before no longer leads to it.
    void machine_written();

    History* history_ = nullptr;
    GdbRegisters registers_;
    bool acknowledging_ = true;
    ResumeAction resume_ = ResumeAction::none;
    std::string last_stop_ = "T05thread:01;";
    // Code breakpoints the client set, by physical address: bit 0 software (Z0), bit 1 hardware (Z1).
    std::map<uint32_t, uint8_t> code_points_;
    struct WatchKey {
        uint32_t address;
        uint32_t length;
        WatchKind kind;
        auto operator<=>(const WatchKey&) const = default;
    };
    std::map<WatchKey, int> watch_points_;  // with how many times each was set
};

}  // namespace talvo
