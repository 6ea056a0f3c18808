// Random and mutated packets through the framing and the protocol, meant to be run under the
// sanitizers: no reply may crash, read or write outside a buffer, or hang, and every reply still
// frames to a packet the client can read back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/run_flags.h"
#include "remote/gdb_stub.h"
#include "remote/packet_framing.h"
#include "remote_machine.h"

namespace talvo {

namespace {

class PacketFuzz : public RemoteMachine {};

const std::vector<std::string> templates = {
    "g", "G0000000011111111", "p16", "P16=8c010000", "m8c010000,10", "M8c010000,2:0900", "X8c010000,2:\x09\x00",
    "mffffffff,ffffffff", "Z0,8c010000,2", "z0,8c010000,2", "Z2,8c020000,4", "z2,8c020000,4", "Z4,0,ffffffff",
    "qSupported:swbreak+", "qXfer:features:read:target.xml:0,ffb", "qXfer:memory-map:read::10,20", "vCont;s:1",
    "vCont?", "Hg1", "T1", "qC", "?", "QStartNoAckMode", "qfThreadInfo", "m0,800", "pffffffff", "P3b=",
};

std::string mutate(std::string packet, std::mt19937& random)
{
    const int edits = static_cast<int>(random() % 4);
    for (int i = 0; i < edits; i++) {
        const uint32_t at = packet.empty() ? 0 : random() % packet.size();
        switch (random() % 4) {
        case 0:
            if (!packet.empty()) {
                packet[at] = static_cast<char>(random());
            }
            break;
        case 1: packet.insert(packet.begin() + at, static_cast<char>(random())); break;
        case 2:
            if (!packet.empty()) {
                packet.erase(packet.begin() + at);
            }
            break;
        default: packet.insert(at, std::string(random() % 12, "0f,:;=-"[random() % 7])); break;
        }
    }
    return packet;
}

TEST_F(PacketFuzz, RandomAndMutatedPacketsGetAReplyThatFrames)
{
    std::mt19937 random(2026);
    GdbStub stub;
    int replies = 0;
    for (int i = 0; i < 3000; i++) {
        std::string packet;
        if (i % 5 == 0) {
            packet.resize(random() % 64);
            for (char& c : packet) {
                c = static_cast<char>(random());
            }
        } else {
            packet = mutate(templates[random() % templates.size()], random);
        }
        const auto reply = stub.handle(packet);
        stub.take_resume();
        if (!reply.has_value()) {
            continue;
        }
        replies++;
        ASSERT_LE(reply->size(), MAX_PACKET_PAYLOAD) << "a reply longer than the packet size: " << packet;
        PacketReader reader;
        FramingEvent event;
        bool framed = false;
        for (const char c : frame_packet(*reply)) {
            framed = reader.take(static_cast<uint8_t>(c), &event);
        }
        ASSERT_TRUE(framed);
        ASSERT_EQ(event.payload, *reply);
    }
    EXPECT_GT(replies, 1500);
    stub.forget_client_points();
    stop_flag = 0;
}

TEST_F(PacketFuzz, RandomBytesThroughTheFraming)
{
    std::mt19937 random(7);
    PacketReader reader;
    int events = 0;
    for (int i = 0; i < 20000; i++) {
        // Noise with framing bytes often enough to start and cut packets, then a good packet that
        // must come out whole whatever came before it.
        std::string noise(random() % 40, '\0');
        for (char& c : noise) {
            const uint32_t pick = random() % 16;
            c = pick == 0 ? '$' : pick == 1 ? '#' : pick == 2 ? '}' : static_cast<char>(random());
        }
        std::string payload(random() % 20, '\0');
        for (char& c : payload) {
            c = static_cast<char>(random());
        }
        FramingEvent event;
        for (const char c : noise) {
            if (reader.take(static_cast<uint8_t>(c), &event)) {
                events++;
                ASSERT_LE(event.payload.size(), MAX_PACKET_PAYLOAD);
            }
        }
        // A packet cut short by the noise may still be open: a new '$' restarts it.
        bool whole = false;
        for (const char c : frame_packet(payload)) {
            whole = reader.take(static_cast<uint8_t>(c), &event);
            if (whole) {
                events++;
            }
        }
        ASSERT_TRUE(whole);
        ASSERT_EQ(event.kind, FramingEvent::Kind::packet);
        ASSERT_EQ(event.payload, payload);
    }
    EXPECT_GT(events, 20000);
}

}  // namespace

}  // namespace talvo
