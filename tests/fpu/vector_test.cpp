// FIPR and FTRV: the inner product with its truncations and special elements, and the matrix
// transform with its scratch vector, accumulated conditions and single report.
#include <gtest/gtest.h>

#include "fpu/fpu_machine.h"

namespace talvo {

namespace {

using namespace fpscr;

// Checks the two vector instructions by giving tables of cases to the fixture's check. A case
// lists the slots to preset, the slots that must change, the conditions raised and whether an
// enabled condition is reported. Small helpers turn vectors and matrices into slot lists, so the
// tables can be written in mathematical order. FIPR puts its sum in the last element of its first
// operand, while FTRV replaces a whole vector, or leaves the results unwritten when a report is
// made.
constexpr uint16_t FIPR_FV1_FV2 = 0xF9ED;  // n = 2 (bits 11-10), m = 1 (bits 9-8)
constexpr uint32_t ONE = 0x3F800000;
constexpr uint32_t PLUS_INF = 0x7F800000;
// A NaN is quiet here when bit 22 is clear and signalling when it is set, the reverse of the
// common convention: the cases use 0x7F800001 as quiet and 0x7FC00000 as signalling.
constexpr uint32_t DEFAULT_QNAN = 0x7FBFFFFF;

// FV1 is slots 4-7, FV2 slots 8-11; the result goes to slot 11.
std::vector<std::pair<int, uint32_t>> vectors(const uint32_t (&x)[4], const uint32_t (&y)[4])
{
    std::vector<std::pair<int, uint32_t>> slots;
    for (int i = 0; i < 4; i++) {
        slots.emplace_back(4 + i, x[i]);
        slots.emplace_back(8 + i, y[i]);
    }
    return slots;
}

class FpuVector : public FpuMachine {};

TEST_F(FpuVector, InnerProduct)
{
    const uint32_t ones[4] = {ONE, ONE, ONE, ONE};
    const uint32_t zeros[4] = {0, 0, 0, 0};
    // In the tie case 0x33800000 is 2^-24, half a unit in the last place of 1.0: rounding to even
    // would give 0x3F800000, and the kept low bit lifts it to 0x3F800001. In the overflow cases
    // 0x71800000 is 2^100, whose square 2^200 is out of range; round to zero stops at the largest
    // finite value, 0x7F7FFFFF. With DN = 1, slots 5 and 10 become zeros that keep their sign, and
    // 1 + 0 + 0 + 1 leaves 2.
    const FpuCase cases[] = {
        {.name = "(1,2,3,4).(1,1,1,1) = 10, always inexact", .opcode = FIPR_FV1_FV2, .fpscr = 0x0003F000,
         .slots = vectors({ONE, bits_of(2.0f), bits_of(3.0f), bits_of(4.0f)}, ones), .expect = {{11, 0x41200000}},
         .conditions = I},
        {.name = "FIPR FV0,FV0 squares one vector into slot 3", .opcode = 0xF0ED,
         .slots = {{0, bits_of(3.0f)}, {1, bits_of(4.0f)}, {2, 0}, {3, 0}}, .expect = {{3, bits_of(25.0f)}},
         .conditions = I},
        {.name = "the kept low bit of each product breaks a tie upward", .opcode = FIPR_FV1_FV2,
         .slots = vectors({ONE, ONE, 0, 0}, {ONE, 0x33800000, 0, 0}), .expect = {{11, 0x3F800001}}, .conditions = I},
        {.name = "zero vectors give +0 with I and U", .opcode = FIPR_FV1_FV2, .slots = vectors(zeros, zeros),
         .expect = {{11, 0}}, .conditions = I | U},
        {.name = "(+inf, 0) is invalid", .opcode = FIPR_FV1_FV2, .slots = vectors({PLUS_INF, ONE, ONE, ONE}, {0, ONE, ONE, ONE}),
         .expect = {{11, DEFAULT_QNAN}}, .conditions = V},
        {.name = "signalling NaN anywhere is invalid", .opcode = FIPR_FV1_FV2,
         .slots = vectors(ones, {ONE, ONE, ONE, 0x7FC00000}), .expect = {{11, DEFAULT_QNAN}}, .conditions = V},
        {.name = "V enabled: report, result slot unchanged", .opcode = FIPR_FV1_FV2, .fpscr = ENABLE_V,
         .slots = vectors(ones, {ONE, ONE, ONE, 0x7FC00000}), .conditions = V, .report = true},
        {.name = "quiet NaN gives the default NaN", .opcode = FIPR_FV1_FV2, .slots = vectors(ones, {ONE, 0x7F800001, ONE, ONE}),
         .expect = {{11, DEFAULT_QNAN}}},
        {.name = "infinite products of one sign", .opcode = FIPR_FV1_FV2,
         .slots = vectors({PLUS_INF, 0xFF800000, ONE, ONE}, {bits_of(2.0f), bits_of(-1.0f), ONE, ONE}),
         .expect = {{11, PLUS_INF}}},
        {.name = "infinite products of both signs are invalid", .opcode = FIPR_FV1_FV2,
         .slots = vectors({PLUS_INF, 0xFF800000, ONE, ONE}, {bits_of(2.0f), ONE, ONE, ONE}),
         .expect = {{11, DEFAULT_QNAN}}, .conditions = V},
        {.name = "overflow to infinity", .opcode = FIPR_FV1_FV2,
         .slots = vectors({0x71800000, 0, 0, 0}, {0x71800000, 0, 0, 0}), .expect = {{11, PLUS_INF}}, .conditions = I | O},
        {.name = "overflow under round to zero", .opcode = FIPR_FV1_FV2, .fpscr = RTZ,
         .slots = vectors({0x71800000, 0, 0, 0}, {0x71800000, 0, 0, 0}), .expect = {{11, 0x7F7FFFFF}},
         .conditions = I | O},
        {.name = "DN = 1 flushes denormal elements in their registers", .opcode = FIPR_FV1_FV2, .fpscr = DN,
         .slots = vectors({ONE, 0x80000001, ONE, ONE}, {ONE, ONE, 0x00000005, ONE}),
         .expect = {{5, 0x80000000}, {10, 0}, {11, bits_of(2.0f)}}, .conditions = I},
        {.name = "I enabled: every inner product is reported", .opcode = FIPR_FV1_FV2, .fpscr = ENABLE_I,
         .slots = vectors(ones, ones), .conditions = I, .report = true},
        {.name = "PR = 1 changes nothing", .opcode = FIPR_FV1_FV2, .fpscr = PR, .slots = vectors(ones, ones),
         .expect = {{11, bits_of(4.0f)}}, .conditions = I},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

// XMTRX element (row i, column j) is XF(i + 4j); with FR = 0 that is slot 16 + i + 4j.
std::vector<std::pair<int, uint32_t>> matrix(const float (&m)[4][4], int bank_base = 16)
{
    std::vector<std::pair<int, uint32_t>> slots;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            // Turns row order into the column-major slot order: m[1][2] goes to slot 16 + 1 + 8 =
            // 25. A bank_base of 0 serves cases with FR = 1, where XMTRX is bank 0.
            slots.emplace_back(bank_base + i + 4 * j, bits_of(m[i][j]));
        }
    }
    return slots;
}

// Takes the list by value, so the caller's list is not altered. Additions go to the end because
// they may repeat a slot: {16 + 1, PLUS_INF} must be applied after the matrix entry for row 1,
// column 0, to replace it.
std::vector<std::pair<int, uint32_t>> with(std::vector<std::pair<int, uint32_t>> slots,
                                           std::initializer_list<std::pair<int, uint32_t>> more)
{
    slots.insert(slots.end(), more.begin(), more.end());
    return slots;
}

constexpr float IDENTITY[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
// With the vector (1, 1, 2, 3) the rows give 1 + 2 + 6 + 12 = 21, 5 + 6 + 14 + 24 = 49, 1 + 3 = 4
// and 2 - 3 = -1.
constexpr float SAMPLE[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 1, 0, 1}, {2, 0, 0, -1}};

TEST_F(FpuVector, Transform)
{
    const auto v = [](int base, float a, float b, float c, float d) {
        return std::vector<std::pair<int, uint32_t>>{
            {base, bits_of(a)}, {base + 1, bits_of(b)}, {base + 2, bits_of(c)}, {base + 3, bits_of(d)}};
    };
    // The conditions of a case are the union over its four rows. With +inf in row 1, column 0 and
    // the vector (0, 1, 1, 1), row 1 is inf * 0 and raises V, while the other rows give 9, 2 and
    // -1 and raise I. ENABLE_Z does not cover V, so all four results are stored; ENABLE_V turns
    // the same input into a report and FV2 keeps its old values. In the last case the denormal in
    // slot 1 is flushed although no result is stored.
    const FpuCase cases[] = {
        {.name = "identity leaves FV0, FV3 is scratch and comes back", .opcode = 0xF1FD,
         .slots = with(matrix(IDENTITY), {{0, bits_of(1.5f)}, {1, bits_of(-2.0f)}, {2, bits_of(3.25f)}, {3, bits_of(7.0f)}}),
         .conditions = I},
        {.name = "a sample matrix on FV0", .opcode = 0xF1FD,
         .slots = with(matrix(SAMPLE), {{0, bits_of(1.0f)}, {1, bits_of(1.0f)}, {2, bits_of(2.0f)}, {3, bits_of(3.0f)}}),
         .expect = v(0, 21, 49, 4, -1), .conditions = I},
        {.name = "FV3 uses FV0 as scratch", .opcode = 0xFDFD,
         .slots = with(matrix(SAMPLE), {{12, bits_of(1.0f)}, {13, bits_of(1.0f)}, {14, bits_of(2.0f)}, {15, bits_of(3.0f)}}),
         .expect = v(12, 21, 49, 4, -1), .conditions = I},
        {.name = "FV1 with FR = 1: XMTRX is bank 0, FV1 is slots 20-23", .opcode = 0xF5FD, .fpscr = FR,
         .slots = with(matrix(SAMPLE, 0), {{20, bits_of(1.0f)}, {21, bits_of(1.0f)}, {22, bits_of(2.0f)}, {23, bits_of(3.0f)}}),
         .expect = v(20, 21, 49, 4, -1), .conditions = I},
        {.name = "an invalid row stores the default NaN without a report", .opcode = 0xF9FD, .fpscr = ENABLE_Z,
         .slots = with(matrix(SAMPLE), {{16 + 1, PLUS_INF}, {8, 0}, {9, bits_of(1.0f)}, {10, bits_of(1.0f)}, {11, bits_of(1.0f)}}),
         .expect = {{8, bits_of(9.0f)}, {9, DEFAULT_QNAN}, {10, bits_of(2.0f)}, {11, bits_of(-1.0f)}},
         .conditions = I | V},
        {.name = "V enabled: one report, FV2 unchanged, conditions kept", .opcode = 0xF9FD, .fpscr = ENABLE_V,
         .slots = with(matrix(SAMPLE), {{16 + 1, PLUS_INF}, {8, 0}, {9, bits_of(1.0f)}, {10, bits_of(1.0f)}, {11, bits_of(1.0f)}}),
         .conditions = I | V, .report = true},
        {.name = "I enabled reports every transform", .opcode = 0xF1FD, .fpscr = ENABLE_I | 0x0003F000,
         .slots = with(matrix(IDENTITY), {{0, bits_of(1.0f)}, {1, bits_of(2.0f)}, {2, bits_of(3.0f)}, {3, bits_of(4.0f)}}),
         .conditions = I, .report = true},
        // Rows whose sum is zero raise U too: the inner product always sets I before the result check.
        {.name = "zero rewrites in FVn persist through the report", .opcode = 0xF1FD, .fpscr = ENABLE_I | DN,
         .slots = with(matrix(IDENTITY), {{0, bits_of(1.0f)}, {1, 0x80000007}, {2, 0}, {3, 0}}),
         .expect = {{1, 0x80000000}}, .conditions = I | U, .report = true},
    };
    for (const FpuCase& c : cases) {
        check(c);
    }
}

}  // namespace

}  // namespace talvo
