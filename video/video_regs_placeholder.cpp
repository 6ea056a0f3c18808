#include "video/video_regs.h"

// Placeholder until the display register block lands: reads 0, ignores writes.
uint32_t video_regs_io(uint32_t, uint32_t, uint8_t, bool) { return 0; }
