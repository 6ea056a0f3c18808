/*
 * Turns a byte stream into framing events and wraps replies for sending. PacketReader::take is a
 * state machine fed one byte per call: payload bytes are unescaped and summed as they arrive, then
 * two hex digits are compared with that sum. The state, payload and sum live in the reader between
 * calls, so a packet may arrive in pieces of any size. frame_packet does the reverse in one call
 * and shares no state with the reader.
 */
#include "remote/packet_framing.h"

#include <cstdio>

namespace talvo {

int hex_digit(uint8_t c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

namespace {

}  // namespace

bool PacketReader::take(uint8_t byte, FramingEvent* event)
{
    if (byte == '$' && state_ != State::idle) {
        // A new packet starts before this one ended: the client gave up on it.
        state_ = State::idle;
    }
    switch (state_) {
    case State::idle:
        if (byte == '$') {
            state_ = State::payload;
            payload_.clear();
            too_long_ = false;
            sum_ = 0;
            return false;
        }
        // 0x03 counts as an interrupt only here; inside a payload it is ordinary data.
        if (byte == 0x03) {
            *event = FramingEvent{FramingEvent::Kind::interrupt, {}};
            return true;
        }
        if (byte == '+' || byte == '-') {
            *event = FramingEvent{byte == '+' ? FramingEvent::Kind::ack : FramingEvent::Kind::nak, {}};
            return true;
        }
        return false;  // noise between packets is skipped
    case State::payload:
    case State::escape:
        // After a `}` even `#` is data, so it ends the payload only in the payload state.
        if (byte == '#' && state_ == State::payload) {
            state_ = State::checksum_high;
            return false;
        }
        // The sum covers the bytes as sent, so `}` and the still escaped byte are added before
        // unescaping: `}` `]` adds 0x7D and 0x5D but stores one 0x7D.
        sum_ = static_cast<uint8_t>(sum_ + byte);
        if (state_ == State::payload && byte == '}') {
            state_ = State::escape;
            return false;
        }
        // An overlong packet is still read to its checksum, which keeps the framing in step while
        // the buffer stays bounded.
        if (payload_.size() >= MAX_PACKET_PAYLOAD) {
            too_long_ = true;
        } else {
            payload_.push_back(static_cast<char>(state_ == State::escape ? byte ^ 0x20 : byte));
        }
        state_ = State::payload;
        return false;
    case State::checksum_high:
        // A bad first digit is only remembered, so that the second is still consumed as part of
        // this packet.
        sum_valid_ = hex_digit(byte) >= 0;
        sent_sum_ = static_cast<uint8_t>(sum_valid_ ? hex_digit(byte) << 4 : 0);
        state_ = State::checksum_low;
        return false;
    case State::checksum_low: {
        state_ = State::idle;
        const int low = hex_digit(byte);
        // The checksum is judged before the length, so a damaged overlong packet reports
        // bad_checksum.
        if (!sum_valid_ || low < 0 || static_cast<uint8_t>(sent_sum_ | low) != sum_) {
            *event = FramingEvent{FramingEvent::Kind::bad_checksum, {}};
        } else if (too_long_) {
            *event = FramingEvent{FramingEvent::Kind::oversized, {}};
        } else {
            *event = FramingEvent{FramingEvent::Kind::packet, std::move(payload_)};
        }
        payload_.clear();
        return true;
    }
    }
    return false;
}

// The checksum counts the escaped form, modulo 256: "OK" gives 0x4F + 0x4B = 0x9A, hence `$OK#9a`.
std::string frame_packet(std::string_view payload)
{
    std::string framed = "$";
    uint8_t sum = 0;
    for (const char c : payload) {
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            framed.push_back('}');
            sum = static_cast<uint8_t>(sum + '}');
            const char escaped = static_cast<char>(c ^ 0x20);
            framed.push_back(escaped);
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(escaped));
        } else {
            framed.push_back(c);
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
        }
    }
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum);
    return framed + tail;
}

}  // namespace talvo
