#include "program_generator.h"

#include <cstring>
#include <random>
#include <algorithm>

#include "cpu/decode_tree.h"

namespace talvo {

namespace {

enum class Shape {
    plain,          // one instruction that does not end a block
    conditional,    // BT, BF
    delayed_cond,   // BT/S, BF/S and their slot
    relative,       // BRA, BSR and their slot
    register_rel,   // literal into Rn; BRAF/BSRF Rn; slot
    jump,           // literal into Rn; JMP/JSR @Rn; slot
    rts,            // literal into Rk; LDS Rk,PR; RTS; slot
    rte,            // literal into Rk; LDC Rk,SPC; RTE; slot
    trapa,          // literal into Rk; LDC Rk,VBR; TRAPA
};

int shape_length(Shape shape)
{
    switch (shape) {
    case Shape::plain:
    case Shape::conditional: return 1;
    case Shape::delayed_cond:
    case Shape::relative: return 2;
    case Shape::register_rel:
    case Shape::jump:
    case Shape::trapa: return 3;
    case Shape::rts:
    case Shape::rte: return 4;
    }
    return 1;
}

struct Aim {
    const char* syntax;
    Shape shape;
};

const Aim aims[] = {
    {"BT label", Shape::conditional},   {"BF label", Shape::conditional},  {"BT/S label", Shape::delayed_cond},
    {"BF/S label", Shape::delayed_cond}, {"BRA label", Shape::relative},    {"BSR label", Shape::relative},
    {"BRAF Rn", Shape::register_rel},   {"BSRF Rn", Shape::register_rel}, {"JMP @Rn", Shape::jump},
    {"JSR @Rn", Shape::jump},           {"RTS", Shape::rts},               {"RTE", Shape::rte},
    {"TRAPA #imm", Shape::trapa},
};

bool find_aim(const char* syntax, Shape* shape)
{
    for (const Aim& aim : aims) {
        if (std::strcmp(aim.syntax, syntax) == 0) {
            *shape = aim.shape;
            return true;
        }
    }
    return false;
}

bool is_block_ending(int index)
{
    Shape shape;
    return instruction_patterns[index].has(ENDS_BLOCK) || find_aim(instruction_patterns[index].syntax, &shape);
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

constexpr uint16_t mov_l_pc(uint32_t n, uint32_t disp) { return static_cast<uint16_t>(0xD000 | (n << 8) | disp); }
constexpr uint16_t lds_pr(uint32_t m) { return static_cast<uint16_t>(0x402A | (m << 8)); }
constexpr uint16_t ldc_spc(uint32_t m) { return static_cast<uint16_t>(0x404E | (m << 8)); }
constexpr uint16_t ldc_vbr(uint32_t m) { return static_cast<uint16_t>(0x402E | (m << 8)); }

struct Unit {
    Shape shape = Shape::plain;
    uint16_t opcode = 0;
    uint16_t slot = 0;
    int target = 0;  // unit index; the unit count means end_pc
    uint32_t literal_register = 0;
};

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed)
    {
        for (int i = 0; i < INSTRUCTION_COUNT; i++) {
            Shape shape;
            if (find_aim(instruction_patterns[i].syntax, &shape)) {
                branches_.push_back(i);
            } else if (!is_block_ending(i)) {
                plain_.push_back(i);
            }
        }
    }

    GeneratedProgram generate(int unit_count);

private:
    uint32_t random() { return rng_(); }
    uint32_t below(uint32_t n) { return random() % n; }

    uint16_t opcode_of(int index)
    {
        const InstructionPattern& p = instruction_patterns[index];
        for (;;) {
            const uint16_t op = static_cast<uint16_t>(p.value | (random() & ~p.mask & 0xFFFF));
            if (decode_instruction_index(op) == index) {
                return op;
            }
        }
    }

    // A plain instruction whose syntax passes the slot's rule.
    uint16_t plain_opcode(const char* excluded = nullptr)
    {
        for (;;) {
            const int index = plain_[below(static_cast<uint32_t>(plain_.size()))];
            if (excluded == nullptr || !contains(instruction_patterns[index].syntax, excluded)) {
                return opcode_of(index);
            }
        }
    }

    CpuContext random_registers();

