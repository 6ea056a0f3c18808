// FMOV in its two transfer modes, FLDS, FSTS, FRCHG and FSCHG. With SZ = 1 a register field
// names DR(field / 2) of the current bank when even and XD(field / 2) of the other bank when odd;
// every form is tried with both banks current (FR = 0 and 1) and with even and odd fields.
#include <gtest/gtest.h>

#include <vector>

#include "fpu/fpu_machine.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

using namespace fpscr;

// Runs FPU move instructions on an emulated CPU and checks where the data ends up and what else
// changes. Register contents are judged by absolute slot, 0-15 for bank 0 and 16-31 for bank 1,
// whichever bank FR makes current. The register and FPUL cases are tables or single entries passed
// to the fixture's check. Loads and stores have their own loops, which prepare registers and
// memory, execute one opcode and compare the result with an expected image. The last tests chain
// several instructions to show that the moves work together.
constexpr uint32_t STALE = 0x0003F07C;  // cause and flag bits the moves must not touch
constexpr uint32_t PAIR = SZ;

// GoogleTest builds a new fixture for each TEST_F, but the rows of one table share it, so the load
// and store loops set up registers and memory again for every row.
class FpuTransfer : public FpuMachine {};

TEST_F(FpuTransfer, RegisterToRegisterInEveryMode)
{
    // The filler tells where data came from: {20, fill(2)} says that slot 20 must end with what
    // slot 2 held, so a copy from the wrong bank brings the wrong pattern.
    auto fill = [](int slot) { return filler(slot); };
    // Bits 11-8 of the opcode are the destination field, bits 7-4 the source field. Take 0xF52C
    // with SZ = 1 and FR = 0: field 5 is odd, so it is XD2, slots 20-21; field 2 is even, so it is
    // DR1, slots 2-3. With FR = 1 the same opcode copies slots 18-19 to 4-5. Designated
    // initialisers must keep the order in which FpuCase declares its fields.
    const FpuCase cases[] = {
        {.name = "single: FR5 := FR3", .opcode = 0xF53C, .fpscr = STALE, .expect = {{5, fill(3)}}, .fpscr_after = STALE},
        {.name = "single with FR = 1 uses bank 1", .opcode = 0xF53C, .fpscr = STALE | FR, .expect = {{21, fill(19)}},
         .fpscr_after = STALE | FR},
        // PR does not change the transfer size: compiled code moves singles with PR = 1.
        {.name = "PR = 1, SZ = 0: still one slot, FR4 := FR2", .opcode = 0xF42C, .fpscr = PR,
         .expect = {{4, fill(2)}}, .fpscr_after = PR},
        {.name = "PR = 1, SZ = 0, odd fields: FR5 := FR3", .opcode = 0xF53C, .fpscr = PR | FR,
         .expect = {{21, fill(19)}}, .fpscr_after = PR | FR},

        // Pairs: slots 2-3 / 4-5 are DR1 / DR2 of bank 0, slots 18-19 / 20-21 the same of bank 1.
        {.name = "FMOV DR1,DR2 in bank 0", .opcode = 0xF42C, .fpscr = PAIR | STALE,
         .expect = {{4, fill(2)}, {5, fill(3)}}, .fpscr_after = PAIR | STALE},
        {.name = "FMOV DR1,DR2 in bank 1", .opcode = 0xF42C, .fpscr = PAIR | FR,
         .expect = {{20, fill(18)}, {21, fill(19)}}, .fpscr_after = PAIR | FR},
        {.name = "FMOV DR1,XD2, bank 0 current", .opcode = 0xF52C, .fpscr = PAIR,
         .expect = {{20, fill(2)}, {21, fill(3)}}, .fpscr_after = PAIR},
        {.name = "FMOV DR1,XD2, bank 1 current", .opcode = 0xF52C, .fpscr = PAIR | FR,
         .expect = {{4, fill(18)}, {5, fill(19)}}, .fpscr_after = PAIR | FR},
        {.name = "FMOV XD1,DR2, bank 0 current", .opcode = 0xF43C, .fpscr = PAIR,
         .expect = {{4, fill(18)}, {5, fill(19)}}, .fpscr_after = PAIR},
        {.name = "FMOV XD1,DR2, bank 1 current", .opcode = 0xF43C, .fpscr = PAIR | FR,
         .expect = {{20, fill(2)}, {21, fill(3)}}, .fpscr_after = PAIR | FR},
        {.name = "FMOV XD1,XD2, bank 0 current", .opcode = 0xF53C, .fpscr = PAIR,
         .expect = {{20, fill(18)}, {21, fill(19)}}, .fpscr_after = PAIR},
        {.name = "FMOV XD1,XD2, bank 1 current", .opcode = 0xF53C, .fpscr = PAIR | FR,
         .expect = {{4, fill(2)}, {5, fill(3)}}, .fpscr_after = PAIR | FR},
        {.name = "PR = 1 plays no part with SZ = 1: FMOV XD1,XD2", .opcode = 0xF53C, .fpscr = PAIR | PR,
         .expect = {{20, fill(18)}, {21, fill(19)}}, .fpscr_after = PAIR | PR},
        {.name = "FMOV XD7,DR7: both ends are slots 14-15, of different banks", .opcode = 0xFEFC, .fpscr = PAIR,
         .expect = {{14, fill(30)}, {15, fill(31)}}, .fpscr_after = PAIR},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// A multiple of 8, like the offsets the pair forms use with it (0x100, 0x1F8, 0x200), so pair
// accesses are aligned to their size.
constexpr uint32_t BASE = 0x8C020000;
constexpr uint32_t WORD0 = 0x11111111;
constexpr uint32_t WORD1 = 0x22222222;

struct LoadCase {
    const char* name;
    uint16_t opcode;  // address register R1
    uint32_t fpscr;
    // Absolute slots, not register numbers: FR5 is slot 5 with FR = 0 and slot 21 with FR = 1.
    // Slots left out must keep their filler.
    std::vector<std::pair<int, uint32_t>> expect;
    uint32_t r1_after;
};

// The words sit at BASE + 0x100; @Rm forms get R1 = BASE + 0x100, the R0 form R0 = 0x100, R1 = BASE.
TEST_F(FpuTransfer, LoadsInEveryMode)
{
    // The last hex digit selects the form: 8 is @R1, 9 is @R1+ and 6 is @(R0,R1). The second digit
    // is the destination field. 0xF519 under PAIR with FR = 0 loads field 5, XD2: slot 20 gets
    // WORD0, slot 21 gets WORD1, and R1 moves from BASE + 0x100 to BASE + 0x108.
    const LoadCase cases[] = {
        {"single @R1", 0xF518, STALE, {{5, WORD0}}, BASE + 0x100},
        {"single @R1+ adds 4", 0xF519, STALE, {{5, WORD0}}, BASE + 0x104},
        {"single @(R0,R1)", 0xF516, STALE, {{5, WORD0}}, BASE},
        {"single into bank 1 with FR = 1", 0xF518, STALE | FR, {{21, WORD0}}, BASE + 0x100},
        {"FMOV @R1,DR2 in bank 0: even slot from the lower address", 0xF418, PAIR, {{4, WORD0}, {5, WORD1}}, BASE + 0x100},
        {"FMOV @R1,DR2 in bank 1", 0xF418, PAIR | FR, {{20, WORD0}, {21, WORD1}}, BASE + 0x100},
        {"FMOV @R1,XD2, bank 0 current", 0xF518, PAIR, {{20, WORD0}, {21, WORD1}}, BASE + 0x100},
        {"FMOV @R1,XD2, bank 1 current", 0xF518, PAIR | FR, {{4, WORD0}, {5, WORD1}}, BASE + 0x100},
        {"FMOV @R1+,DR2 adds 8", 0xF419, PAIR, {{4, WORD0}, {5, WORD1}}, BASE + 0x108},
        {"FMOV @R1+,DR2 in bank 1", 0xF419, PAIR | FR, {{20, WORD0}, {21, WORD1}}, BASE + 0x108},
        {"FMOV @R1+,XD2, bank 0 current", 0xF519, PAIR, {{20, WORD0}, {21, WORD1}}, BASE + 0x108},
        {"FMOV @R1+,XD2, bank 1 current", 0xF519, PAIR | FR, {{4, WORD0}, {5, WORD1}}, BASE + 0x108},
        {"FMOV @(R0,R1),DR2", 0xF416, PAIR, {{4, WORD0}, {5, WORD1}}, BASE},
        {"FMOV @(R0,R1),DR2 in bank 1", 0xF416, PAIR | FR, {{20, WORD0}, {21, WORD1}}, BASE},
        {"FMOV @(R0,R1),XD2, bank 0 current", 0xF516, PAIR, {{20, WORD0}, {21, WORD1}}, BASE},
        {"FMOV @(R0,R1),XD2, bank 1 current", 0xF516, PAIR | FR | PR, {{4, WORD0}, {5, WORD1}}, BASE},
        {"PR = 1 keeps single loads @R1", 0xF518, PR, {{5, WORD0}}, BASE + 0x100},
        {"PR = 1 keeps single @R1+ adding 4", 0xF519, PR, {{5, WORD0}}, BASE + 0x104},
        {"PR = 1 keeps single @(R0,R1)", 0xF516, PR | FR, {{21, WORD0}}, BASE},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both words are written for single loads too, so that a load of the wrong width would
        // bring WORD1 into a slot where filler is expected.
        write32(BASE + 0x100, WORD0);
        write32(BASE + 0x104, WORD1);
        uint32_t expected[32];
        for (int slot = 0; slot < 32; slot++) {
            cpu.fp[slot] = expected[slot] = filler(slot);
        }
        for (const auto& [slot, value] : c.expect) {
            expected[slot] = value;
        }
        // Both setups lead to BASE + 0x100, but here the offset is in R0, so a load that ignored
        // R0 would read at BASE instead.
        const bool indexed = (c.opcode & 0xF) == 6;
        cpu.r[0] = indexed ? 0x100 : 0;
        cpu.r[1] = indexed ? BASE : BASE + 0x100;
        cpu.fpscr = c.fpscr;
        execute(c.opcode);
        for (int slot = 0; slot < 32; slot++) {
            EXPECT_EQ(cpu.fp[slot], expected[slot]) << "slot " << slot;
        }
        EXPECT_EQ(cpu.r[1], c.r1_after);
        // Moves raise no conditions, so FPSCR must come back bit for bit, including the STALE bits
        // in the rows that set them.
        EXPECT_EQ(cpu.fpscr, c.fpscr);
        EXPECT_EQ(cpu.pc, CODE + 2);
    }
}

struct StoreCase {
    const char* name;
    uint16_t opcode;  // address register R2
    uint32_t fpscr;
    // The address after any pre-decrement: from R2 = BASE + 0x200, @-R2 puts a single at BASE +
    // 0x1FC and a pair at BASE + 0x1F8.
    uint32_t address;  // where the first word lands
    std::vector<uint32_t> words;
    uint32_t r2_after;
};

// @Rn forms get R2 = BASE + 0x200, the R0 form R0 = 0x200, R2 = BASE.
TEST_F(FpuTransfer, StoresInEveryMode)
{
    // In stores the second hex digit is the address register and the third the source field. The
    // last digit A is @R2, B is @-R2 and 7 is @(R0,R2). 0xF23B under PAIR with FR = 0 has source
    // field 3, XD1: filler(18) goes to BASE + 0x1F8, filler(19) to BASE + 0x1FC, and R2 ends at
    // BASE + 0x1F8.
    const StoreCase cases[] = {
        {"single @R2", 0xF23A, STALE, BASE + 0x200, {filler(3)}, BASE + 0x200},
        {"single @-R2 subtracts 4 first", 0xF23B, STALE, BASE + 0x1FC, {filler(3)}, BASE + 0x1FC},
        {"single @(R0,R2) adds R0 to Rn", 0xF237, STALE, BASE + 0x200, {filler(3)}, BASE},
        {"FMOV DR1,@R2 in bank 0: even slot at the lower address", 0xF22A, PAIR, BASE + 0x200, {filler(2), filler(3)},
         BASE + 0x200},
        {"FMOV DR1,@R2 in bank 1", 0xF22A, PAIR | FR, BASE + 0x200, {filler(18), filler(19)}, BASE + 0x200},
        {"FMOV XD1,@R2, bank 0 current", 0xF23A, PAIR, BASE + 0x200, {filler(18), filler(19)}, BASE + 0x200},
        {"FMOV XD1,@R2, bank 1 current", 0xF23A, PAIR | FR, BASE + 0x200, {filler(2), filler(3)}, BASE + 0x200},
        {"FMOV DR1,@-R2 subtracts 8 first", 0xF22B, PAIR, BASE + 0x1F8, {filler(2), filler(3)}, BASE + 0x1F8},
        {"FMOV DR1,@-R2 in bank 1", 0xF22B, PAIR | FR, BASE + 0x1F8, {filler(18), filler(19)}, BASE + 0x1F8},
        {"FMOV XD1,@-R2, bank 0 current", 0xF23B, PAIR, BASE + 0x1F8, {filler(18), filler(19)}, BASE + 0x1F8},
        {"FMOV XD1,@-R2, bank 1 current", 0xF23B, PAIR | FR, BASE + 0x1F8, {filler(2), filler(3)}, BASE + 0x1F8},
        {"FMOV DR1,@(R0,R2)", 0xF227, PAIR, BASE + 0x200, {filler(2), filler(3)}, BASE},
        {"FMOV DR1,@(R0,R2) in bank 1", 0xF227, PAIR | FR, BASE + 0x200, {filler(18), filler(19)}, BASE},
        {"FMOV XD1,@(R0,R2), bank 0 current", 0xF237, PAIR | PR, BASE + 0x200, {filler(18), filler(19)}, BASE},
        {"FMOV XD1,@(R0,R2), bank 1 current", 0xF237, PAIR | FR, BASE + 0x200, {filler(2), filler(3)}, BASE},
        {"PR = 1 keeps single stores @R2", 0xF23A, PR, BASE + 0x200, {filler(3)}, BASE + 0x200},
        {"PR = 1 keeps single @-R2 subtracting 4", 0xF23B, PR, BASE + 0x1FC, {filler(3)}, BASE + 0x1FC},
        {"PR = 1 keeps single @(R0,R2)", 0xF237, PR, BASE + 0x200, {filler(3)}, BASE},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks eight words, BASE + 0x1F0 to BASE + 0x20C. The stores touch 0x1F8 to 0x204 at
        // most, so two marked words remain on either side to show a store that is too wide or
        // misplaced.
        for (uint32_t offset = 0x1F0; offset < 0x210; offset += 4) {
            write32(BASE + offset, 0xEEEEEEEE);
        }
        for (int slot = 0; slot < 32; slot++) {
            cpu.fp[slot] = filler(slot);
        }
        const bool indexed = (c.opcode & 0xF) == 7;
        cpu.r[0] = indexed ? 0x200 : 0;
        cpu.r[2] = indexed ? BASE : BASE + 0x200;
        cpu.fpscr = c.fpscr;
        execute(c.opcode);
        for (uint32_t offset = 0x1F0; offset < 0x210; offset += 4) {
            const uint32_t address = BASE + offset;
            uint32_t expected = 0xEEEEEEEE;
            // For a pair at BASE + 0x1F8, words[0] is expected at 0x1F8 and words[1] at 0x1FC; the
            // other six words must still hold the marker.
            for (size_t i = 0; i < c.words.size(); i++) {
                if (address == c.address + 4 * i) {
                    expected = c.words[i];
                }
            }
            EXPECT_EQ(read32(address), expected) << std::hex << "address 0x" << address;
        }
        EXPECT_EQ(cpu.r[2], c.r2_after);
        EXPECT_EQ(cpu.fpscr, c.fpscr);
        EXPECT_EQ(cpu.pc, CODE + 2);
    }
}

TEST_F(FpuTransfer, PairLoadThenPredecrementStoreKeepsTheDoubleHighWordFirst)
{
    // These are the halves of 1.0 as a double. They differ, so a load or store that swapped them
    // would be seen.
    write32(BASE, 0x3FF00000);
    write32(BASE + 4, 0x00000000);
    cpu.r[1] = BASE;
    cpu.r[3] = BASE + 0x40;
    cpu.fpscr = SZ;
    execute(0xF218);  // FMOV @R1,DR2
    EXPECT_EQ(cpu.fp[2], 0x3FF00000u);
    EXPECT_EQ(cpu.fp[3], 0u);
    execute(0xF32B);  // FMOV DR2,@-R3
    EXPECT_EQ(cpu.r[3], BASE + 0x38);
    EXPECT_EQ(read32(BASE + 0x38), 0x3FF00000u);
    EXPECT_EQ(read32(BASE + 0x3C), 0u);
}

// How programs fill XMTRX without switching banks: eight FMOV @R1+,XDn under SZ = 1, then FTRV.
// The matrix must land in bank 1 and leave the vector in bank 0 alone.
TEST_F(FpuTransfer, MatrixLoadedThroughXdPairsFeedsFtrv)
{
    // Column-major: XF(i + 4j) is row i, column j.
    const float matrix[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 10, 20, 30, 1};
    const float point[4] = {1, 2, 3, 1};
    for (int i = 0; i < 16; i++) {
        write32(BASE + 4 * i, bits_of(matrix[i]));
    }
    // The vector directly follows the 64 bytes of the matrix, so R1 runs on from one to the other
    // without being set again.
    for (int i = 0; i < 4; i++) {
        write32(BASE + 0x40 + 4 * i, bits_of(point[i]));
    }
    // The second FSCHG has to come before the vector loads: with SZ still 1, 0xF019 would load a
    // pair and 0xF119 would write XD0, over the matrix.
    const std::vector<uint16_t> code = {
        0xF3FD,                                                          // FSCHG
        0xF119, 0xF319, 0xF519, 0xF719, 0xF919, 0xFB19, 0xFD19, 0xFF19,  // FMOV @R1+,XD0 ... XD14
        0xF3FD,                                                          // FSCHG
        0xF019, 0xF119, 0xF219, 0xF319,                                  // FMOV.S @R1+,FR0 ... FR3
        0xF1FD,                                                          // FTRV XMTRX,FV0
    };
    put_code(CODE, code);
    const uint32_t end = CODE + 2 * static_cast<uint32_t>(code.size());
    cpu.r[1] = BASE;
    cpu.fpscr = 0;
    cpu.pc = CODE;
    ASSERT_TRUE(interpret_until(end, 100)) << std::hex << "stopped at 0x" << cpu.pc;
    // Eight pairs and four singles advance R1 by 8 * 8 + 4 * 4 = 80 = 0x50.
    EXPECT_EQ(cpu.r[1], BASE + 0x50);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(cpu.fp[16 + i], bits_of(matrix[i])) << "XF" << i;
    }
    // Row 0 is -1 * 2 + 10 = 8, row 1 is 1 + 20 = 21, row 2 is 2 * 3 + 30 = 36 and row 3 is 1.
    // Single precision holds these exactly, so the bits can be compared.
    const float transformed[4] = {8, 21, 36, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cpu.fp[i], bits_of(transformed[i])) << "FR" << i;
    }
    // This test does not fill these slots itself; the check relies on the fixture starting them
    // with their filler.
    for (int slot = 4; slot < 16; slot++) {
        EXPECT_EQ(cpu.fp[slot], filler(slot)) << "slot " << slot;
    }
    EXPECT_TRUE(logged().empty());
}

