/*
 * Answers the packets of the GDB remote protocol: handle() picks a method by the first letter,
 * which parses the text, acts on registers, memory or stop points, and returns the reply's
 * payload. An empty reply tells the client that the packet is not supported, and no value means
 * that nothing is sent now. Packets that set the machine going only record a ResumeAction; the
 * session collects it with take_resume(), runs or steps, and passes the outcome to stop_reply().
 * The stub also keeps the breakpoints and watchpoints the client has set, so that duplicates
 * balance and forget_client_points() can take them out when the client is gone.
 */
#include "remote/gdb_stub.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "cpu/cpu_context.h"
#include "memory/debug_access.h"
#include "remote/packet_framing.h"
#include "remote/target_files.h"
#include "translator/block_cache.h"
#include "translator/breakpoints.h"

namespace talvo {

namespace {

const std::string ERROR_MALFORMED = "E01";  // a number or field that does not parse, a length too long
const std::string ERROR_RANGE = "E02";      // an address range that wraps, a register number out of range
const std::string ERROR_MEMORY = "E03";     // memory that is not mapped (or not writable)

// The longest memory transfer, so that its reply fits in a packet as hex.
constexpr uint32_t MAX_MEMORY_TRANSFER = MAX_PACKET_PAYLOAD / 2 - 8;

// Negative when the character is no hex digit; the parsers below rely on that.
int hex_value(char c) { return hex_digit(static_cast<uint8_t>(c)); }

// A whole field of 1 to 8 hex digits.
bool parse_hex(std::string_view text, uint32_t* value)
{
    // More than 8 digits would shift the first ones out of the 32-bit result. On failure *value is
    // left untouched.
    if (text.empty() || text.size() > 8) {
        return false;
    }
    uint32_t result = 0;
    for (const char c : text) {
        const int digit = hex_value(c);
        if (digit < 0) {
            return false;
        }
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    *value = result;
    return true;
}

// Two digits make one byte, high digit first, so "1f80" gives 0x1f, 0x80. Empty text succeeds with
// no bytes, so callers that need data check the size. After a bad digit the vector holds the bytes
// before it.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>* bytes)
{
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_value(text[i]);
        const int low = hex_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes->push_back(static_cast<uint8_t>((high << 4) | low));
    }
    return true;
}

void append_hex_byte(std::string& out, uint8_t byte)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
}

// A register's value as the client reads it: target byte order, which is little-endian.
void append_register(std::string& out, uint32_t value)
{
    // Lowest byte first: 0x12345678 becomes "78563412".
    for (int i = 0; i < 4; i++) {
        append_hex_byte(out, static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t little_endian_word(const uint8_t* bytes)
{
    // The top byte is made unsigned before the shift, because a value of 0x80 or more moved up 24
    // bits does not fit in an int.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Splits "a,b" (or "a,b:rest") at the first separator.
bool split(std::string_view text, char separator, std::string_view* before, std::string_view* after)
{
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        return false;
    }
    *before = text.substr(0, at);
    *after = text.substr(at + 1);
    return true;
}

// "addr,length" into numbers, refusing a range that runs past the end of the address space.
std::optional<std::string> parse_range(std::string_view text, uint32_t* address, uint32_t* length)
{
    std::string_view first;
    std::string_view second;
    if (!split(text, ',', &first, &second) || !parse_hex(first, address) || !parse_hex(second, length)) {
        return ERROR_MALFORMED;
    }
    // Compares without computing the end, which could itself wrap. Address 0xfffffffc with length
    // 4 passes, since the limit is 0xffffffff - 3 = 0xfffffffc; length 5 is refused. Length 0 is
    // tested first because length - 1 would wrap.
    if (*length != 0 && *address > UINT32_MAX - (*length - 1)) {
        return ERROR_RANGE;
    }
    return std::nullopt;
}

// One piece of a document read through qXfer: "offset,length" of it.
std::string document_piece(std::string_view document, std::string_view request)
{
    uint32_t offset = 0;
    uint32_t length = 0;
    std::string_view first;
    std::string_view second;
    if (!split(request, ',', &first, &second) || !parse_hex(first, &offset) || !parse_hex(second, &length)) {
        return ERROR_MALFORMED;
    }
    // A client reads on until it gets 'l', so an offset at or past the end is an empty last piece
    // and no error.
    if (offset >= document.size()) {
        return "l";
    }
    // Escapes may double a piece on the wire.
    const size_t room = std::min<size_t>(length, MAX_PACKET_PAYLOAD / 2 - 8);
    const std::string_view piece = document.substr(offset, room);
    // 'm' announces that more follows, 'l' that this piece is the last. Offset 0x200 in a
    // 1000-byte document leaves 488 bytes; a piece holding all of them ends at 512 + 488 = 1000
    // and gets 'l'.
    std::string reply(1, offset + piece.size() < document.size() ? 'm' : 'l');
    reply.append(piece);
    return reply;
}

// The machine is shown as a single thread with id 1. In the protocol 0 stands for any thread and
// -1 for all, so both mean this one too.
bool thread_is_ours(std::string_view id) { return id == "0" || id == "-1" || id == "1" || id == "01"; }

}  // namespace

// Returns the payload without framing; the session adds that and the acknowledgements. No value
// means either that a stop reply follows once the machine has moved, or, for 'k', that the session
// ends.
std::optional<std::string> GdbStub::handle(std::string_view packet)
{
    if (packet.empty()) {
        return "";
    }
    const std::string_view rest = packet.substr(1);
    switch (packet[0]) {
    case '?': return last_stop_;
    case 'g': return packet.size() == 1 ? read_registers() : ERROR_MALFORMED;
    case 'G': return write_registers(rest);
    case 'p': return read_register(rest);
    case 'P': return write_register(rest);
    case 'm': return read_memory(rest);
    case 'M': return write_memory(rest, false);
    case 'X': return write_memory(rest, true);
    case 'c':
    case 's':
    case 'C':
    case 'S': return resume(packet);
    case 'b':
        // Accepted only with a history, because the session uses its history for both actions
        // without checking that it exists.
        if (history_ != nullptr && (packet == "bs" || packet == "bc")) {
            resume_ = packet == "bs" ? ResumeAction::step_back : ResumeAction::run_back;
            return std::nullopt;
        }
        return "";
    case 'Z': return change_point(rest, true);
    case 'z': return change_point(rest, false);
    case 'k':
        resume_ = ResumeAction::kill;
        return std::nullopt;
    case 'D':
        // Unlike 'k', a detach is answered: the session sends this OK first and then goes on
        // without the client.
        resume_ = ResumeAction::detach;
        return "OK";
    case 'H':
        if (rest.size() >= 2 && (rest[0] == 'g' || rest[0] == 'c') && thread_is_ours(rest.substr(1))) {
            return "OK";
        }
        return ERROR_MALFORMED;
    case 'T': return thread_is_ours(rest) ? "OK" : ERROR_MALFORMED;
    case 'q':
    case 'Q':
    case 'v': return handle_query(packet);
    default: return "";
    }
}

// Reading clears the action, so it is carried out once. The session asks after every framing
// event, including those that never reach handle().
ResumeAction GdbStub::take_resume() { return std::exchange(resume_, ResumeAction::none); }

std::optional<std::string> GdbStub::handle_query(std::string_view packet)
{
    constexpr std::string_view features = "qXfer:features:read:";
    // Ends in two colons because the memory map has no annex; for the features the annex name
    // stands between them and is split off below.
    constexpr std::string_view map = "qXfer:memory-map:read::";
    if (packet.starts_with("qSupported")) {
        char reply[200];
        // Reverse execution is offered only with a history, in agreement with the 'b' packets in
        // handle().
        std::snprintf(reply, sizeof reply,
                      "PacketSize=%zx;QStartNoAckMode+;swbreak+;hwbreak+;qXfer:features:read+;"
                      "qXfer:memory-map:read+;vContSupported+%s",
                      MAX_PACKET_PAYLOAD, history_ != nullptr ? ";ReverseStep+;ReverseContinue+" : "");
        return std::string(reply);
    }
    if (packet == "QStartNoAckMode") {
        // The session asks acknowledging() before it calls handle(), so this packet still gets its
        // '+' and the following ones do not.
        acknowledging_ = false;
        return "OK";
    }
    if (packet == "qC") {
        return "QC1";
    }
    if (packet == "qfThreadInfo") {
        // The thread list is sent in two steps: 'm' with the single id here, then 'l' for the end
        // of the list at the next request.
        return "m1";
    }
    if (packet == "qsThreadInfo") {
        return "l";
    }
    if (packet.starts_with("qAttached")) {
        // Says that the client attached to something already running, so that gdb detaches rather
        // than kills when it quits.
        return "1";
    }
    if (packet.starts_with(features)) {
        std::string_view annex;
        std::string_view request;
        if (!split(packet.substr(features.size()), ':', &annex, &request)) {
            return ERROR_MALFORMED;
        }
        return annex == "target.xml" ? document_piece(target_description(), request) : ERROR_MALFORMED;
    }
    if (packet.starts_with(map)) {
        return document_piece(memory_map(), packet.substr(map.size()));
    }
    if (packet.starts_with("qRcmd,")) {
        return monitor(packet.substr(6));
    }
    if (packet == "vCont?") {
        return "vCont;c;C;s;S";
    }
    if (packet.starts_with("vCont;")) {
        return resume_vcont(packet.substr(6));
    }
    return "";
}

std::string GdbStub::read_registers() const
{
    std::string reply;
    for (int number = 0; number < GDB_REGISTER_COUNT; number++) {
        // Starts at 0 so that a register that cannot be read still fills its 8 digits; a gap would
        // shift all registers after it.
        uint32_t value = 0;
        registers_.read(number, &value);
        append_register(reply, value);
    }
    return reply;
}

std::string GdbStub::write_registers(std::string_view hex)
{
    std::vector<uint8_t> bytes;
    // A packet may hold fewer registers than there are, but only whole ones; those beyond its end
    // keep their values.
    if (hex.empty() || !parse_hex_bytes(hex, &bytes) || bytes.size() % 4 != 0 ||
        bytes.size() > 4u * GDB_REGISTER_COUNT) {
        return ERROR_MALFORMED;
    }
    // SR first, so that the banked registers after it land in the bank it selects.
    if (bytes.size() > 4u * GDB_SR) {
        registers_.write(GDB_SR, little_endian_word(&bytes[4 * GDB_SR]));
    }
    // SR is written again when its turn comes, with the same value.
    for (size_t number = 0; number < bytes.size() / 4; number++) {
        registers_.write(static_cast<int>(number), little_endian_word(&bytes[4 * number]));
    }
    machine_written();
    return "OK";
}

std::string GdbStub::read_register(std::string_view packet) const
{
    uint32_t number = 0;
    if (!parse_hex(packet, &number)) {
        return ERROR_MALFORMED;
    }
    uint32_t value = 0;
    // The range is checked before the cast to int, so a huge number cannot turn negative.
    if (number >= GDB_REGISTER_COUNT || !registers_.read(static_cast<int>(number), &value)) {
        return ERROR_RANGE;
    }
    std::string reply;
    append_register(reply, value);
    return reply;
}

std::string GdbStub::write_register(std::string_view packet)
{
    std::string_view number_text;
    std::string_view value_text;
    uint32_t number = 0;
    std::vector<uint8_t> bytes;
    // The number is plain hex but the value is in target byte order: "10=78563412" puts 0x12345678
    // in register 16.
    if (!split(packet, '=', &number_text, &value_text) || !parse_hex(number_text, &number) ||
        !parse_hex_bytes(value_text, &bytes) || bytes.size() != 4) {
        return ERROR_MALFORMED;
    }
    if (number >= GDB_REGISTER_COUNT) {
        return ERROR_RANGE;
    }
    registers_.write(static_cast<int>(number), little_endian_word(bytes.data()));
    machine_written();
    return "OK";
}

std::string GdbStub::read_memory(std::string_view packet) const
{
    uint32_t address = 0;
    uint32_t length = 0;
    if (const auto error = parse_range(packet, &address, &length)) {
        return *error;
    }
    // Checked before the buffer is allocated, so the client cannot ask for an arbitrarily large
    // one.
    if (length > MAX_MEMORY_TRANSFER) {
        return ERROR_MALFORMED;
    }
    std::vector<uint8_t> bytes(length);
    if (!peek_memory(address, bytes.data(), length)) {
        return ERROR_MEMORY;
    }
    std::string reply;
    for (const uint8_t byte : bytes) {
        append_hex_byte(reply, byte);
    }
    return reply;
}

// Serves both 'M' (hex data) and 'X' (raw bytes). Everything is parsed and compared before memory
// is touched, so a malformed packet writes nothing.
std::string GdbStub::write_memory(std::string_view packet, bool binary)
{
    std::string_view range;
    std::string_view data;
    // Splits at the first colon only, so raw data may itself contain colons.
    if (!split(packet, ':', &range, &data)) {
        return ERROR_MALFORMED;
    }
    uint32_t address = 0;
    uint32_t length = 0;
    if (const auto error = parse_range(range, &address, &length)) {
        return *error;
    }
    std::vector<uint8_t> bytes;
    if (binary) {
        bytes.assign(data.begin(), data.end());
    } else if (!parse_hex_bytes(data, &bytes)) {
        return ERROR_MALFORMED;
    }
    // The stated length has to match the data; it is also what poke_memory reads from the buffer.
    if (bytes.size() != length) {
        return ERROR_MALFORMED;
    }
    if (!poke_memory(address, bytes.data(), length)) {
        return ERROR_MEMORY;
    }
    debugger_wrote(address, length);
    // gdb sends an empty 'X' write to find out whether the packet is supported; that does not
    // count as a change to the machine.
    if (length != 0) {
        machine_written();
    }
    return "OK";
}

// "type,address,kind" (kind: the breakpoint's length, or the watched range's).
std::string GdbStub::change_point(std::string_view packet, bool insert)
{
    std::string_view type_text;
    std::string_view range;
    // A single character outside '0' to '4' is a type this stub does not know, so the reply is
    // empty; any other mismatch is an error.
    if (!split(packet, ',', &type_text, &range) || type_text.size() != 1 || type_text[0] < '0' ||
        type_text[0] > '4') {
        return type_text.size() == 1 ? "" : ERROR_MALFORMED;
    }
    // A condition list after ';' is not supported, and is not asked for.
    uint32_t address = 0;
    uint32_t length = 0;
    if (const auto error = parse_range(range, &address, &length)) {
        return *error;
    }
    const int type = type_text[0] - '0';
    if (type <= 1) {
        // Software and hardware breakpoints are the same to the translator. The bit only remembers
        // which kinds the client has set here, for removal and for the stop reply.
        const uint8_t bit = type == 0 ? 1 : 2;
        const uint32_t physical = physical_address(address);
        // Keyed by physical address, so aliases of one location share an entry. A new entry starts
        // at 0. After Z0 and Z1 the value is 3; z0 leaves 2 and the breakpoint stays, and z1 then
        // leaves 0 and removes it.
        uint8_t& kinds = code_points_[physical];
        kinds = insert ? (kinds | bit) : (kinds & ~bit);
        if (kinds == 0) {
            code_points_.erase(physical);
            remove_breakpoint(address);
        } else {
            add_breakpoint(address);
        }
        return "OK";
    }
    if (length == 0) {
        return ERROR_MALFORMED;
    }
    // The protocol's types: 2 is a write, 3 a read, 4 either.
    const WatchKind kind = type == 2 ? WatchKind::write : type == 3 ? WatchKind::read : WatchKind::access;
    const WatchKey key{address, length, kind};
    if (insert) {
        if (!add_watchpoint(address, length, kind)) {
            return ERROR_RANGE;
        }
        // Counted only once the watchpoint was accepted. The same range and kind inserted twice
        // needs two removals.
        watch_points_[key]++;
    } else {
        const auto found = watch_points_.find(key);
        if (found == watch_points_.end()) {
            return "OK";  // removing one that is not set: nothing to do
        }
        remove_watchpoint(address, length, kind);
        if (--found->second == 0) {
            watch_points_.erase(found);
        }
    }
    watchpoints_changed();
    return "OK";
}

std::optional<std::string> GdbStub::resume(std::string_view packet)
{
    // An upper-case letter carries a signal number before the optional address: "C05;8c001000" is
    // signal 5, then the address to go on from.
    const bool step = packet[0] == 's' || packet[0] == 'S';
    std::string_view address_text = packet.substr(1);
    if (packet[0] == 'C' || packet[0] == 'S') {
        // The signal is dropped: the machine has no exceptions to deliver it to.
        const size_t separator = address_text.find(';');
        uint32_t signal = 0;
        // Without a ';' the separator is npos and substr takes the whole text as the signal.
        if (!parse_hex(address_text.substr(0, separator), &signal)) {
            return ERROR_MALFORMED;
        }
        address_text = separator == std::string_view::npos ? std::string_view{} : address_text.substr(separator + 1);
    }
    if (!address_text.empty()) {
        uint32_t address = 0;
        if (!parse_hex(address_text, &address)) {
            return ERROR_MALFORMED;
        }
        // An address equal to the current pc changes nothing, so it is not reported as a write to
        // the machine.
        if (cpu.pc != address) {
            cpu.pc = address;
            machine_written();
        }
    }
    // Set last, so that a packet refused above leaves no action behind for the session.
    resume_ = step ? ResumeAction::step : ResumeAction::run;
    return std::nullopt;
}

// Only one thread: the first action decides.
std::optional<std::string> GdbStub::resume_vcont(std::string_view actions)
{
    // From "s:1;c" this takes "s:1", then the verb "s" and the thread "1": a step. Without a ';'
    // or ':' find returns npos and the whole text is used.
    const std::string_view action = actions.substr(0, actions.find(';'));
    const std::string_view verb = action.substr(0, action.find(':'));
    if (action.size() > verb.size() && !thread_is_ours(action.substr(verb.size() + 1))) {
        return ERROR_MALFORMED;
    }
    if (verb == "c" || verb == "s") {
        resume_ = verb == "s" ? ResumeAction::step : ResumeAction::run;
        return std::nullopt;
    }
    uint32_t signal = 0;
    // The signal has to parse, but as in resume() it is not delivered.
    if (verb.size() >= 2 && (verb[0] == 'C' || verb[0] == 'S') && parse_hex(verb.substr(1), &signal)) {
        resume_ = verb[0] == 'S' ? ResumeAction::step : ResumeAction::run;
        return std::nullopt;
    }
    return ERROR_MALFORMED;
}

// Builds the reply that tells the client why the machine stopped. It looks up the breakpoint at
// cpu.pc, so it has to be called before the pc moves again.
std::string GdbStub::stop_reply(const StopEvent& event)
{
    constexpr int SIGINT_NUMBER = 2;
    constexpr int SIGILL_NUMBER = 4;
    constexpr int SIGTRAP_NUMBER = 5;
    constexpr int SIGFPE_NUMBER = 8;
    // These are the protocol's own signal numbers. A step, a breakpoint, a watchpoint and the
    // start of the history all report SIGTRAP and differ only in the reason after it.
    int signal = SIGTRAP_NUMBER;
    std::string reason;
    switch (event.kind) {
    case StopEvent::Kind::trap: break;
    case StopEvent::Kind::breakpoint: {
        const auto found = code_points_.find(physical_address(cpu.pc));
        if (found != code_points_.end()) {
            // Where both kinds are set, the software one is named. With no entry for this address
            // the reply is a plain trap.
            reason = (found->second & 1) != 0 ? "swbreak:;" : "hwbreak:;";
        }
        break;
    }
    case StopEvent::Kind::watchpoint: {
        char text[32];
        const char* name = event.watch.kind == WatchKind::write  ? "watch"
                           : event.watch.kind == WatchKind::read ? "rwatch"
                                                                 : "awatch";
        // A write hit at 0x8c001000 makes the whole reply "T05thread:01;watch:8c001000;".
        std::snprintf(text, sizeof text, "%s:%x;", name, event.watch.address);
        reason = text;
        break;
    }
    case StopEvent::Kind::interrupt: signal = SIGINT_NUMBER; break;
    case StopEvent::Kind::illegal_opcode: signal = SIGILL_NUMBER; break;
    case StopEvent::Kind::fpu_exception: signal = SIGFPE_NUMBER; break;
    case StopEvent::Kind::history_begin: reason = "replaylog:begin;"; break;
    }
    char head[32];
    std::snprintf(head, sizeof head, "T%02xthread:01;", signal);
    // Kept because '?' asks for the latest stop again.
    last_stop_ = head;
    last_stop_.append(reason);
    return last_stop_;
}

void GdbStub::forget_client_points()
{
    for (const auto& [physical, kinds] : code_points_) {
        (void)kinds;
        remove_breakpoint(physical);
    }
    code_points_.clear();
    for (const auto& [key, count] : watch_points_) {
        // Takes out as many as were put in, matching the count kept by change_point().
        for (int i = 0; i < count; i++) {
            remove_watchpoint(key.address, key.length, key.kind);
        }
    }
    // One notice after all removals is enough, and none is given when there was nothing to remove.
    if (!watch_points_.empty()) {
        watch_points_.clear();
        watchpoints_changed();
    }
}

}  // namespace talvo
