#pragma once
// What the x86-64 compiler knows of the machine at one point of the code it emits: where T is,
// which cached guest registers their host registers hold and which of those CpuContext lags
// behind, how far the guest pc in CpuContext lags behind the instruction, whether a routine may
// have set the stop flag, and which stored value a load may take from a register.
//
// It is one value. Where code splits (a cold path, a routine taken on one side, a conditional
// branch, an exit) the compiler forks it; where two ways meet again it joins them. A join only
// ever drops facts that one way lacks and that need no code to drop; two ways that would need code
// to agree (T in EBP on one and not on the other, a register CpuContext lags behind on one side
// and that the other takes from CpuContext, a different pc) are a fault of the emitter, caught
// where checks are built in.
#include <array>
#include <cstddef>
#include <cstdint>

namespace talvo {

// Where T is: EBP, SR's T bit, or both.
struct X64TState {
    bool in_ebp;      // EBP holds T
    bool sr_current;  // SR's T bit holds T
    bool operator==(const X64TState&) const = default;
};

// A store whose value a following load of the same long word may take from a cached register.
struct X64StoredValue {
    int guest = -1;      // the cached guest register that holds it, or -1: none known
    int32_t offset = 0;  // where, from the entry value of the root checked at the block's entry
    bool operator==(const X64StoredValue&) const = default;
};

struct X64CodeState {
    static constexpr int CACHE_SLOTS = 6;

    X64TState t{true, false};
    // Where the code ends while CF = T, so that a CF = T right after needs no instruction.
    size_t t_in_cf_at = SIZE_MAX;
    // Where the code ends while the flags' condition t_condition (an x86 condition code) is T, as
    // a compare left them, so that a branch on T right after tests the flags themselves.
    size_t t_in_flags_at = SIZE_MAX;
    uint8_t t_condition = 0;
    // Per cache slot: the host register holds the guest register's value (not yet, for one the
    // block writes before it reads it and so did not load)...
    std::array<bool, CACHE_SLOTS> valid{};
    // ...and CpuContext's field does not: it must be stored before anything reads the field.
    std::array<bool, CACHE_SLOTS> dirty{};
    // How far the guest pc in CpuContext is behind the instruction being translated.
    int32_t pc_lag = 0;
    // How far the guest pc in CpuContext is ahead of the block's start.
    uint32_t advance = 0;
    // Whether a routine may have run since the stop flag was last known clear: only a routine sets
    // it, and every block is entered with it clear.
    bool routine_may_have_run = false;
    X64StoredValue stored;
    // Where Q is: in SR (Q_IN_SR), or, after an inline DIV1, not written there yet: then Q ^ M is
    // the inverse of T (Q_FROM_T, T in EBP; what DIV1 leaves) or of bit 0 of guest register k
    // (k, 0 to 15; what ROTCL Rk leaves after DIV1, T rotated into it). SR's M is current.
    static constexpr int8_t Q_IN_SR = -1;
    static constexpr int8_t Q_FROM_T = 16;
    int8_t q = Q_IN_SR;
    // Q and M in SR are both 0, as DIV0U left them and nothing has written SR since.
    bool q_m_clear = false;
    // Where the code ends while CF = Q ^ M, Q_FROM_T, so that the next DIV1 needs no test.
    size_t q_in_cf_at = SIZE_MAX;
    // Where the code ends while DL = Q ^ M (0 or 1), kept there by ROTCL for the DIV1 after it.
    size_t q_in_dl_at = SIZE_MAX;
    // Where the code ends while a DIV1 of these registers left, for one of the same right after,
    // RDX = its 33-bit result << 31 (its sign Q ^ M, in SF too), RDI = D << 31, RCX = (1 - D) << 31
    // and ESI = 31 (x64/integer.cpp).
    size_t division_chain_at = SIZE_MAX;
    uint8_t chain_m = 0;
    uint8_t chain_n = 0;
    // Where the code ends while EAX holds MACL, and EDX MACH, as a multiplication left them.
    size_t macl_in_eax_at = SIZE_MAX;
    size_t mach_in_edx_at = SIZE_MAX;

    // A copy to come back to: the state where the code splits.
    X64CodeState fork() const { return *this; }
    // Forgets what the flags and scratch registers hold (the facts kept by where the code ends):
    // where a jump lands, that is not known.
    void forget_positions()
    {
        t_in_cf_at = SIZE_MAX;
        t_in_flags_at = SIZE_MAX;
        q_in_cf_at = SIZE_MAX;
        q_in_dl_at = SIZE_MAX;
        division_chain_at = SIZE_MAX;
        macl_in_eax_at = SIZE_MAX;
        mach_in_edx_at = SIZE_MAX;
    }
    // The state where this way and `other` meet. Returns false when they cannot meet without
    // code that brings one to the other.
    bool join(const X64CodeState& other);
    // Whether code reached in this state may go on as code that expects `expected`: every fact
    // `expected` relies on holds here.
    bool serves(const X64CodeState& expected) const;
    // Whether CpuContext holds slot s's guest value.
    bool field_current(int s) const { return !(valid[s] && dirty[s]); }
};

// Stops the process with an internal error when a join or a resume finds two states that do
// not agree. Checked in debug builds and in the sanitizer build that the tests run.
void check_code_state(bool agrees, const char* where);

}  // namespace talvo
