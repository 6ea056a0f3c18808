#pragma once
#include <cstdint>

// The handler of the "Video Regs" row.
uint32_t video_regs_io(uint32_t offset, uint32_t value, uint8_t width, bool is_read);
