#pragma once
// The guest machine for the fuzz targets that drive it: made once per process (headless
// platform, guest memory, the display registers, the translator), and brought back to a known
// state before each input.
#include <cstdint>
#include <vector>

namespace talvo {

// Makes the machine; stops the process when the host cannot give it.
void fuzz_machine_init();
// Zeroed registers after reset, no breakpoints or watchpoints, stop requests cleared, reports
// dropped, and `code` (halfwords) at `address`.
void fuzz_machine_reset(uint32_t address = 0, const std::vector<uint16_t>& code = {});

}  // namespace talvo
