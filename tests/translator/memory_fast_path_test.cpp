// The memory fast path of translated code against the access routines: a store and a load of
// every width at the edges of every row (last bytes of each storage row, storage ends inside
// mirrored rows, page ends, ROM, unmapped pages, the video registers, the top of the address
// space) must give the values, memory, reports and device accesses that the routines give when
// called directly, on every engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "translator_machine.h"
#include "video/video_regs.h"

namespace talvo {

namespace {

constexpr uint32_t CODE = 0x8C400000;  // away from every area end
constexpr uint32_t STORED = 0x89ABCDEF;  // R2, stored by every case

// Every access the video registers see, in order.
std::vector<std::string> device_accesses;

uint32_t recording_video_regs(uint32_t offset, uint32_t value, uint8_t width, bool is_read)
{
    char line[80];
    std::snprintf(line, sizeof line, "%s %u bits at %X value %X", is_read ? "read" : "write", width, offset, value);
    device_accesses.push_back(line);
    return video_regs_io(offset, value, width, is_read);
}

struct Access {
    int bytes;
    uint16_t store;  // MOV.x R2,@R1
    uint16_t load;   // MOV.x @R1,R3
};

const Access accesses[] = {{1, 0x2120, 0x6310}, {2, 0x2121, 0x6311}, {4, 0x2122, 0x6312}};

// The last byte of an area: the cases touch it and the three bytes before it, so that each width
// ends on it, straddles it or runs past it.
const uint32_t area_ends[] = {
    0x0CFFFFFF,  // Program RAM, then an unmapped page
    0x8CFFFFFF,  // the same through the mirror the code runs in, which is checked inline
    0x8C00FFFF,  // a page end inside Program RAM, through a mirror
    0xAC7FFFFF,  // another page end, another mirror
    0x1E00FFFF,  // stack, then an unmapped page
    0x057FFFFF,  // the end of Video RAM's storage, which its row mirrors
    0x07FFFFFF,  // the end of Video RAM's row
    0x001FFFFF,  // the end of ROM (read-only), then Flash ROM
    0x0000FFFF,  // a page end inside ROM
    0x002FFFFF,  // the end of Flash ROM's storage, which its row mirrors
    0x803FFFFF,  // the end of Flash ROM's row, then an unmapped page
    0x005F0003,  // the first video registers
    0x005FFFFF,  // the last video registers, then an unmapped page
    0x1000FFFF,  // unmapped on both sides of a page end
    0x0BFFFFFF,  // unmapped, then Program RAM
    0xFFFFFFFF,  // the top of the address space: a crossing access wraps to ROM
};

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

uint32_t sign_extended(uint32_t value, int bytes)
{
    if (bytes == 1) {
        return static_cast<uint32_t>(static_cast<int8_t>(value));
    }
    if (bytes == 2) {
        return static_cast<uint32_t>(static_cast<int16_t>(value));
    }
    return value;
}

// What one run leaves: the full machine, the loaded value and the device's accesses.
struct Outcome {
    MachineState state;
    std::vector<std::string> device;
};

class MemoryFastPath : public TranslatorMachine {
protected:
    void SetUp() override
    {
        TranslatorMachine::SetUp();
        register_io_handler("Video Regs", recording_video_regs);
    }

    void TearDown() override
    {
        register_io_handler("Video Regs", video_regs_io);
        TranslatorMachine::TearDown();
    }

    // A distinct byte at each address around the access, written straight into the storage
    // behind each page (ROM included, which no guest store may change).
    static void fill_around(uint32_t address)
    {
        for (uint32_t a = address - 8; a != address + 8; a++) {
            const PageEntry& entry = entered_page(a >> 16, false);
            if (entry.storage != nullptr) {
                entry.storage[a - entry.base] = static_cast<uint8_t>(0x40 + (a & 0x3F));
            }
        }
    }

    static GuestProgram program_for(const Access& access, uint32_t address)
    {
        GuestProgram program;
        program.code_address = CODE;
        program.code = {access.store, access.load, BRA_SELF, NOP};
        program.initial.r[1] = address;
        program.initial.r[2] = STORED;
        program.initial.pc = CODE;
        program.end_pc = CODE + 4;
        program.max_blocks = 10;
        return program;
    }

