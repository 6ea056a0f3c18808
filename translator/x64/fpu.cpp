// Inline code for the floating-point rows that are plain register moves: FPUL to and from a
// general register. The arithmetic and the FR-bank dependent moves stay calls of their routines.
#include "translator/x64/compiler.h"
#include "translator/x64/emitters.h"

namespace talvo {

void x64_lds_fpul(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.r(field_n(op)));
    c.mov(c.fpul(), c.eax);
    c.next();
}

void x64_sts_fpul(X64Compiler& c, uint32_t op)
{
    c.mov(c.eax, c.fpul());
    c.mov(c.r(field_n(op)), c.eax);
    c.next();
}

}  // namespace talvo
