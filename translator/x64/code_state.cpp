// Joining and comparing the x86-64 compiler's states.
#include "translator/x64/code_state.h"

#include <cstdio>
#include <cstdlib>

namespace talvo {

bool X64CodeState::join(const X64CodeState& other)
{
    X64CodeState met = *this;
    met.t = {t.in_ebp && other.t.in_ebp, t.sr_current && other.t.sr_current};
    met.forget_positions();  // a jump lands here: where CF was set is not this point
    for (int s = 0; s < CACHE_SLOTS; s++) {
        met.valid[s] = valid[s] && other.valid[s];
        met.dirty[s] = met.valid[s] && (dirty[s] || other.dirty[s]);
    }
    met.routine_may_have_run = routine_may_have_run || other.routine_may_have_run;
    met.q_m_clear = q_m_clear && other.q_m_clear;
    met.stored = stored == other.stored ? stored : X64StoredValue{};
    const bool agree = serves(met) && other.serves(met);
    *this = met;
    return agree;
}

bool X64CodeState::serves(const X64CodeState& expected) const
{
    if (pc_lag != expected.pc_lag || advance != expected.advance) {
        return false;
    }
    if ((expected.t.in_ebp && !t.in_ebp) || (expected.t.sr_current && !t.sr_current) ||
        (!expected.t.in_ebp && !expected.t.sr_current)) {
        return false;
    }
    for (int s = 0; s < CACHE_SLOTS; s++) {
        if ((expected.valid[s] && !valid[s]) || (expected.field_current(s) && !field_current(s))) {
            return false;
        }
    }
    if (routine_may_have_run && !expected.routine_may_have_run) {
        return false;
    }
    if (q != expected.q || (expected.q_m_clear && !q_m_clear)) {
        return false;  // SR's Q written on one way and not on the other needs code
    }
    return expected.stored.guest < 0 || expected.stored == stored;
}

void check_code_state(bool agrees, const char* where)
{
#if !defined(NDEBUG) || defined(TALVO_CHECKED_BUILD)
    if (!agrees) {
        std::fprintf(stderr, "talvo: internal error: the translator's states do not agree at %s\n", where);
        std::abort();
    }
#else
    (void)agrees;
    (void)where;
#endif
}

}  // namespace talvo
