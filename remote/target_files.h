#pragma once
// The documents the client reads through qXfer: the target description and the memory map.
#include <string>
#include <string_view>

namespace talvo {

// The target description: the SH-4 architecture, whose registers the client knows itself.
std::string_view target_description();
// Program RAM, Video RAM and the stack row as RAM, ROM and Flash as ROM, in every mirror.
const std::string& memory_map();

}  // namespace talvo
