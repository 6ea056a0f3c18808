// The protocol layer fed packets without a socket: registers in both banks, memory at the ends of
// every region, every breakpoint and watchpoint kind, the documents read in pieces, and the error
// replies for what does not parse or does not fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"
#include "memory/debug_access.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "memory/watchpoints.h"
#include "remote/gdb_stub.h"
#include "remote/packet_framing.h"
#include "remote_machine.h"
#include "remote/target_files.h"
#include "translator/breakpoints.h"
#include "translator/translator.h"
#include "video/video_regs.h"

namespace talvo {

namespace {

// A register's value as it appears in a reply: little-endian hex.
std::string le_hex(uint32_t value)
{
    // Eight digits and the terminating null fill the buffer exactly.
    char text[9];
    // The lowest byte is printed first, so 0x8C010000 comes out as "0000018c", the order the
    // target holds it in memory.
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                  value >> 24);
    return text;
}

// googletest builds a new fixture object for each test, so a test starts with a stub that holds no
// breakpoints, no pending resume and no earlier stop. Packets go in as bare payloads, with no
// framing or checksum around them.
class GdbStubTest : public RemoteMachine {
protected:
    std::string ask(const std::string& packet)
    {
        const auto reply = stub.handle(packet);
        EXPECT_TRUE(reply.has_value()) << packet << " got no reply";
        return reply.value_or("<none>");
    }

