#include "remote/target_files.h"

#include <cstdio>

#include "memory/memory_map.h"

namespace talvo {

std::string_view target_description()
{
    return "<?xml version=\"1.0\"?>\n"
           "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
           "<target version=\"1.0\">\n"
           "  <architecture>sh4</architecture>\n"
           "</target>\n";
}

const std::string& memory_map()
{
    static const std::string map = [] {
        struct Row {
            const char* name;  // as the address map names it
            const char* type;
        };
        static constexpr Row rows[] = {
            {"ROM", "rom"}, {"Flash ROM", "rom"}, {"Video RAM", "ram"}, {"Program RAM", "ram"}, {"stack", "ram"},
        };
        std::string text = "<?xml version=\"1.0\"?>\n"
                           "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
                           "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
                           "<memory-map>\n";
        // The top three bits of an address select a mirror of the same physical space.
        for (uint32_t mirror = 0; mirror < 8; mirror++) {
            for (const Row& row : rows) {
                for (const MemoryRegion& region : region_table) {
                    if (std::string_view(region.name) != row.name) {
                        continue;
                    }
                    const uint32_t start = (mirror << 29) | region.first;
                    char line[128];
                    std::snprintf(line, sizeof line, "  <memory type=\"%s\" start=\"0x%x\" length=\"0x%x\"/>\n",
                                  row.type, start, region.last - region.first + 1);
                    text += line;
                    // GDB's SH-4 registers are signed ints, so an address taken from one (x/i $pc)
                    // comes sign-extended to 64 bits: the upper mirrors are listed there as well.
                    if ((start & 0x80000000) != 0) {
                        std::snprintf(line, sizeof line,
                                      "  <memory type=\"%s\" start=\"0xffffffff%08x\" length=\"0x%x\"/>\n", row.type,
                                      start, region.last - region.first + 1);
                        text += line;
                    }
                }
            }
        }
        return text + "</memory-map>\n";
    }();
    return map;
}

}  // namespace talvo
