/*
 * Opens the dump files before the run and fills them from guest memory after it. The open files
 * wait in one static list, from prepare_dumps until write_dumps, registered by arm_dumps, writes,
 * closes and forgets them.
 */
#include "shell/memory_dump.h"

#include <algorithm>
#include <cstdio>

#include "memory/memory_access.h"
#include "shell/run_end.h"

namespace talvo {

namespace {

struct PreparedDump {
    DumpRequest request;
    std::FILE* file;
};

std::vector<PreparedDump>& prepared()
{
    static std::vector<PreparedDump> dumps;
    return dumps;
}

void write_dumps()
{
    for (auto& dump : prepared()) {
        const bool written = write_guest_range(dump.file, dump.request.address, dump.request.length);
        // fclose comes first in the test so that the file is closed even after a failed write; it
        // also flushes buffered data, so its own failure counts as well.
        if (std::fclose(dump.file) != 0 || !written) {
            std::fprintf(stderr, "talvo: could not write the dump file %s\n", dump.request.file.c_str());
        }
    }
    prepared().clear();
}

}  // namespace

bool prepare_dumps(const std::vector<DumpRequest>& dumps, std::string* error)
{
    for (const auto& request : dumps) {
        std::FILE* file = std::fopen(request.file.c_str(), "wb");
        if (file == nullptr) {
            *error = "cannot open the dump file " + request.file + " for writing";
            return false;
        }
        prepared().push_back(PreparedDump{request, file});
    }
    return true;
}

void arm_dumps()
{
    if (!prepared().empty()) {
        add_run_end_work(write_dumps);
    }
}

bool write_guest_range(std::FILE* file, uint32_t address, uint32_t length)
{
    uint8_t buffer[4096];
    // 64 bits wide, so the count cannot wrap for any 32-bit length. A length of 10000 is written
    // as 4096, 4096 and 1808 bytes.
    uint64_t done = 0;
    while (done < length) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(sizeof buffer, length - done));
        for (uint32_t i = 0; i < count; i++) {
            // The address is summed in 32 bits, so a range running past 0xFFFFFFFF continues at 0.
            buffer[i] = static_cast<uint8_t>(read8(address + static_cast<uint32_t>(done) + i));
        }
        if (std::fwrite(buffer, 1, count, file) != count) {
            return false;
        }
        done += count;
    }
    return true;
}

}  // namespace talvo