    static void start(const GuestProgram& program, uint32_t address)
    {
        load_program(program);
        fill_around(address);
        device_accesses.clear();
    }

    // The routines called directly, with pc on each instruction as its routine would see it.
    static Outcome by_routines(const Access& access, const GuestProgram& program, uint32_t address)
    {
        start(program, address);
        cpu.pc = CODE;
        switch (access.bytes) {
        case 1: write8(address, STORED); break;
        case 2: write16(address, STORED); break;
        default: write32(address, STORED); break;
        }
        cpu.pc = CODE + 2;
        uint32_t loaded = 0;
        switch (access.bytes) {
        case 1: loaded = read8(address); break;
        case 2: loaded = read16(address); break;
        default: loaded = read32(address); break;
        }
        cpu.r[3] = sign_extended(loaded, access.bytes);
        return {capture_state(), device_accesses};
    }

    static Outcome by_engine(Engine engine, const GuestProgram& program, uint32_t address)
    {
        start(program, address);
        run_blocks(engine, program.end_pc, program.max_blocks);
        return {capture_state(), device_accesses};
    }
};

TEST_F(MemoryFastPath, LoadsAndStoresAtRowEdgesMatchTheRoutines)
{
    int cases = 0;
    for (uint32_t end : area_ends) {
        for (uint32_t back = 0; back < 4; back++) {
            const uint32_t address = end - back;
            for (const Access& access : accesses) {
                const std::string label = std::to_string(access.bytes) + " bytes at " + hex(address);
                const GuestProgram program = program_for(access, address);
                const Outcome expected = by_routines(access, program, address);
                for (Engine engine : available_engines()) {
                    const Outcome actual = by_engine(engine, program, address);
                    const std::string where = label + ", " + engine_name(engine);
                    EXPECT_EQ(expected.state.cpu.r[3], actual.state.cpu.r[3]) << where << ": loaded value";
                    EXPECT_EQ(expected.state.log, actual.state.log) << where << ": report lines";
                    EXPECT_EQ(expected.device, actual.device) << where << ": video register accesses";
                    EXPECT_EQ(expected.state.page_hashes, actual.state.page_hashes) << where << ": memory";
                    EXPECT_EQ(CODE + 4, actual.state.cpu.pc) << where;
                    EXPECT_EQ(0, actual.state.stop_flag) << where;
                }
                cases++;
                if (HasFailure()) {
                    return;  // one address's differences are enough to read
                }
            }
        }
    }
    EXPECT_EQ(static_cast<int>(std::size(area_ends) * 4 * std::size(accesses)), cases);
}

// The table above means something only if its edges really go both ways: some accesses report,
// some reach the device, some are refused by ROM, and the rest land in storage.
TEST_F(MemoryFastPath, TheEdgesCoverEveryKindOfPage)
{
    const Access& word = accesses[2];
    const auto outcome = [&](uint32_t address) { return by_routines(word, program_for(word, address), address); };

    const Outcome ram = outcome(0x0CFFFFFC);
    EXPECT_EQ(STORED, ram.state.cpu.r[3]);
    EXPECT_TRUE(ram.state.log.empty());

    const Outcome past_ram = outcome(0x0CFFFFFE);
    EXPECT_EQ((std::vector<std::string>{"C400000: Write AB to unmapped address D000000\n",
                                        "C400000: Write 89 to unmapped address D000001\n",
                                        "C400002: Read of unmapped address D000000\n",
                                        "C400002: Read of unmapped address D000001\n"}),
              past_ram.state.log);
    EXPECT_EQ(0x0000CDEFu, past_ram.state.cpu.r[3]) << "the two bytes in RAM were stored, the others read as 0";

    const Outcome rom = outcome(0x001FFFF8);
    EXPECT_EQ(0x7B7A7978u, rom.state.cpu.r[3]) << "ROM keeps its bytes";
    EXPECT_EQ(std::vector<std::string>{"C400000: Write 89ABCDEF to unmapped address 1FFFF8\n"}, rom.state.log);

    const Outcome video = outcome(0x005F0000);
    EXPECT_EQ(2u, video.device.size());
    EXPECT_TRUE(video.state.log.empty());
}

}  // namespace

}  // namespace talvo
