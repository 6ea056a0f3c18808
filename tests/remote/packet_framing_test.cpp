// The protocol's framing: packets with their checksums, escapes, acknowledgements, the interrupt
// byte, and packets too long to take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/packet_framing.h"

namespace talvo {

namespace {

std::vector<FramingEvent> events_of(const std::string& bytes)
{
    // One reader takes the whole string, since a packet's state must last from byte to byte. A new
    // one for each call keeps the cases apart.
    PacketReader reader;
    std::vector<FramingEvent> events;
    for (const char c : bytes) {
        FramingEvent event;
        // The reader returns true only on the byte that completes an event, and most bytes
        // complete none.
        if (reader.take(static_cast<uint8_t>(c), &event)) {
            events.push_back(event);
        }
    }
    return events;
}

using Kind = FramingEvent::Kind;

// The payload is compared only when the first event is a packet, so the other cases leave it
// empty.
struct FramingCase {
    const char* name;
    std::string bytes;
    std::vector<Kind> kinds;
    std::string first_payload;
};

TEST(PacketFraming, TakesEventsFromTheByteStream)
{
    // The checksum is the sum of the bytes between '$' and '#', modulo 256: 'q' 0x71 plus 'C' 0x43
    // gives B4. It covers the bytes as sent, before escapes are undone. In the escaped case '}'
    // and 0x03 are both summed to reach 9f, and then 0x03 XOR 0x20 gives '#'.
    const std::vector<FramingCase> cases = {
        {"plain packet", "$g#67", {Kind::packet}, "g"},
        {"checksum in capitals", "$qC#B4", {Kind::packet}, "qC"},
        {"wrong checksum", "$g#68", {Kind::bad_checksum}, ""},
        {"checksum not hex", "$g#6x", {Kind::bad_checksum}, ""},
        {"ack, nak, interrupt", std::string("+-") + '\x03', {Kind::ack, Kind::nak, Kind::interrupt}, ""},
        {"noise before a packet", "xyz$?#3f", {Kind::packet}, "?"},
        {"escaped byte", "$X0,1:}\x03#" "9f", {Kind::packet}, std::string("X0,1:#")},
        {"a new packet restarts an unfinished one", "$m0,4$?#3f", {Kind::packet}, "?"},
        {"interrupt inside a packet is data", std::string("$a") + '\x03' + "#64", {Kind::packet}, std::string("a\x03")},
        {"empty packet", "$#00", {Kind::packet}, ""},
    };
    for (const FramingCase& c : cases) {
        const std::vector<FramingEvent> events = events_of(c.bytes);
        // The counts must match before the loop below indexes both vectors.
        ASSERT_EQ(events.size(), c.kinds.size()) << c.name;
        for (size_t i = 0; i < events.size(); i++) {
            EXPECT_EQ(events[i].kind, c.kinds[i]) << c.name << " event " << i;
        }
        if (!events.empty() && events[0].kind == Kind::packet) {
            EXPECT_EQ(events[0].payload, c.first_payload) << c.name;
        }
    }
}

TEST(PacketFraming, APacketLongerThanTheAnnouncedSizeIsDroppedWhole)
{
    // The limit is inclusive: a payload of exactly this size is taken, and one byte more is
    // refused.
    const std::string longest(MAX_PACKET_PAYLOAD, 'a');
    const std::string too_long(MAX_PACKET_PAYLOAD + 1, 'a');
    const auto framed = [](const std::string& payload) { return frame_packet(payload); };
    const std::vector<FramingEvent> fits = events_of(framed(longest));
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_EQ(fits[0].kind, Kind::packet);
    EXPECT_EQ(fits[0].payload.size(), MAX_PACKET_PAYLOAD);
    // Far longer than the limit: the reader keeps nothing past it and goes on after it.
    const std::vector<FramingEvent> dropped = events_of(framed(std::string(100 * MAX_PACKET_PAYLOAD, 'b')) + "$?#3f");
    // The long packet gives one event with no payload, not one for each stretch of the limit, and
    // the packet after it is read normally.
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].kind, Kind::oversized);
    EXPECT_TRUE(dropped[0].payload.empty());
    EXPECT_EQ(dropped[1].kind, Kind::packet);
    EXPECT_EQ(events_of(framed(too_long))[0].kind, Kind::oversized);
}

TEST(PacketFraming, FramedRepliesEscapeWhatTheClientWouldReadAsFraming)
{
    // 'O' 0x4f plus 'K' 0x4b is 0x9a.
    EXPECT_EQ(frame_packet("OK"), "$OK#9a");
    EXPECT_EQ(frame_packet(""), "$#00");
    // Holds the four characters that need escaping, then a zero byte and 0xff to show that bytes
    // at both ends of the range survive. The zero is appended as a char because it would end a
    // string literal.
    const std::string awkward = std::string("a#b$c}d*e") + '\0' + "\xff";
    const std::string framed = frame_packet(awkward);
    EXPECT_EQ(framed.find('*'), std::string::npos) << "a '*' would be read as a repeat count";
    // Reading the packet back proves that the escapes and the checksum agree with what the reader
    // expects.
    const std::vector<FramingEvent> back = events_of(framed);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].kind, Kind::packet);
    EXPECT_EQ(back[0].payload, awkward);
}

}  // namespace

}  // namespace talvo
