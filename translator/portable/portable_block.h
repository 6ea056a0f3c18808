#pragma once
// The portable backend's block: {routine, argument} entries, ended by an entry with no routine.
#include <cstdint>

#include "cpu/cpu_context.h"

namespace talvo {

struct PortableEntry {
    OpHandler handler;
    uint32_t argument;
};

}  // namespace talvo
