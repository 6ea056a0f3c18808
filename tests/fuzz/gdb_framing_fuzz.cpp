// The remote protocol's framing on any bytes from the client: every event is bounded, every
// packet taken framed again reads back as the same packet, and after any bytes a well-formed
// packet still comes through whole. The input is also sent as one packet's payload, which must
// come back unchanged (or be refused as too long).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "remote/packet_framing.h"

using namespace talvo;

namespace {

// Feeds the bytes to a reader; true when the last of them completed an event.
bool feed(PacketReader& reader, std::string_view bytes, FramingEvent* event)
{
    bool done = false;
    for (const char c : bytes) {
        done = reader.take(static_cast<uint8_t>(c), event);
    }
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    PacketReader reader;
    for (const char c : input) {
        FramingEvent event;
        if (!reader.take(static_cast<uint8_t>(c), &event)) {
            continue;
        }
        FUZZ_CHECK(event.payload.size() <= MAX_PACKET_PAYLOAD);
        if (event.kind != FramingEvent::Kind::packet) {
            FUZZ_CHECK(event.payload.empty());
            continue;
        }
        PacketReader again;
        FramingEvent echoed;
        FUZZ_CHECK(feed(again, frame_packet(event.payload), &echoed));
        FUZZ_CHECK(echoed.kind == FramingEvent::Kind::packet && echoed.payload == event.payload);
    }
    // Whatever came before, a new packet restarts the reader.
    FramingEvent after;
    FUZZ_CHECK(feed(reader, frame_packet("qC"), &after));
    FUZZ_CHECK(after.kind == FramingEvent::Kind::packet && after.payload == "qC");

    // The input as a payload: escaped so that it comes back byte for byte.
    const std::string framed = frame_packet(input);
    FUZZ_CHECK(framed.front() == '$' && framed[framed.size() - 3] == '#');
    PacketReader whole;
    FramingEvent event;
    FUZZ_CHECK(feed(whole, framed, &event));
    if (size <= MAX_PACKET_PAYLOAD) {
        FUZZ_CHECK(event.kind == FramingEvent::Kind::packet && event.payload == input);
    } else {
        FUZZ_CHECK(event.kind == FramingEvent::Kind::oversized);
    }
    return 0;
}
