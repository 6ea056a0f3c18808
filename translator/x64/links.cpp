#include "translator/x64/links.h"

#include "translator/translator_object.h"
#include "translator/x64/compiler.h"

namespace talvo {

namespace {

// A jmp rel32 at `site` that lands on `to` (both offsets in the CodeBuffer).
void write_jump(uint32_t site, uint64_t to)
{
    const int64_t relative = static_cast<int64_t>(to) - (static_cast<int64_t>(site) + 5);
    const uint32_t rel32 = static_cast<uint32_t>(static_cast<int32_t>(relative));
    const uint8_t jump[5] = {0xE9, static_cast<uint8_t>(rel32), static_cast<uint8_t>(rel32 >> 8),
                             static_cast<uint8_t>(rel32 >> 16), static_cast<uint8_t>(rel32 >> 24)};
    translator.code.patch(site, jump, sizeof jump);
}

// A linked exit's guard: five bytes of one NOP, so that the checks after it run at no cost of a
// jump taken.
void write_nop(uint32_t site)
{
    static const uint8_t nop[5] = {0x0F, 0x1F, 0x44, 0x00, 0x00};
    translator.code.patch(site, nop, sizeof nop);
}

}  // namespace

// The jump into the successor first, then the guard: the guard only ever leads to a complete path.
void x64_link_exit(const ExitSite& exit, BlockHandle block)
{
    write_jump(exit.jump, block - 1 + FRAME_ENTRY_BYTES);
    write_nop(exit.guard);
}

// The guard first: from then on no path reaches the jump, which goes back to the return as it was
// made.
void x64_unlink_exit(const ExitSite& exit)
{
    write_jump(exit.guard, exit.leave);
    write_jump(exit.jump, exit.leave);
}

// A bail site is a jmp rel32 followed at once by its return to core_run.
void x64_link_bail(uint32_t site, BlockHandle checked) { write_jump(site, checked - 1 + FRAME_ENTRY_BYTES); }

void x64_unlink_bail(uint32_t site) { write_jump(site, site + 5); }

}  // namespace talvo
