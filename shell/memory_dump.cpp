/*
 * Holds the requested ranges of guest memory from start-up to the end of the run, then writes each
 * to its own host file. prepare_dumps fills one list, arm_dumps registers write_dumps when that
 * list is not empty, and write_dumps walks it at the end. The list is their only link, because
 * run-end work is a plain function without arguments.
 */
#include "shell/memory_dump.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "memory/memory_access.h"
#include "platform/output_file.h"
#include "shell/run_end.h"

namespace talvo {

namespace {

std::vector<DumpRequest>& prepared()
{
    static std::vector<DumpRequest> dumps;
    return dumps;
}

// The reason the dump could not be written, empty when it was.
std::string write_dump(const DumpRequest& dump)
{
    OutputFile output(dump.file);
    std::string reason;
    if (!output.open(&reason)) {
        return reason;
    }
    std::FILE* file = std::fopen(output.write_path().c_str(), "wb");
    if (file == nullptr) {
        return std::strerror(errno);
    }
    const bool written = write_guest_range(file, dump.address, dump.length);
    // Kept before fclose, which may change errno: a failed write reports its own reason, a failed
    // close the one fclose left.
    const int write_error = errno;
    if (std::fclose(file) != 0 || !written) {
        return std::strerror(written ? errno : write_error);
    }
    return output.commit(&reason) ? "" : reason;
}

void write_dumps()
{
    for (const DumpRequest& dump : prepared()) {
        // A dump that fails is reported and the loop goes on, so the others still get written.
        if (const std::string reason = write_dump(dump); !reason.empty()) {
            std::fprintf(stderr, "talvo: could not write the dump file %s: %s\n", dump.file.c_str(), reason.c_str());
        }
    }
    prepared().clear();
}

}  // namespace

bool prepare_dumps(const std::vector<DumpRequest>& dumps, std::string* error)
{
    for (const auto& request : dumps) {
        std::string reason;
        if (!OutputFile::can_write(request.file, &reason)) {
            *error = "cannot open the dump file " + request.file + " for writing: " + reason;
            return false;
        }
        prepared().push_back(request);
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
    uint64_t done = 0;
    while (done < length) {
        // The last piece is cut to what remains: 10000 bytes go out as 4096, 4096 and 1808.
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(sizeof buffer, length - done));
        for (uint32_t i = 0; i < count; i++) {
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
