/*
 * Loads a guest program, runs it on one of the engines and captures the resulting machine, so that
 * two runs can be compared field by field. The CPU, stop flag, report log, message boxes and
 * storage buffers are state shared by all runs, so each load resets them and each capture copies
 * them out before the next load. Guest memory is compared as one hash per page, and a differing
 * hash is traced back to its guest address by its position in the list.
 */
#include "translator_machine.h"

#include <cstring>

#include "cpu/decode_tree.h"
#include "cpu/interpreter.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "platform/headless/headless_platform.h"
#include "base/run_flags.h"

namespace talvo {

namespace {

std::vector<std::string>& recorded_message_boxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}

// A plain function with no fixture pointer, so it reaches the list through
// recorded_message_boxes(). A box is kept as one string, "title: text".
void record_message_box(const char* title, const char* text)
{
    recorded_message_boxes().push_back(std::string(title) + ": " + text);
}

// The headless backend with the message box recorded rather than written to standard error.
Platform quiet_platform;

// Each area's size must be a multiple of this, and this a multiple of 8, since the loops below
// read whole pages in 8-byte words.
constexpr uint32_t HASH_PAGE = 4096;

bool page_is_zero(const uint8_t* page)
{
    uint64_t bits = 0;
    for (uint32_t i = 0; i < HASH_PAGE; i += 8) {
        // Copying into a word avoids any alignment or aliasing demand on the byte buffer.
        uint64_t word;
        std::memcpy(&word, page + i, 8);
        bits |= word;
    }
    return bits == 0;
}

// Most of guest memory stays zero; only the pages with contents are hashed.
void hash_pages(const uint8_t* storage, uint32_t size, std::vector<uint64_t>& hashes)
{
    for (uint32_t page = 0; page < size; page += HASH_PAGE) {
        if (page_is_zero(storage + page)) {
            // Zero stands for an empty page; it still takes a slot, because page_name finds a page
            // by its index alone.
            hashes.push_back(0);
            continue;
        }
        uint64_t hash = 0xCBF29CE484222325;
        for (uint32_t i = 0; i < HASH_PAGE; i += 8) {
            uint64_t word;
            std::memcpy(&word, storage + page + i, 8);
            // The multiply after each XOR makes the result depend on the order of the words, so
            // contents that merely swap places within a page normally change the hash.
            hash = (hash ^ word) * 0x100000001B3;
        }
        hashes.push_back(hash);
    }
}

void clear_pages(uint8_t* storage, uint32_t size)
{
    for (uint32_t page = 0; page < size; page += HASH_PAGE) {
        if (!page_is_zero(storage + page)) {
            std::memset(storage + page, 0, HASH_PAGE);
        }
    }
}

// The same as memory_init's clearing, touching only the pages that have contents.
void clear_guest_storage()
{
    clear_pages(ram_buffer, RAM_SIZE);
    clear_pages(vram_buffer, VRAM_SIZE);
    clear_pages(rom_buffer, ROM_SIZE);
    clear_pages(flash_buffer, FLASH_SIZE);
    clear_pages(stack_buffer, STACK_SIZE);
}

// Names the guest row and address of a page hash index, for failure messages.
std::string page_name(size_t index)
{
    struct Area {
        const char* name;
        uint32_t first;
        uint32_t size;
    };
    // The order must match the hash_pages calls in capture_state, or failures name the wrong
    // memory. For example, index RAM_SIZE / HASH_PAGE is past Program RAM, becomes 0 after the
    // subtraction, and gives Video RAM at 05000000.
    const Area areas[] = {
        {"Program RAM", 0x0C000000, RAM_SIZE}, {"Video RAM", 0x05000000, VRAM_SIZE}, {"ROM", 0x00000000, ROM_SIZE},
        {"Flash ROM", 0x00200000, FLASH_SIZE}, {"stack", 0x1E000000, STACK_SIZE},
    };
    for (const Area& area : areas) {
        const size_t pages = area.size / HASH_PAGE;
        if (index < pages) {
            char text[64];
            std::snprintf(text, sizeof text, "%s page at %08X", area.name, static_cast<unsigned>(area.first + index * HASH_PAGE));
            return text;
        }
        index -= pages;
    }
    return "?";
}

struct NamedField {
    const char* name;
    uint32_t CpuContext::*field;
};

// Apart from R0 to R15 and the FP slots, expect_same_state compares only the registers listed
// here.
const NamedField named_fields[] = {
    {"SR", &CpuContext::sr},     {"GBR", &CpuContext::gbr}, {"VBR", &CpuContext::vbr},   {"MACH", &CpuContext::mach},
    {"MACL", &CpuContext::macl}, {"PR", &CpuContext::pr},   {"SSR", &CpuContext::ssr},   {"SPC", &CpuContext::spc},
    {"DBR", &CpuContext::dbr},   {"SGR", &CpuContext::sgr}, {"PC", &CpuContext::pc},     {"FPSCR", &CpuContext::fpscr},
    {"FPUL", &CpuContext::fpul},
};

}  // namespace

