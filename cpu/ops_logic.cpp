// Logic, test-and-set, shifts and rotates.
#include "cpu/cpu_context.h"
#include "cpu/ops.h"
#include "memory/memory_access.h"

namespace talvo {

namespace {

// Carries out the logic, shift and rotate opcodes on the shared cpu state, with the byte forms
// reaching memory at GBR + R0 or at Rn. rn and rm decode a register field and return a reference
// into cpu.r, so handlers update the guest register in place, and both name the same one when the
// fields are equal. Every handler ends in next(), which moves pc past its two-byte opcode. Where T
// receives a bit that is shifted out, it is taken before the register changes.
uint32_t& rn(uint32_t op) { return cpu.r[field_n(op)]; }
uint32_t& rm(uint32_t op) { return cpu.r[field_m(op)]; }
void next() { cpu.pc += 2; }

}  // namespace

void op_and(uint32_t op) { rn(op) &= rm(op); next(); }
void op_or(uint32_t op) { rn(op) |= rm(op); next(); }
void op_xor(uint32_t op) { rn(op) ^= rm(op); next(); }
void op_tst(uint32_t op) { set_t((rn(op) & rm(op)) == 0); next(); }
void op_not(uint32_t op) { rn(op) = ~rm(op); next(); }
void op_and_imm(uint32_t op) { cpu.r[0] &= field_imm8(op); next(); }
void op_or_imm(uint32_t op) { cpu.r[0] |= field_imm8(op); next(); }
void op_xor_imm(uint32_t op) { cpu.r[0] ^= field_imm8(op); next(); }
void op_tst_imm(uint32_t op) { set_t((cpu.r[0] & field_imm8(op)) == 0); next(); }

void op_and_b(uint32_t op)
{
    const uint32_t address = cpu.gbr + cpu.r[0];
    // R0 serves as the index here and is left unchanged; only the memory byte and pc change.
    write8(address, read8(address) & field_imm8(op));
    next();
}
void op_or_b(uint32_t op)
{
    const uint32_t address = cpu.gbr + cpu.r[0];
    write8(address, read8(address) | field_imm8(op));
    next();
}
void op_xor_b(uint32_t op)
{
    const uint32_t address = cpu.gbr + cpu.r[0];
    write8(address, read8(address) ^ field_imm8(op));
    next();
}
void op_tst_b(uint32_t op)
{
    set_t((read8(cpu.gbr + cpu.r[0]) & field_imm8(op)) == 0);
    next();
}

// An ordinary read then an ordinary write: there is only one guest thread.
void op_tas_b(uint32_t op)
{
    const uint32_t address = rn(op);
    const uint32_t value = read8(address);
    // T reflects the byte as it was read, not as it is written back. A byte of 0x00 gives T = 1
    // and becomes 0x80; a second TAS.B on it then gives T = 0.
    set_t(value == 0);
    write8(address, value | 0x80);
    next();
}

void op_shll(uint32_t op)
{
    set_t(rn(op) >> 31);
    rn(op) <<= 1;
    next();
}
void op_shlr(uint32_t op)
{
    set_t(rn(op) & 1);
    rn(op) >>= 1;
    next();
}
void op_shar(uint32_t op)
{
    set_t(rn(op) & 1);
    // The register is unsigned, so >> brings in a zero and the old bit 31 has to be ORed back to
    // keep the sign: 0x80000002 becomes 0xC0000001.
    rn(op) = (rn(op) >> 1) | (rn(op) & 0x80000000);
    next();
}
void op_shll2(uint32_t op) { rn(op) <<= 2; next(); }
void op_shll8(uint32_t op) { rn(op) <<= 8; next(); }
void op_shll16(uint32_t op) { rn(op) <<= 16; next(); }
void op_shlr2(uint32_t op) { rn(op) >>= 2; next(); }
void op_shlr8(uint32_t op) { rn(op) >>= 8; next(); }
void op_shlr16(uint32_t op) { rn(op) >>= 16; next(); }

void op_rotl(uint32_t op)
{
    const uint32_t top = rn(op) >> 31;
    set_t(top);
    rn(op) = (rn(op) << 1) | top;
    next();
}
void op_rotr(uint32_t op)
{
    const uint32_t bottom = rn(op) & 1;
    set_t(bottom);
    rn(op) = (rn(op) >> 1) | (bottom << 31);
    next();
}
void op_rotcl(uint32_t op)
{
    // T is both input and output, so the old value must be saved before set_t replaces it. With T
    // = 1 and Rn = 0x80000000 the result is Rn = 1, T = 1.
    const uint32_t old_t = t_bit();
    set_t(rn(op) >> 31);
    rn(op) = (rn(op) << 1) | old_t;
    next();
}
void op_rotcr(uint32_t op)
{
    const uint32_t old_t = t_bit();
    set_t(rn(op) & 1);
    rn(op) = (rn(op) >> 1) | (old_t << 31);
    next();
}

void op_shad(uint32_t op)
{
    const uint32_t shift = rm(op);
    const int32_t value = static_cast<int32_t>(rn(op));
    if ((shift & 0x80000000) == 0) {
        rn(op) = rn(op) << (shift & 31);
    } else if ((shift & 31) == 0) {
        // A negative count with five zero low bits, such as 0xFFFFFFE0, means a shift by 32, which
        // C++ does not define for a 32-bit value, so the sign fill is written directly.
        rn(op) = value < 0 ? 0xFFFFFFFF : 0;
    } else {
        // The distance is the negated count: for -4 (0xFFFFFFFC), ~shift & 31 is 3, plus 1 gives
        // 4. The signed value makes the shift copy the sign.
        rn(op) = static_cast<uint32_t>(value >> ((~shift & 31) + 1));
    }
    next();
}

void op_shld(uint32_t op)
{
    const uint32_t shift = rm(op);
    if ((shift & 0x80000000) == 0) {
        rn(op) = rn(op) << (shift & 31);
    } else if ((shift & 31) == 0) {
        rn(op) = 0;
    } else {
        // Same distance as in op_shad, but the unsigned operand fills with zeros.
        rn(op) = rn(op) >> ((~shift & 31) + 1);
    }
    next();
}

}  // namespace talvo
