// The guest's calls to the host (--semihosting) with any registers and guest memory: the input
// is a block of bytes put into guest memory at 0x8C020000 (its first two bytes give its length),
// then calls of 16 bytes each (R4-R7). The files are a scratch directory of the fuzzer's own:
// `root` beneath it, with a file and a symbolic link that points out of it. Whatever the calls,
// nothing appears outside the root, no host descriptor is left open once the calls are gone, an
// unknown call fails with ENOSYS, and every failure sets an errno.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "hostcall/host_calls.h"
#include "hostcall/newlib_abi.h"
#include "memory/memory_access.h"

using namespace talvo;

namespace {

constexpr uint32_t GUEST_DATA = 0x8C020000;
std::string scratch;  // holds `root` and nothing else

// The entries of a directory, "." and ".." left out.
int entries(const std::string& path)
{
    DIR* dir = opendir(path.c_str());
    FUZZ_CHECK(dir != nullptr);
    int count = 0;
    while (const dirent* entry = readdir(dir)) {
        count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
    }
    closedir(dir);
    return count;
}

int open_descriptors() { return entries("/proc/self/fd") - 1; }  // less the one reading it

bool known_call(uint32_t number)
{
    using namespace newlib;
    for (const uint32_t known : {sys_exit, sys_read, sys_write, sys_open, sys_close, sys_lseek, sys_isatty,
                                 sys_fstat, sys_time, sys_argc, sys_argnlen, sys_argn}) {
        if (number == known) {
            return true;
        }
    }
    return false;
}

uint32_t word(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_machine_init();
    char pattern[] = "/tmp/talvo-fuzz-hostcall-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr);
    scratch = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    const std::string root = scratch + "/root";
    FUZZ_CHECK(mkdir(root.c_str(), 0700) == 0);
    FILE* file = std::fopen((root + "/data.txt").c_str(), "w");
    FUZZ_CHECK(file != nullptr);
    std::fputs("some bytes for the guest to read\n", file);
    std::fclose(file);
    FUZZ_CHECK(symlink("..", (root + "/up").c_str()) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_machine_reset();
    const int descriptors_before = open_descriptors();
    {
        HostCallSetup setup;
        setup.arguments = {"boot.elf", "first", ""};
        setup.root_directory = open((scratch + "/root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        FUZZ_CHECK(setup.root_directory >= 0);
        const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        setup.standard = {null_in, null_out, null_out};
        HostCalls calls(setup);

        const size_t block = size >= 2 ? std::min<size_t>(data[0] | data[1] << 8, size - 2) : 0;
        for (size_t i = 0; i < block; i++) {
            write8(GUEST_DATA + static_cast<uint32_t>(i), data[2 + i]);
        }
        for (size_t at = 2 + block; at + 16 <= size; at += 16) {
            cpu.r[4] = word(data + at);
            cpu.r[5] = word(data + at + 4);
            cpu.r[6] = word(data + at + 8);
            cpu.r[7] = word(data + at + 12);
            const uint32_t number = cpu.r[4];
            serve_host_call(calls);
            if (!known_call(number)) {
                FUZZ_CHECK(cpu.r[0] == 0xFFFFFFFF && cpu.r[1] == newlib::err_ENOSYS);
            }
            // (Exit answers with the status, lseek with a position, time with the time.)
            if (cpu.r[0] == 0xFFFFFFFF && number != newlib::sys_exit && number != newlib::sys_time &&
                number != newlib::sys_lseek) {
                FUZZ_CHECK(cpu.r[1] != 0);
            }
            clear_guest_exit();
            stop_flag = 0;
        }
        close(null_in);
        close(null_out);
    }
    FUZZ_CHECK(entries(scratch) == 1);  // only the root
    FUZZ_CHECK(open_descriptors() == descriptors_before);
    return 0;
}
