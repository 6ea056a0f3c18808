#include "translator/division_run.h"

#include "cpu/cpu_context.h"

namespace talvo {

namespace {

struct DivisionState {
    bool q;
    bool m;
    bool t;
};

DivisionState read_state()
{
    return {(cpu.sr & SR_Q) != 0, (cpu.sr & SR_M) != 0, (cpu.sr & SR_T) != 0};
}

void write_state(const DivisionState& s)
{
    cpu.sr = (cpu.sr & ~(SR_Q | SR_T)) | (s.q ? SR_Q : 0) | (s.t ? SR_T : 0);
}

// The instructions one at a time, with the routines' order of reads and writes (DIV1 reads the
// divisor before Rn changes, so that DIV1 Rn,Rn divides by Rn's old value).
void run_stepwise(const DivisionRun& run, DivisionState& s)
{
    for (int i = 0; i < run.length; i++) {
        if ((run.rotcl_at >> i) & 1) {
            uint32_t& rx = cpu.r[run.x];
            const bool out = (rx >> 31) != 0;
            rx = (rx << 1) | (s.t ? 1 : 0);
            s.t = out;
            continue;
        }
        uint32_t& rn = cpu.r[run.n];
        const uint32_t divisor = cpu.r[run.m];
        bool q = (rn >> 31) != 0;
        const uint32_t before = (rn << 1) | (s.t ? 1 : 0);
        bool carry;
        if (s.q == s.m) {
            rn = before - divisor;
            carry = rn > before;
        } else {
            rn = before + divisor;
            carry = rn < before;
        }
        q = q ^ carry ^ s.m;
        s.q = q;
        s.t = q == s.m;
    }
}

// The odd S and the remainder dividend - divisor * S within [-range, range), range = |divisor|.
// Wide is int64_t where the dividend is small enough, else __int128.
template <typename Wide>
void odd_quotient(Wide dividend, int64_t divisor, int64_t range, int64_t* digits, int64_t* remainder)
{
    const Wide twice = 2 * static_cast<Wide>(range);
    Wide half = dividend / twice;
    if (dividend % twice < 0) {
        half -= 1;  // floor, not truncation
    }
    const Wide odd = (2 * half + 1) * (divisor < 0 ? -1 : 1);
    *digits = static_cast<int64_t>(odd);
    *remainder = static_cast<int64_t>(dividend - static_cast<Wide>(divisor) * odd);
}

// Q:Rn is a 33-bit two's complement partial remainder P and M the sign of the divisor D (Rm
// sign-extended by M to 33 bits). Each pair shifts the next dividend bit (Rx's top bit) into P and
// subtracts D where P and D have the same sign, else adds it: non-restoring division, whose
// quotient digits s_i = +1 or -1 give T (the digit after) and the bits rotated into Rx. From a P
// within [-|D|, |D|), P stays there, and after k pairs
//     P_k = 2^k P_0 + (Rx's top k bits) - D * S,   S = sum of s_i 2^(k-i), odd,
// so S is the one odd number that brings P_k into [-|D|, |D|). Anything else (D = 0, P_0 out of
// that range) is left to the steps. Returns false then.
bool run_pairs_at_once(const DivisionRun& run, DivisionState& s)
{
    const int pairs = run.length / 2;
    const uint32_t x = cpu.r[run.x];
    const int64_t divisor = static_cast<int64_t>(cpu.r[run.m]) - (s.m ? (int64_t{1} << 32) : 0);
    const int64_t remainder = static_cast<int64_t>(cpu.r[run.n]) - (s.q ? (int64_t{1} << 32) : 0);
    if (divisor == 0) {
        return false;
    }
    const int64_t range = divisor < 0 ? -divisor : divisor;
    if (remainder < -range || remainder >= range) {
        return false;
    }
    const int k = pairs;
    const int64_t top_bits = x >> (32 - k);
    int64_t digits = 0;
    int64_t final_remainder = 0;
    // 2^k P_0 stays well within 64 bits while |P_0| < 2^(61 - k): always for k <= 29, and for the
    // small high words a 32-bit division starts from.
    const int64_t small = int64_t{1} << (61 - k);
    if (remainder >= -small && remainder < small) {
        odd_quotient<int64_t>(remainder * (int64_t{1} << k) + top_bits, divisor, range, &digits, &final_remainder);
    } else {
        odd_quotient<__int128>(static_cast<__int128>(remainder) * (int64_t{1} << k) + top_bits, divisor, range, &digits,
                               &final_remainder);
    }
    // Digit i as a bit: 1 for +1. The first is known from the start (Q == M).
    const int64_t bits = (digits + ((int64_t{1} << k) - 1)) / 2;
    const bool first_digit = s.q == s.m;
    if (bits < 0 || bits >> k != 0 || ((bits >> (k - 1)) & 1) != (first_digit ? 1 : 0)) {
        return false;  // cannot happen within the range; the steps stay the authority
    }
    const uint64_t low_bits = static_cast<uint64_t>(bits) & ((uint64_t{1} << (k - 1)) - 1);
    const uint64_t rotated = (static_cast<uint64_t>(x) << k) | (static_cast<uint64_t>(s.t ? 1 : 0) << (k - 1)) | low_bits;
    cpu.r[run.x] = static_cast<uint32_t>(rotated);
    cpu.r[run.n] = static_cast<uint32_t>(static_cast<uint64_t>(final_remainder));
    s.q = final_remainder < 0;
    s.t = s.q == s.m;
    return true;
}

}  // namespace

bool is_division_pairs(const DivisionRun& run)
{
    if (run.length < 2 || run.length % 2 != 0 || run.length > DivisionRun::MAX_LENGTH) {
        return false;
    }
    const uint64_t rotcl_first = 0x5555555555555555ull >> (DivisionRun::MAX_LENGTH - run.length);
    return run.rotcl_at == rotcl_first && run.x != run.m && run.x != run.n && run.m != run.n;
}

DivisionRun DivisionRun::unpack(uint32_t registers, uint64_t rotcl_at)
{
    DivisionRun run;
    run.x = registers & 15;
    run.m = (registers >> 4) & 15;
    run.n = (registers >> 8) & 15;
    run.length = static_cast<uint8_t>(registers >> 16);
    run.rotcl_at = rotcl_at;
    return run;
}

void run_division(const DivisionRun& run)
{
    DivisionState s = read_state();
    if (!(is_division_pairs(run) && run_pairs_at_once(run, s))) {
        run_stepwise(run, s);
    }
    write_state(s);
}

void run_division_packed(uint32_t registers, uint64_t rotcl_at) { run_division(DivisionRun::unpack(registers, rotcl_at)); }

}  // namespace talvo