// FLDS and FSTS copy bits without treating them as numbers, so NaN patterns pass unchanged and
// FPSCR stays as it was.
TEST_F(FpuTransfer, FpulMovesCopyPatterns)
{
    check({.name = "FLDS FR3,FPUL", .opcode = 0xF31D, .fpscr = STALE, .slots = {{3, 0x3F800000}},
           .fpul_after = 0x3F800000, .fpscr_after = STALE});
    check({.name = "FLDS reads the current bank", .opcode = 0xF31D, .fpscr = FR, .slots = {{19, 0x7FC00001}},
           .fpul_after = 0x7FC00001, .fpscr_after = FR});
    check({.name = "FSTS FPUL,FR6 copies a NaN pattern as it is", .opcode = 0xF60D, .fpscr = STALE,
           .expect = {{6, 0xFFFFFFFF}}, .fpul = 0xFFFFFFFF, .fpscr_after = STALE});
}

TEST_F(FpuTransfer, BankAndSizeToggles)
{
    check({.name = "FRCHG flips FR and moves no data", .opcode = 0xFBFD, .fpscr = STALE, .fpscr_after = STALE | FR});
    check({.name = "FSCHG flips SZ whatever PR says", .opcode = 0xF3FD, .fpscr = SZ | PR, .fpscr_after = PR});

    // Slots 0 and 16 are FR0 of bank 0 and of bank 1; the two marks show which one FSTS overwrites
    // after the flip.
    cpu.fp[0] = 0x11111111;
    cpu.fp[16] = 0x22222222;
    cpu.fpscr = 0;
    execute(0xFBFD);
    EXPECT_EQ(cpu.fpscr, FR);
    execute(0xF00D);  // FSTS FPUL,FR0 now writes slot 16
    // Compared with FPUL itself, since this test gives FPUL no value of its own.
    EXPECT_EQ(cpu.fp[16], cpu.fpul);
    EXPECT_EQ(cpu.fp[0], 0x11111111u);
    execute(0xFBFD);
    EXPECT_EQ(cpu.fpscr, 0u);
    execute(0xF3FD);
    execute(0xF3FD);
    EXPECT_EQ(cpu.fpscr, 0u);
}

}  // namespace

}  // namespace talvo
