// The CodeBuffer's two views: no page of the process is writable and executable at once, and
// what is written through one view is what runs from the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "translator/translator_object.h"
#include "translator_machine.h"

namespace talvo {

namespace {

#if defined(__linux__)

struct Mapping {
    uintptr_t first;
    uintptr_t end;
    std::string permissions;
    std::string path;  // the file mapped, "/dev/zero (deleted)" for anonymous shared memory
};

std::vector<Mapping> process_mappings()
{
    std::vector<Mapping> mappings;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        Mapping m{};
        std::string offset, device, inode;
        fields >> range >> m.permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, m.path);
        const size_t dash = range.find('-');
        m.first = std::stoull(range.substr(0, dash), nullptr, 16);
        m.end = std::stoull(range.substr(dash + 1), nullptr, 16);
        mappings.push_back(m);
    }
    return mappings;
}

const Mapping* mapping_of(const std::vector<Mapping>& mappings, const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (const Mapping& m : mappings) {
        if (m.first <= at && at < m.end) {
            return &m;
        }
    }
    return nullptr;
}

class ExecMemory : public TranslatorMachine {};

// Read from the kernel's own list of the process's mappings, after a run on each backend: host
// code runs from a read-execute view of what is written through a read-write one, and the
// portable backend's blocks, only ever read as data, have no executable view at all.
TEST_F(ExecMemory, NoPageIsWritableAndExecutable)
{
    for (Engine engine : available_engines()) {
        if (engine == Engine::interpreter) {
            continue;
        }
        SCOPED_TRACE(engine_name(engine));
        GuestProgram program;
        program.code = {0x7101, BRA_SELF, NOP};
        program.initial.pc = program.code_address;
        program.end_pc = program.code_address + 2;
        run_program(program, engine);

        const std::vector<Mapping> mappings = process_mappings();
        ASSERT_FALSE(mappings.empty()) << "/proc/self/maps cannot be read";
        for (const Mapping& m : mappings) {
            const bool writable = m.permissions.find('w') != std::string::npos;
            const bool executable = m.permissions.find('x') != std::string::npos;
            EXPECT_FALSE(writable && executable) << std::hex << m.first << "-" << m.end << " " << m.permissions;
        }
        const Mapping* write_view = mapping_of(mappings, translator.code.base);
        ASSERT_NE(nullptr, write_view);
        if (engine == Engine::portable) {
            EXPECT_EQ(nullptr, translator.code.exec);
            EXPECT_EQ("rw-p", write_view->permissions);
            continue;
        }
        const Mapping* run_view = mapping_of(mappings, translator.code.exec);
        ASSERT_NE(nullptr, run_view);
        EXPECT_EQ("rw-s", write_view->permissions);
        EXPECT_EQ("r-xs", run_view->permissions);
        // Linux perf names code in anonymous memory only (it takes a memfd's for a file's), and
        // knows shared anonymous memory by this name.
        EXPECT_TRUE(run_view->path.starts_with("/dev/zero")) << run_view->path;
    }
}

#endif

class ExecMemoryViews : public TranslatorMachine {};

TEST_F(ExecMemoryViews, BothViewsShowTheSameBytes)
{
    if (translator_backend() != TranslatorBackend::x86_64) {
        GTEST_SKIP() << "only host code has an executable view";
    }
    ASSERT_NE(nullptr, translator.code.exec);
    ASSERT_NE(translator.code.base, translator.code.exec);
    const size_t last = translator.code.size - 4;
    for (size_t offset : {size_t{0}, size_t{4096}, last}) {
        const uint32_t value = 0xC3C3C300 + static_cast<uint32_t>(offset & 0xFF);
        translator.code.cursor = offset + 4;
        translator.code.patch(offset, reinterpret_cast<const uint8_t*>(&value), 4);
        uint32_t seen = 0;
        std::memcpy(&seen, translator.code.exec + offset, 4);
        EXPECT_EQ(value, seen) << "offset " << offset;
    }
    translator.code.reset();
}

}  // namespace

}  // namespace talvo