    GdbStub stub;
};

// One packet payload and the exact reply it must get.
struct Exchange {
    std::string packet;
    std::string reply;
};

// The rows run in order against one stub, so a later row sees what earlier rows changed. A missing
// reply ends the table but returns only from this function; the calling test carries on. A wrong
// reply is recorded and the next row still runs.
void expect_replies(GdbStub& stub, const std::vector<Exchange>& table)
{
    for (const Exchange& row : table) {
        const auto reply = stub.handle(row.packet);
        ASSERT_TRUE(reply.has_value()) << row.packet;
        EXPECT_EQ(*reply, row.reply) << "packet " << row.packet;
    }
}

// Nearly every register gets a value of its own, so a slot that reads the wrong register shows up
// as a wrong number rather than passing by chance.
TEST_F(GdbStubTest, RegistersReadInTheClientsNumbering)
{
    for (int i = 0; i < 16; i++) {
        cpu.r[i] = 0x1000 + i;
    }
    cpu.pc = 0x8C010000;
    cpu.pr = 0x11;
    cpu.gbr = 0x12;
    cpu.vbr = 0x13;
    cpu.mach = 0x14;
    cpu.macl = 0x15;
    // The top digit 5 sets bits 30 and 28 and leaves bit 29, RB, clear.
    cpu.sr = 0x500000F0;  // SR.RB clear: bank 0 is current
    cpu.fpul = 0x16;
    cpu.fpscr = 0x00040001;
    // Both floating-point banks are filled: entries 0 to 15 are checked while FPSCR.FR is clear,
    // and entry 16 once it is set.
    for (int i = 0; i < 32; i++) {
        cpu.fp[i] = 0x3F800000 + i;
    }
    cpu.ssr = 0x17;
    cpu.spc = 0x18;
    const std::string all = ask("g");
    // 59 registers of eight digits make 472 characters. This has to be fatal, because substr
    // throws when a slot starts beyond the end of a short reply.
    ASSERT_EQ(all.size(), 59u * 8);
    // Register n starts at character 8 * n, so PC, number 16, is at 128.
    const auto slot = [&](int number) { return all.substr(8 * number, 8); };
    EXPECT_EQ(slot(0), le_hex(0x1000));
    EXPECT_EQ(slot(15), le_hex(0x100F));
    EXPECT_EQ(slot(16), le_hex(0x8C010000));
    EXPECT_EQ(slot(17), le_hex(0x11));
    EXPECT_EQ(slot(18), le_hex(0x12));
    EXPECT_EQ(slot(19), le_hex(0x13));
    EXPECT_EQ(slot(20), le_hex(0x14));
    EXPECT_EQ(slot(21), le_hex(0x15));
    EXPECT_EQ(slot(22), le_hex(0x500000F0));
    EXPECT_EQ(slot(23), le_hex(0x16));
    EXPECT_EQ(slot(24), le_hex(0x00040001));
    EXPECT_EQ(slot(25), le_hex(0x3F800000));  // fr0 of bank 0 (FPSCR.FR clear)
    EXPECT_EQ(slot(40), le_hex(0x3F80000F));
    EXPECT_EQ(slot(41), le_hex(0x17));
    EXPECT_EQ(slot(42), le_hex(0x18));
    // SR.RB clear: bank 0 is R0-R7.
    EXPECT_EQ(slot(43), le_hex(0x1000));
    EXPECT_EQ(slot(50), le_hex(0x1007));
    // Slot 51 is r0b1, in the bank that is not current. Nothing above wrote to it, so the 0x1000
    // in R0 must not appear here.
    EXPECT_EQ(slot(51), le_hex(0));
    // The number in a p packet is hexadecimal: the loop ends with p3a for register 58. Each single
    // read must agree with the same slot of the g reply.
    for (int n = 0; n < 59; n++) {
        char packet[8];
        std::snprintf(packet, sizeof packet, "p%x", n);
        EXPECT_EQ(ask(packet), slot(n)) << packet;
    }
    // 0x19 is 25, the slot of fr0. With FR set it reads entry 16 of the array, 0x3F800000 + 16 =
    // 0x3F800010, where it read entry 0 before.
    cpu.fpscr |= FPSCR_FR;
    EXPECT_EQ(ask("p19"), le_hex(0x3F800010)) << "fr0 follows FPSCR.FR";
}

// Numbers 0x2b to 0x32 name r0b0 to r7b0, and 0x33 to 0x3a name r0b1 to r7b1. Whichever bank is
// current lives in R0-R7, so its numbers must reach cpu.r while the other bank's numbers reach the
// saved copies.
TEST_F(GdbStubTest, BankedRegistersFollowSrRb)
{
    // Bit 29 is cleared explicitly so that bank 0 is current at the start, whatever RESET_SR holds
    // there.
    cpu.sr = RESET_SR & ~(1u << 29);
    cpu.r[3] = 0x33;
    expect_replies(stub, {
                             {"P33=44000000", "OK"},  // r0b1 while bank 0 is current
                             {"p2e", le_hex(0x33)},   // r3b0 is R3
                             {"p33", le_hex(0x44)},
                             {"p36", le_hex(0)},      // r3b1
                         });
    // Setting SR.RB makes bank 1 current: R0 now reads r0b1, and bank 0 keeps R3.
    ASSERT_EQ(ask("P16=" + le_hex(cpu.sr | (1u << 29))), "OK");
    // Writing SR, register 0x16, has to exchange the two banks and not just store the bit. Without
    // the exchange R0 would still hold bank 0's value.
    EXPECT_EQ(cpu.r[0], 0x44u);
    EXPECT_EQ(ask("p0"), le_hex(0x44));
    EXPECT_EQ(ask("p2e"), le_hex(0x33));
    EXPECT_EQ(ask("p3"), le_hex(0));
    ASSERT_EQ(ask("P36=55000000"), "OK");  // r3b1, the current bank: R3
    EXPECT_EQ(cpu.r[3], 0x55u);
    // Back to bank 0.
    ASSERT_EQ(ask("P16=" + le_hex(cpu.sr & ~(1u << 29))), "OK");
    // The 0x33 was set aside while bank 1 was current and comes back, while the 0x55 written to R3
    // in the meantime moves to r3b1, as the last check of p36 shows.
    EXPECT_EQ(cpu.r[3], 0x33u);
    EXPECT_EQ(cpu.r[0], 0u);
    EXPECT_EQ(ask("p36"), le_hex(0x55));
}

// R0-R7 come first in the packet, but SR, which decides the bank they belong to, is only slot 22.
// The result must be as if the new SR had been in force before R0-R7 were stored.
TEST_F(GdbStubTest, WritingAllRegistersSetsThemInTheBankTheNewSrSelects)
{
    std::string all;
    for (int n = 0; n < 59; n++) {
        // R0-R7 are the current bank's registers, r0b1-r7b1 here.
        uint32_t value = n < 8 ? 0x100 + 51 + n : 0x100 + n;
        // With RB set, slots 0 to 7 and 51 to 58 describe the same eight registers, so both must
        // carry equal values for the packet to read back unchanged: slot 0 holds 0x100 + 51 =
        // 0x133, and so does slot 51.
        if (n == 22) {
            value = 0x700000F0 | (1u << 29);
        }
        if (n == 24) {
            value = 0x00040001;
        }
        all += le_hex(value);
    }
    ASSERT_EQ(ask("G" + all), "OK");
    // An exact round trip: a value stored in the wrong bank would appear in a different slot here.
    EXPECT_EQ(ask("g"), all);
    EXPECT_EQ(cpu.r[0], 0x100u + 51) << "R0 is r0b1 once SR.RB is set";
    // 0x2b is 43, r0b0, which is not the current bank now. Its value must not have been
    // overwritten by slot 0.
    EXPECT_EQ(ask("p2b"), le_hex(0x100 + 43)) << "r0b0 kept apart";
    EXPECT_EQ(cpu.pc, 0x100u + 16);
    const std::string head = "G";
    // Seventeen registers are R0 to R15 and PC, so this form stops before SR.
    EXPECT_EQ(ask(head + all.substr(0, 8 * 17)), "OK") << "a shorter G sets the first registers";
    EXPECT_EQ(ask(head + all + "00000000"), "E01") << "more than 59 registers";
    // Seven digits are not a whole register; the next packet has the right length but two
    // characters that are not hex digits.
    EXPECT_EQ(ask(head + all.substr(0, 7)), "E01");
    EXPECT_EQ(ask(head + all.substr(0, 6) + "zz"), "E01");
}

// E01 answers a packet that does not parse, E02 one that parses but names a register that does not
// exist.
TEST_F(GdbStubTest, RegisterErrors)
{
    // Eight digits still parse as a number, so ffffffff is out of range, while the nine digits of
    // 123456789 are a parse error. A value for P must be exactly eight digits: both four and ten
    // are refused.
    expect_replies(stub, {
                             {"p3a", le_hex(0)},  // r7b1, the last
                             {"p3b", "E02"},      // 59 is out of range
                             {"pffffffff", "E02"},
                             {"p123456789", "E01"},
                             {"p", "E01"},
                             {"pxy", "E01"},
                             {"P3b=00000000", "E02"},
                             {"P0=0000", "E01"},
                             {"P0", "E01"},
                             {"P0=0000000000", "E01"},
                             {"gx", "E01"},
                         });
}

TEST_F(GdbStubTest, MemoryAtTheEndsOfEveryRegion)
{
    // The last address is inclusive, so a row of 64 KiB ends in FFFF.
    struct Row {
        uint32_t first;
        uint32_t last;
        // When false, M must answer E03 and leave the memory reading as zero.
        bool writable;
    };
    // Program RAM, Video RAM (and its mirror), stack, ROM, Flash, and the same through P1 and P2.
    const std::vector<Row> rows = {
        {0x0C000000, 0x0CFFFFFF, true}, {0x8C000000, 0x8CFFFFFF, true}, {0xAC000000, 0xACFFFFFF, true},
        {0x05000000, 0x07FFFFFF, true}, {0x1E000000, 0x1E00FFFF, true}, {0x00000000, 0x001FFFFF, false},
        {0x00200000, 0x003FFFFF, true},
    };
    for (const Row& row : rows) {
        // Four bytes starting at last - 3 end exactly on the last byte: for 0x0CFFFFFF that is
        // 0x0CFFFFFC.
        for (const uint32_t at : {row.first, row.last - 3}) {
            char read[32];
            std::snprintf(read, sizeof read, "m%x,4", at);
            char write[48];
            std::snprintf(write, sizeof write, "M%x,4:a1b2c3d4", at);
            EXPECT_EQ(ask(write), row.writable ? "OK" : "E03") << write;
            EXPECT_EQ(ask(read), row.writable ? "a1b2c3d4" : "00000000") << read;
            if (row.writable) {
                // The packet lists bytes in address order, a1 at the lowest address. A
                // little-endian word read back through the guest's access path therefore gives
                // 0xD4C3B2A1.
                EXPECT_EQ(read32(at), 0xD4C3B2A1u) << read;
            }
        }
        // Four bytes that run one past the row's end reach an unmapped address (or the next row).
        char past[32];
        // Starting at last - 2 puts three bytes inside the row and the fourth at last + 1.
        std::snprintf(past, sizeof past, "m%x,4", row.last - 2);
        const std::string reply = ask(past);
        // These rows have nothing mapped after them, and one bad byte refuses the whole read
        // instead of shortening it. ROM is left out because 0x001FFFFF is followed directly by
        // Flash at 0x00200000, so that read crosses into valid memory.
        if (row.last == 0x0CFFFFFF || row.last == 0x8CFFFFFF || row.last == 0xACFFFFFF || row.last == 0x1E00FFFF) {
            EXPECT_EQ(reply, "E03") << past;
        }
    }
}

TEST_F(GdbStubTest, MemoryReadsNeverTouchADevice)
{
    const uint32_t poll = 0xA05F0000 + POLL_STATUS;
    // Taken before any packet, so that the comparison below shows whether the debugger's read had
    // a side effect on the device.
    const uint32_t counted = poll_counter;
    char packet[32];
    std::snprintf(packet, sizeof packet, "m%x,4", poll);
    EXPECT_EQ(ask(packet), "E03");
    EXPECT_EQ(poll_counter, counted) << "a debugger read moved the status register's counter";
    std::snprintf(packet, sizeof packet, "M%x,4:01000000", poll);
    // Writes to a device register are refused in the same way, so the client cannot trigger one
    // either.
    EXPECT_EQ(ask(packet), "E03");
    // Unmapped memory is refused, and nothing is reported as a guest access would be.
    EXPECT_EQ(ask("m10000000,4"), "E03");
    EXPECT_EQ(ask("M10000000,1:00"), "E03");
    // The log must stay empty after the refused reads and writes of both the device register and
    // the unmapped address.
    EXPECT_EQ(logged(), std::vector<std::string>{});
    // A constant device row reads its constant.
    EXPECT_EQ(ask("m00700000,2"), "0000");  // Sound
    EXPECT_EQ(ask("m03000000,1"), "ff");     // Sys Devices
}

// M into one block of a loop of three (ADD #1 to R1, R2, R3 in turn, each then BRA to the next)
// drops that block alone; the next run executes the new instruction.
TEST_F(GdbStubTest, MemoryWritesDropOnlyTheBlocksWritten)
{
    constexpr uint32_t LOOP = 0x8C010000;
    // BRA goes to its own address + 4 + 2 * displacement. At LOOP + 2, 0xA00D has displacement 13,
    // giving LOOP + 2 + 4 + 26 = LOOP + 0x20. The last block's 0xAFDD has -35, giving LOOP + 0x42
    // + 4 - 70 = LOOP. 0x0009 is the NOP in the delay slot.
    put_code(LOOP, {0x7101, 0xA00D, 0x0009});
    put_code(LOOP + 0x20, {0x7201, 0xA00D, 0x0009});
    put_code(LOOP + 0x40, {0x7301, 0xAFDD, 0x0009});
    cpu.pc = LOOP;
    // Thirty blocks are ten trips round the three, which leaves each of R1, R2 and R3 raised by 10
    // and PC back at LOOP.
    set_block_limit(30);
    ASSERT_EQ(StopReason::block_limit, core_run());
    // Read after the first run, when all three blocks are already translated, so that any increase
    // comes from the write below.
    const uint64_t translated = translator_counts().blocks_translated;

    // The bytes 05 73 form the little-endian opcode 0x7305. If the old translation were kept, R3
    // would go on rising by 1.
    EXPECT_EQ("OK", ask("M8c010040,2:0573"));  // ADD #5,R3
    EXPECT_TRUE(block_cached(LOOP));
    EXPECT_TRUE(block_cached(LOOP + 0x20));
    EXPECT_FALSE(block_cached(LOOP + 0x40));

    set_block_limit(30);
    ASSERT_EQ(StopReason::block_limit, core_run());
    set_block_limit(0);
    // Ten trips with ADD #1 and then ten with ADD #5.
    EXPECT_EQ(cpu.r[3], 10u + 50u);
    EXPECT_EQ(translated + 1, translator_counts().blocks_translated) << "only the written block is made again";
}

// Ranges that run over the top of the address space give E02; malformed packets, and lengths that
// disagree with the data, give E01.
TEST_F(GdbStubTest, MemoryErrors)
{
    // ffffffff with length 2 would continue at address 0 and is refused, while fffffffe with
    // length 2 ends exactly at the top. A read of 0x800 bytes would need 4096 hex digits. A zero
    // length is valid: m answers with an empty string and X with OK.
    expect_replies(stub, {
                             {"mffffffff,2", "E02"},  // wraps
                             {"mfffffffe,2", "0000"},  // the last two bytes (a register row): no wrap
                             {"m8c000000,0", ""},
                             {"m8c000000", "E01"},
                             {"m8c000000,", "E01"},
                             {"m,4", "E01"},
                             {"m8c00000g,4", "E01"},
                             {"m18c000000,4", "E01"},  // nine digits
                             {"m8c000000,800", "E01"},  // longer than a reply can carry
                             {"M8c000000,2:00", "E01"},  // fewer bytes than the length
                             {"M8c000000,1:0000", "E01"},
                             {"M8c000000,1:0g", "E01"},
                             {"M8c000000,1", "E01"},
                             {"Mffffffff,2:0000", "E02"},
                             {"X8c000000,0:", "OK"},
                             {"X8c000000,2:a", "E01"},
                             {"Xffffffff,4:abcd", "E02"},
                         });
    // X carries raw bytes; framing has already removed the escapes.
    EXPECT_EQ(ask(std::string("X8c000010,3:#\0}", 15)), "OK");
    // The string above is built with an explicit length of 15, since its second data byte is a
    // null that would otherwise end it. All three bytes, '#' and '}' among them, must be stored as
    // they are.
    EXPECT_EQ(read8(0x8C000010), static_cast<uint32_t>('#'));
    EXPECT_EQ(read8(0x8C000011), 0u);
    EXPECT_EQ(read8(0x8C000012), static_cast<uint32_t>('}'));
}

// Kinds 0 and 1 are software and hardware breakpoints; 2, 3 and 4 watch writes, reads and both.
// Each is set, checked and removed, and then the refused forms are tried.
TEST_F(GdbStubTest, EveryBreakpointAndWatchpointKind)
{
    expect_replies(stub, {
                             {"Z0,8c010000,2", "OK"},
                             {"Z1,8c010010,2", "OK"},
                             {"Z2,8c020000,4", "OK"},
                             {"Z3,8c020010,1", "OK"},
                             {"Z4,8c020020,8", "OK"},
                         });
    EXPECT_TRUE(breakpoint_at(0x8C010000));
    // 0x0C010010 and 0x8C010010 differ only in the top three address bits, which select the
    // segment and not the memory.
    EXPECT_TRUE(breakpoint_at(0x0C010010)) << "a breakpoint holds in every mirror";
    EXPECT_TRUE(watchpoints_set());
    expect_replies(stub, {
                             {"z0,8c010000,2", "OK"},
                             {"z1,8c010010,2", "OK"},
                             {"z2,8c020000,4", "OK"},
                             {"z3,8c020010,1", "OK"},
                             {"z4,8c020020,8", "OK"},
                         });
    // Each z packet repeats the kind, address and length of its Z packet, and together they must
    // leave nothing behind.
    EXPECT_EQ(breakpoint_list(), std::vector<uint32_t>{});
    EXPECT_FALSE(watchpoints_set());
    // Z0 and Z1 at one address: the breakpoint stays until both are removed.
    expect_replies(stub, {{"Z0,8c010000,2", "OK"}, {"Z1,8c010000,2", "OK"}, {"z0,8c010000,2", "OK"}});
    EXPECT_TRUE(breakpoint_at(0x8C010000));
    expect_replies(stub, {{"z1,8c010000,2", "OK"}});
    EXPECT_FALSE(breakpoint_at(0x8C010000));
    // An empty reply tells the client that a kind is not supported, so it can fall back to
    // another; an error would mean the request itself failed. The kind is a single digit, which
    // makes Z12 a parse error and not an unknown kind.
    expect_replies(stub, {
                             {"Z5,8c010000,2", ""},  // a kind not offered
                             {"Z0", "E01"},
                             {"Z0,8c010000", "E01"},
                             {"Z0,xyz,2", "E01"},
                             {"Z12,8c010000,2", "E01"},
                             {"Z2,8c020000,0", "E01"},  // an empty range
                             {"Z2,ffffffff,2", "E02"},  // wraps
                         });
    // None of the refused packets may leave a point half set.
    EXPECT_EQ(breakpoint_list(), std::vector<uint32_t>{});
    EXPECT_FALSE(watchpoints_set());
}

// The same watchpoint is set twice on purpose: one call must clear it however many times the
// client asked for it, or it would go on stopping the guest with no client attached.
TEST_F(GdbStubTest, TheClientsPointsGoWhenItLeaves)
{
    expect_replies(stub, {{"Z0,8c010000,2", "OK"}, {"Z2,8c020000,4", "OK"}, {"Z2,8c020000,4", "OK"}});
    stub.forget_client_points();
    EXPECT_EQ(breakpoint_list(), std::vector<uint32_t>{});
    EXPECT_FALSE(watchpoints_set());
}

// The machine is presented as a single thread with id 1. H accepts 0 and -1 as well, which mean
// any thread and all threads, while thread 2 is an error. Unknown packets get an empty reply,
// which the protocol defines as not supported.
TEST_F(GdbStubTest, QueriesAndThreads)
{
    expect_replies(stub, {
                             {"qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=i386",
                              "PacketSize=1000;QStartNoAckMode+;swbreak+;hwbreak+;qXfer:features:read+;"
                              "qXfer:memory-map:read+;vContSupported+"},
                             {"?", "T05thread:01;"},
                             {"qC", "QC1"},
                             {"qfThreadInfo", "m1"},
                             {"qsThreadInfo", "l"},
                             {"qAttached", "1"},
                             {"qAttached:1", "1"},
                             {"Hg0", "OK"},
                             {"Hc-1", "OK"},
                             {"Hg1", "OK"},
                             {"Hg2", "E01"},
                             {"T1", "OK"},
                             {"T2", "E01"},
                             {"vCont?", "vCont;c;C;s;S"},
                             {"vMustReplyEmpty", ""},
                             {"qTStatus", ""},
                             {"!", ""},
                             {"", ""},
                             {"qXfer:features:read:other.xml:0,100", "E01"},
                             {"qXfer:features:read:target.xml", "E01"},
                         });
    // Acknowledgements stay on until the client turns them off: announcing QStartNoAckMode+ in
    // qSupported does not change the mode by itself.
    EXPECT_TRUE(stub.acknowledging());
    EXPECT_EQ(ask("QStartNoAckMode"), "OK");
    EXPECT_FALSE(stub.acknowledging());
}

// Reads a document through qXfer in pieces of `piece` bytes, as the client does.
std::string read_in_pieces(GdbStub& stub, const std::string& prefix, size_t piece, int* pieces)
{
    // Its size also serves as the offset of the next request, so a piece shorter than requested
    // neither skips nor repeats bytes.
    std::string document;
    *pieces = 0;
    for (;;) {
        char request[64];
        // Offset and length are both hexadecimal in qXfer.
        std::snprintf(request, sizeof request, "%zx,%zx", document.size(), piece);
        const auto reply = stub.handle(prefix + request);
        EXPECT_TRUE(reply.has_value() && !reply->empty());
        // The failed expectation above does not stop the function, so it returns here before a
        // missing reply is dereferenced. The limit of 10000 pieces ends the loop if the stub never
        // sends the final marker.
        if (!reply.has_value() || reply->empty() || ++*pieces > 10000) {
            return document;
        }
        // The first character is the marker and does not count towards the requested length.
        EXPECT_LE(reply->size() - 1, piece);
        document += reply->substr(1);
        // 'l' marks the last piece, which may carry data as well, so it is appended before this
        // return.
        if ((*reply)[0] == 'l') {
            return document;
        }
        EXPECT_EQ((*reply)[0], 'm');
    }
}

TEST_F(GdbStubTest, DocumentsAreReadInPieces)
{
    int pieces = 0;
    // Seven bytes at a time splits the document inside tags, and the joined pieces must still
    // equal the whole.
    EXPECT_EQ(read_in_pieces(stub, "qXfer:features:read:target.xml:", 7, &pieces), target_description());
    EXPECT_GT(pieces, 2);
    const std::string map = read_in_pieces(stub, "qXfer:memory-map:read::", 100, &pieces);
    EXPECT_EQ(map, memory_map());
    EXPECT_NE(target_description().find("<architecture>sh4</architecture>"), std::string::npos);
    // Flash, at 0x200000, is described to the client as rom although M can write to it. The second
    // entry ends at 0xa5000000 + 0x3000000 - 1 = 0xa7ffffff.
    for (const char* region : {"<memory type=\"ram\" start=\"0x8c000000\" length=\"0x1000000\"/>",
                               "<memory type=\"ram\" start=\"0xa5000000\" length=\"0x3000000\"/>",
                               "<memory type=\"rom\" start=\"0x0\" length=\"0x200000\"/>",
                               "<memory type=\"rom\" start=\"0x200000\" length=\"0x200000\"/>"}) {
        EXPECT_NE(map.find(region), std::string::npos) << region;
    }
    // An offset beyond the end is not an error: it gives the final marker with no data.
    EXPECT_EQ(ask("qXfer:memory-map:read::ffffff,10"), "l");
    // Asking for far more than fits yields MAX_PACKET_PAYLOAD / 2 - 8 bytes of text and one marker
    // character. The map has to be longer than that for the cut to show.
    EXPECT_EQ(ask("qXfer:memory-map:read::0,fffffff").size(), MAX_PACKET_PAYLOAD / 2 - 8 + 1)
        << "a piece is cut to what fits in a packet";
}

// A resume packet only records what to do; the caller collects it with take_resume, and the client
// hears nothing until the machine stops again.
TEST_F(GdbStubTest, ResumePacketsAnswerWithTheStopLater)
{
    struct Resume {
        std::string packet;
        ResumeAction action;
        uint32_t pc;
    };
    // The rows share one cpu, so each pc is what the rows so far have left: an address in the
    // packet moves it and a packet without one keeps it. In C and S the signal number comes first
    // and the address follows a semicolon. In vCont;s:1;c the first action that fits thread 1
    // wins, so it is a step.
    const std::vector<Resume> table = {
        {"c", ResumeAction::run, 0x8C010000},
        {"c8c010100", ResumeAction::run, 0x8C010100},
        {"s", ResumeAction::step, 0x8C010100},
        {"s8c010200", ResumeAction::step, 0x8C010200},
        {"C05", ResumeAction::run, 0x8C010200},
        {"S02;8c010300", ResumeAction::step, 0x8C010300},
        {"vCont;c", ResumeAction::run, 0x8C010300},
        {"vCont;s:1", ResumeAction::step, 0x8C010300},
        {"vCont;s:1;c", ResumeAction::step, 0x8C010300},
        {"vCont;C05:1", ResumeAction::run, 0x8C010300},
        {"k", ResumeAction::kill, 0x8C010300},
    };
    cpu.pc = 0x8C010000;
    for (const Resume& row : table) {
        EXPECT_FALSE(stub.handle(row.packet).has_value()) << row.packet;
        EXPECT_EQ(stub.take_resume(), row.action) << row.packet;
        // Taking the action also clears it; otherwise one packet would resume the machine twice.
        EXPECT_EQ(stub.take_resume(), ResumeAction::none) << row.packet;
        EXPECT_EQ(cpu.pc, row.pc) << row.packet;
    }
    // Detach is the exception, with both an immediate OK and an action to collect.
    expect_replies(stub, {{"D", "OK"}});
    EXPECT_EQ(stub.take_resume(), ResumeAction::detach);
    expect_replies(stub, {{"vCont;x", "E01"}, {"vCont;s:2", "E01"}, {"cxyz", "E01"}, {"C", "E01"}});
    // A refused packet must not leave an action behind, or the machine would run after the client
    // was told of an error.
    EXPECT_EQ(stub.take_resume(), ResumeAction::none);
}

// The signal numbers are the usual ones: 2 interrupt, 4 illegal instruction, 5 trap, 8 arithmetic
// error.
TEST_F(GdbStubTest, StopRepliesNameTheReason)
{
    // A breakpoint event does not say which kind was hit. The stub looks at PC and at what the
    // client set there, so both kinds must be in place first.
    ASSERT_EQ(ask("Z0,8c010000,2"), "OK");
    ASSERT_EQ(ask("Z1,8c010010,2"), "OK");
    cpu.pc = 0x8C010000;
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::breakpoint, {}}), "T05thread:01;swbreak:;");
    // The same memory as 0x8C010010 through another segment; the lookup must still find the
    // hardware breakpoint.
    cpu.pc = 0xAC010010;
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::breakpoint, {}}), "T05thread:01;hwbreak:;");
    // The reply names the accessed address in hex without leading zeros, so 0x10 is sent as "10"
    // below.
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::watchpoint, {WatchKind::write, 0x8c020000}}),
              "T05thread:01;watch:8c020000;");
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::watchpoint, {WatchKind::read, 0x10}}), "T05thread:01;rwatch:10;");
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::watchpoint, {WatchKind::access, 0x10}}), "T05thread:01;awatch:10;");
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::interrupt, {}}), "T02thread:01;");
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::illegal_opcode, {}}), "T04thread:01;");
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::fpu_exception, {}}), "T08thread:01;");
    // Before any stop the same query answers T05, so the stub must have remembered the last event.
    EXPECT_EQ(ask("?"), "T08thread:01;") << "? repeats the last stop";
    EXPECT_EQ(stub.stop_reply({StopEvent::Kind::trap, {}}), "T05thread:01;");
}

}  // namespace

}  // namespace talvo
