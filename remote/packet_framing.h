#pragma once
// The remote serial protocol's framing: `$payload#checksum` packets, `+`/`-` acknowledgements and
// the interrupt byte, taken from the bytes as they arrive, with every length bounded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvo {

// The longest packet payload taken (announced to the client as PacketSize).
constexpr size_t MAX_PACKET_PAYLOAD = 4096;

struct FramingEvent {
    enum class Kind : uint8_t {
        packet,        // a whole packet with a good checksum: `payload` holds it, unescaped
        bad_checksum,  // answer `-`: the client sends it again
        oversized,     // a packet longer than MAX_PACKET_PAYLOAD, dropped: answer with an error
        interrupt,     // the 0x03 byte outside a packet
        ack,           // `+`
        nak,           // `-`: send the last packet again
    };
    Kind kind;
    std::string payload;
};

// Takes bytes one at a time; after each, an event may be ready.
class PacketReader {
public:
    // True when the byte completed an event, stored in `event`.
    bool take(uint8_t byte, FramingEvent* event);

private:
    enum class State : uint8_t { idle, payload, escape, checksum_high, checksum_low };
    State state_ = State::idle;
    std::string payload_;
    bool too_long_ = false;
    uint8_t sum_ = 0;
    uint8_t sent_sum_ = 0;
    bool sum_valid_ = true;
};

// `$payload#xx` with `#`, `$`, `}` and `*` escaped.
std::string frame_packet(std::string_view payload);
// The value of one hexadecimal digit, either case, or -1 for any other byte.
int hex_digit(uint8_t c);

}  // namespace talvo