    std::mt19937 rng_;
    std::vector<int> plain_;
    std::vector<int> branches_;
};

CpuContext Generator::random_registers()
{
    CpuContext c{};
    for (uint32_t& r : c.r) {
        // Half of the registers point into the data area, so that loads and stores mostly reach
        // memory with contents; the rest are arbitrary.
        r = below(2) == 0 ? 0x8C801000 + (random() & 0x1FFC) : random();
    }
    c.r[15] = 0x8C803000 - (random() & 0x3C);
    for (uint32_t& f : c.fp) {
        f = below(2) == 0 ? random() : (0x3F800000 + (random() & 0x00FFFFFF)) ^ (random() & 0x80000000);
    }
    c.sr = random() & SR_VALID_MASK;
    c.gbr = 0x8C802000 + (random() & 0xFFC);
    c.vbr = random();
    c.mach = random();
    c.macl = random();
    c.pr = random();
    c.ssr = random();
    c.spc = random();
    c.dbr = random();
    c.sgr = random();
    c.fpscr = FPSCR_DN | (random() & (FPSCR_RM | FPSCR_PR | FPSCR_SZ | FPSCR_FR));
    if (below(8) == 0) {
        c.fpscr |= random() & (0x1Fu << 7);  // some programs run with FPU exceptions enabled
    }
    c.fpul = random();
    return c;
}

GeneratedProgram Generator::generate(int unit_count)
{
    GeneratedProgram result;
    GuestProgram& program = result.program;
    // Code in the first MiB of Program RAM, and beyond it through another mirror.
    program.code_address = below(2) == 0 ? 0x8C010000 : 0xACA00000 + (below(0x100) << 4);
    const uint32_t base = program.code_address;

    std::vector<Unit> units(unit_count);
    std::vector<uint32_t> start(unit_count + 1);
    uint32_t address = base;
    for (int i = 0; i < unit_count; i++) {
        Unit& u = units[i];
        if (below(4) == 0) {
            const int index = branches_[below(static_cast<uint32_t>(branches_.size()))];
            find_aim(instruction_patterns[index].syntax, &u.shape);
            u.opcode = opcode_of(index);
        } else {
            u.opcode = plain_opcode();
        }
        start[i] = address;
        address += 2 * shape_length(u.shape);
    }
    start[unit_count] = address;
    program.end_pc = address;
    const uint32_t pool = (address + 4 + 3) & ~3u;

    std::vector<uint16_t> code;
    std::vector<uint32_t> literals;
    auto literal_load = [&](uint32_t reg, uint32_t value) {
        const uint32_t at = base + 2 * static_cast<uint32_t>(code.size());
        const uint32_t literal = pool + 4 * static_cast<uint32_t>(literals.size());
        const uint32_t disp = (literal - ((at & ~3u) + 4)) / 4;
        if (disp > 255) {
            ADD_FAILURE() << "generated program too long for its literal pool";
        }
        literals.push_back(value);
        code.push_back(mov_l_pc(reg, disp & 0xFF));
    };

    for (int i = 0; i < unit_count; i++) {
        Unit& u = units[i];
        if (u.shape == Shape::plain) {
            code.push_back(u.opcode);
            continue;
        }
        // A forward target at a unit start; displacement branches must reach it.
        const int farthest = std::min(unit_count, i + 48);
        u.target = i + 1 + static_cast<int>(below(static_cast<uint32_t>(farthest - i)));
        const uint32_t a = start[i];
        const int64_t reach = u.shape == Shape::conditional || u.shape == Shape::delayed_cond ? 254 : 4094;
        if (static_cast<int64_t>(start[u.target]) - (a + 4) > reach) {
            u.target = i + 1;
        }
        const uint32_t target = start[u.target];
        const uint32_t n = field_n(u.opcode);
        const uint32_t k = below(16);
        switch (u.shape) {
        case Shape::plain: break;
        case Shape::conditional:
        case Shape::delayed_cond: {
            const uint32_t d = ((target - (a + 4)) / 2) & 0xFF;
            code.push_back(static_cast<uint16_t>((u.opcode & 0xFF00) | d));
            if (u.shape == Shape::delayed_cond) {
                code.push_back(plain_opcode());
            }
            break;
        }
        case Shape::relative: {
            const uint32_t d = ((target - (a + 4)) / 2) & 0xFFF;
            code.push_back(static_cast<uint16_t>((u.opcode & 0xF000) | d));
            code.push_back(plain_opcode());
            break;
        }
        case Shape::register_rel:
            literal_load(n, target - (a + 2 + 4));
            code.push_back(u.opcode);
            code.push_back(plain_opcode());
            break;
        case Shape::jump: {
            literal_load(n, target);
            code.push_back(u.opcode);
            const uint16_t slot = plain_opcode("MOVA");
            const char* syntax = instruction_patterns[decode_instruction_index(slot)].syntax;
            result.jump_slot_may_report = result.jump_slot_may_report || contains(syntax, "@") || syntax[0] == 'F';
            code.push_back(slot);
            break;
        }
        case Shape::rts:
            literal_load(k, target);
            code.push_back(lds_pr(k));
            code.push_back(u.opcode);
            code.push_back(plain_opcode("PR"));
            break;
        case Shape::rte:
            literal_load(k, target);
            code.push_back(ldc_spc(k));
            code.push_back(u.opcode);
            code.push_back(plain_opcode("SPC"));
            break;
        case Shape::trapa:
            literal_load(k, target - 0x100);
            code.push_back(ldc_vbr(k));
            code.push_back(u.opcode);
            break;
        }
    }
    code.push_back(BRA_SELF);
    code.push_back(NOP);
    while (base + 2 * code.size() < pool) {
        code.push_back(NOP);
    }
    for (uint32_t literal : literals) {
        code.push_back(static_cast<uint16_t>(literal));
        code.push_back(static_cast<uint16_t>(literal >> 16));
    }
    program.code = code;

    GuestData data{0x8C800000, std::vector<uint8_t>(0x4000)};
    for (uint8_t& byte : data.bytes) {
        byte = static_cast<uint8_t>(random());
    }
    program.data.push_back(data);
    program.initial = random_registers();
    program.initial.pc = base;
    program.max_blocks = 4 * static_cast<uint64_t>(unit_count) + 100;
    return result;
}

}  // namespace

GeneratedProgram generate_program(uint32_t seed, int units) { return Generator(seed).generate(units); }

std::vector<std::string> unaimed_branches()
{
    std::vector<std::string> missing;
    for (int i = 0; i < INSTRUCTION_COUNT; i++) {
        Shape shape;
        if (instruction_patterns[i].has(ENDS_BLOCK) && !find_aim(instruction_patterns[i].syntax, &shape)) {
            missing.push_back(instruction_patterns[i].syntax);
        }
    }
    return missing;
}

}  // namespace talvo
