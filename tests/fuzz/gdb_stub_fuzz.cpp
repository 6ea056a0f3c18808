// The remote debugger's packets as the stub answers them, with no socket: the input is a list of
// packet payloads, one a line. Every reply must frame into a packet the client can read back
// whole; an error is one of the three codes; a register or memory read has the right number of
// hex digits; a register or memory write that was accepted reads back as written; a packet gets
// no reply exactly when it asked the machine to run, step or end; and once the client's points
// are forgotten, none is left set.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "memory/watchpoints.h"
#include "remote/gdb_stub.h"
#include "remote/packet_framing.h"
#include "remote/sh4_registers.h"
#include "remote/target_files.h"
#include "translator/breakpoints.h"

using namespace talvo;

namespace {

bool all_hex(std::string_view text)
{
    for (const char c : text) {
        if (hex_digit(static_cast<uint8_t>(c)) < 0) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string hex_of(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(digits[static_cast<uint8_t>(c) >> 4]);
        out.push_back(digits[static_cast<uint8_t>(c) & 15]);
    }
    return out;
}

void check_framing(const std::string& reply)
{
    FUZZ_CHECK(reply.size() <= MAX_PACKET_PAYLOAD);
    PacketReader reader;
    FramingEvent event;
    bool framed = false;
    for (const char c : frame_packet(reply)) {
        framed = reader.take(static_cast<uint8_t>(c), &event);
    }
    FUZZ_CHECK(framed && event.kind == FramingEvent::Kind::packet && event.payload == reply);
}

bool is_error(const std::string& reply) { return reply == "E01" || reply == "E02" || reply == "E03"; }

// What was written reads back: `read` is the packet that reads it, `expected` the hex it holds.
void check_reads_back(GdbStub& stub, const std::string& read, const std::string& expected)
{
    const std::optional<std::string> reply = stub.handle(read);
    FUZZ_CHECK(reply.has_value());
    FUZZ_CHECK(*reply == expected);
}

// A piece of a document read with qXfer is the document's bytes from the offset asked for, no
// longer than asked, and 'l' exactly when it reaches the end.
void check_document_piece(std::string_view packet, const std::string& reply)
{
    constexpr std::string_view features = "qXfer:features:read:target.xml:";
    constexpr std::string_view map = "qXfer:memory-map:read::";
    std::string_view request;
    std::string document;
    if (packet.starts_with(features)) {
        request = packet.substr(features.size());
        document = target_description();
    } else if (packet.starts_with(map)) {
        request = packet.substr(map.size());
        document = memory_map();
    } else {
        return;
    }
    FUZZ_CHECK(reply[0] == 'm' || reply[0] == 'l');
    const size_t comma = request.find(',');
    const unsigned long offset = std::stoul(std::string(request.substr(0, comma)), nullptr, 16);
    const unsigned long length = std::stoul(std::string(request.substr(comma + 1)), nullptr, 16);
    const std::string_view piece = std::string_view(reply).substr(1);
    FUZZ_CHECK(piece.size() <= length);
    if (offset >= document.size()) {
        FUZZ_CHECK(reply == "l");
        return;
    }
    FUZZ_CHECK(piece == std::string_view(document).substr(offset, piece.size()));
    FUZZ_CHECK((reply[0] == 'l') == (offset + piece.size() == document.size()));
    FUZZ_CHECK(!piece.empty() || length == 0);
}

void check_reply(GdbStub& stub, std::string_view packet, const std::optional<std::string>& reply, ResumeAction resume)
{
    const char kind = packet.empty() ? '\0' : packet[0];
    if (!reply.has_value()) {
        FUZZ_CHECK(resume == ResumeAction::run || resume == ResumeAction::step || resume == ResumeAction::kill);
        return;
    }
    check_framing(*reply);
    if (reply->size() == 3 && (*reply)[0] == 'E') {
        FUZZ_CHECK(is_error(*reply));
    }
    if (is_error(*reply) || reply->empty()) {
        return;
    }
    switch (kind) {
    case 'g': FUZZ_CHECK(reply->size() == 8u * GDB_REGISTER_COUNT && all_hex(*reply)); break;
    case 'p': FUZZ_CHECK(reply->size() == 8 && all_hex(*reply)); break;
    case 'm': {
        const size_t comma = packet.find(',');
        const unsigned long length = std::stoul(std::string(packet.substr(comma + 1)), nullptr, 16);
        FUZZ_CHECK(reply->size() == 2 * length && all_hex(*reply));
        break;
    }
    case 'P': {
        FUZZ_CHECK(*reply == "OK");
        const size_t equals = packet.find('=');
        const std::string number(packet.substr(1, equals - 1));
        const unsigned long n = std::stoul(number, nullptr, 16);
        if (n != GDB_SR && n != 24) {  // SR and FPSCR keep only their defined bits
            check_reads_back(stub, "p" + number, lower(packet.substr(equals + 1)));
        }
        break;
    }
    case 'M':
    case 'X': {
        FUZZ_CHECK(*reply == "OK");
        const size_t colon = packet.find(':');
        const std::string_view data = packet.substr(colon + 1);
        check_reads_back(stub, "m" + std::string(packet.substr(1, colon - 1)), kind == 'M' ? lower(data) : hex_of(data));
        break;
    }
    case 'q': check_document_piece(packet, *reply); break;
    default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_machine_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine_reset();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    GdbStub stub;
    for (size_t start = 0; start <= input.size();) {
        const size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view packet = input.substr(start, end - start);
        start = end + 1;
        const std::optional<std::string> reply = stub.handle(packet);
        const ResumeAction resume = stub.take_resume();
        check_reply(stub, packet, reply, resume);
    }
    stub.forget_client_points();
    FUZZ_CHECK(breakpoint_list().empty());
    FUZZ_CHECK(!watchpoints_set());
    return 0;
}
