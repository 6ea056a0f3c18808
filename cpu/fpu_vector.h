#pragma once
#include <cstdint>

namespace talvo {

// The inner product of the single vectors at slots a and b of the current bank (a, b = 0, 4, 8
// or 12), stored into slot b + 3 through the single result check. Zero elements are rewritten in
// their slots as true zeros. Sets cause and flag bits but never clears the cause field.
void fipr_core(uint32_t a, uint32_t b);

}  // namespace talvo