std::string engine_name(Engine engine)
{
    switch (engine) {
    case Engine::x86_64: return "x86-64 backend";
    case Engine::portable: return "portable backend";
    case Engine::interpreter: return "interpreter tree";
    }
    return "?";
}

std::vector<Engine> available_engines()
{
#if TALVO_X86_64
    return {Engine::interpreter, Engine::portable, Engine::x86_64};
#else
    return {Engine::interpreter, Engine::portable};
#endif
}

void TranslatorMachine::SetUp()
{
    GuestMachine::SetUp();
    quiet_platform = *headless_platform();
    quiet_platform.dialogs.message_box = record_message_box;
    install_platform(&quiet_platform);
    recorded_message_boxes().clear();
    ASSERT_TRUE(translator_reset());
}

void TranslatorMachine::TearDown()
{
    ASSERT_TRUE(translator_reset());
    GuestMachine::TearDown();
}

std::vector<std::string>& TranslatorMachine::message_boxes() { return recorded_message_boxes(); }

bool ends_block(uint16_t opcode)
{
    const int index = decode_instruction_index(opcode);
    // An opcode that decodes to nothing has no pattern to look up, and counts as a block end.
    if (index < 0) {
        return true;
    }
    return instruction_patterns[index].has(ENDS_BLOCK);
}

void interpret_blocks(uint32_t end_pc, uint64_t max_blocks)
{
    uint64_t blocks = 0;
    while (blocks < max_blocks) {
        const uint16_t opcode = fetch_opcode();
        interp_execute(opcode);
        if (ends_block(opcode)) {
            blocks++;
            // Tested only after a block-ending instruction, so a stop raised mid-block lets the
            // rest of that block run first.
            if (stop_flag != 0 || cpu.pc == end_pc) {
                return;
            }
        }
    }
}

void TranslatorMachine::run_blocks(Engine engine, uint32_t end_pc, uint64_t max_blocks)
{
    if (engine == Engine::interpreter) {
        interpret_blocks(end_pc, max_blocks);
        return;
    }
    const TranslatorBackend backend = engine == Engine::x86_64 ? TranslatorBackend::x86_64 : TranslatorBackend::portable;
    // Switching only on a change keeps the existing translations, which run_program_again relies
    // on. end_pc is not passed to core_run, so the code there must leave the state unchanged while
    // it loops.
    if (translator_backend() != backend) {
        EXPECT_TRUE(set_translator_backend(backend));  // which empties the cache
    }
    set_block_limit(max_blocks);
    core_run();
    set_block_limit(0);
}

MachineState TranslatorMachine::capture_state()
{
    // The members are copies, so clearing the log and boxes for the next program leaves this state
    // intact.
    MachineState state{cpu, stop_flag, logged(), message_boxes(), {}};
    state.page_hashes.reserve((RAM_SIZE + VRAM_SIZE + ROM_SIZE + FLASH_SIZE + STACK_SIZE) / HASH_PAGE);
    hash_pages(ram_buffer, RAM_SIZE, state.page_hashes);
    hash_pages(vram_buffer, VRAM_SIZE, state.page_hashes);
    hash_pages(rom_buffer, ROM_SIZE, state.page_hashes);
    hash_pages(flash_buffer, FLASH_SIZE, state.page_hashes);
    hash_pages(stack_buffer, STACK_SIZE, state.page_hashes);
    return state;
}

void TranslatorMachine::load_program(const GuestProgram& program)
{
    ASSERT_TRUE(translator_init());
    reload_program(program);
}

void TranslatorMachine::reload_program(const GuestProgram& program)
{
    clear_guest_storage();
    put_code(program.code_address, program.code);
    for (const GuestData& data : program.data) {
        for (size_t i = 0; i < data.bytes.size(); i++) {
            write8(data.address + static_cast<uint32_t>(i), data.bytes[i]);
        }
    }
    // Set after the memory writes, so that nothing they do to the registers, stop flag or log
    // carries into the run.
    cpu = program.initial;
    stop_flag = 0;
    logged().clear();
    message_boxes().clear();
}

MachineState TranslatorMachine::run_program(const GuestProgram& program, Engine engine)
{
    load_program(program);
    run_blocks(engine, program.end_pc, program.max_blocks);
    return capture_state();
}

MachineState TranslatorMachine::run_program_again(const GuestProgram& program, Engine engine)
{
    reload_program(program);
    run_blocks(engine, program.end_pc, program.max_blocks);
    return capture_state();
}

void expect_same_state(const MachineState& expected, const MachineState& actual, const std::string& label,
                       bool compare_log)
{
    for (int k = 0; k < 16; k++) {
        EXPECT_EQ(expected.cpu.r[k], actual.cpu.r[k]) << label << ": R" << k;
    }
    for (const NamedField& f : named_fields) {
        EXPECT_EQ(expected.cpu.*f.field, actual.cpu.*f.field) << label << ": " << f.name;
    }
    for (int k = 0; k < 32; k++) {
        EXPECT_EQ(expected.cpu.fp[k], actual.cpu.fp[k]) << label << ": FP slot " << k;
    }
    EXPECT_EQ(expected.stop_flag, actual.stop_flag) << label << ": stop flag";
    if (compare_log) {
        EXPECT_EQ(expected.log, actual.log) << label << ": report lines";
    }
    EXPECT_EQ(expected.message_boxes, actual.message_boxes) << label << ": message boxes";
    for (size_t i = 0; i < expected.page_hashes.size() && i < actual.page_hashes.size(); i++) {
        if (expected.page_hashes[i] != actual.page_hashes[i]) {
            ADD_FAILURE() << label << ": memory differs in the " << page_name(i);
            // One differing page is enough to locate the fault; a stray run could otherwise report
            // thousands.
            break;
        }
    }
}

std::vector<uint16_t> three_block_loop_code()
{
    // 0x23 words reach exactly to the end of the third block, which starts at word 0x20.
    std::vector<uint16_t> code(0x23, NOP);
    // BRA goes to its own address + 4 + twice its signed 12-bit displacement: from A+2, 0x00D
    // gives A+2+4+26 = A+0x20; from A+0x42, 0xFDD is -35 and gives A+0x46-70 = A.
    const uint16_t blocks[3][3] = {{0x7101, 0xA00D, NOP}, {0x7201, 0xA00D, NOP}, {0x7301, 0xAFDD, NOP}};
    for (int b = 0; b < 3; b++) {
        for (int k = 0; k < 3; k++) {
            code[b * 0x10 + k] = blocks[b][k];
        }
    }
    return code;
}

}  // namespace talvo
