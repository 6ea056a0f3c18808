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
    idiom,          // the instructions of a shortcut, with the literals they need
};

// Length in 16-bit instructions. Each number must equal what generate() emits for the shape, or
// the addresses of later units no longer match the code: rts is 4 for the literal load, LDS, RTS
// and slot. For an idiom, generate() uses the number of items instead.
int shape_length(Shape shape)
{
    switch (shape) {
    case Shape::idiom:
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

// The syntax must match the instruction list character for character. A branch spelled differently
// there is not found here, and unaimed_branches() then lists it if it ends a block.
const Aim aims[] = {
    {"BT label", Shape::conditional},   {"BF label", Shape::conditional},  {"BT/S label", Shape::delayed_cond},
    {"BF/S label", Shape::delayed_cond}, {"BRA label", Shape::relative},    {"BSR label", Shape::relative},
    {"BRAF Rn", Shape::register_rel},   {"BSRF Rn", Shape::register_rel}, {"JMP @Rn", Shape::jump},
    {"JSR @Rn", Shape::jump},           {"RTS", Shape::rts},               {"RTE", Shape::rte},
    {"TRAPA #imm", Shape::trapa},
};

// Leaves *shape untouched when it returns false, so callers may read the shape only after true.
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

// disp counts longwords and must fit 8 bits, or it would spill into the register field:
// mov_l_pc(3, 5) gives 0xD305.
constexpr uint16_t mov_l_pc(uint32_t n, uint32_t disp) { return static_cast<uint16_t>(0xD000 | (n << 8) | disp); }
constexpr uint16_t lds_pr(uint32_t m) { return static_cast<uint16_t>(0x402A | (m << 8)); }
constexpr uint16_t ldc_spc(uint32_t m) { return static_cast<uint16_t>(0x404E | (m << 8)); }
constexpr uint16_t ldc_vbr(uint32_t m) { return static_cast<uint16_t>(0x402E | (m << 8)); }

// One instruction of an idiom: an opcode, a literal load of a value into a register, a BF/S
// back to an earlier instruction of the same idiom (a loop), a branch by displacement to any
// item of the idiom (the item count: the instruction after it), or a literal load of an item's
// address, or of its distance from the pc + 4 of a BRAF or BSRF item.
struct IdiomItem {
    enum Kind { opcode, literal, loop_back, branch_to, address_of } kind = opcode;
    uint16_t value16 = 0;  // the opcode, its displacement 0 for branch_to
    uint32_t reg = 0;
    uint32_t value = 0;    // the literal, or the item the loop, branch or address goes to
    int32_t from = -1;     // address_of: the far branch the distance is for, or -1: the address
};

struct Unit {
    std::vector<IdiomItem> idiom;
    Shape shape = Shape::plain;
    uint16_t opcode = 0;
    uint16_t slot = 0;
    int target = 0;  // unit index; the unit count means end_pc
    uint32_t literal_register = 0;
};

class Generator {
public:
    explicit Generator(uint32_t seed, const Shortcut* shortcut = nullptr) : rng_(seed), shortcut_(shortcut)
    {
        // An instruction that ends a block but has no aim joins neither list, so it is never
        // drawn.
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
    // n must not be zero. mt19937 has a fixed output sequence and the modulo keeps it so, while
    // the standard distributions may differ from one library to another.
    uint32_t below(uint32_t n) { return random() % n; }

    uint16_t opcode_of(int index)
    {
        const InstructionPattern& p = instruction_patterns[index];
        for (;;) {
            // The fixed bits come from the pattern, and the bits outside its mask, the operands,
            // are random.
            const uint16_t op = static_cast<uint16_t>(p.value | (random() & ~p.mask & 0xFFFF));
            // Random operand bits can form an opcode that decodes as another list entry or as
            // none; such a draw is thrown away and repeated.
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
            // The excluded text is matched anywhere in the syntax, and the draw repeats until one
            // passes, so it must leave at least one plain instruction.
            if (excluded == nullptr || !contains(instruction_patterns[index].syntax, excluded)) {
                return opcode_of(index);
            }
        }
    }

    CpuContext random_registers();
    std::vector<IdiomItem> idiom();
    void calls_and_returns(std::vector<IdiomItem>& items);
    void alternating_targets(std::vector<IdiomItem>& items);
    std::vector<uint32_t> distinct_registers(size_t count);
    uint32_t edge_address(bool for_store);
    int32_t edge_immediate();
    uint32_t edge_value();
    uint32_t other_register(uint32_t than);

    std::mt19937 rng_;
    const Shortcut* shortcut_;
    std::vector<int> plain_;
    std::vector<int> branches_;
    // Blocks the idioms' loops and recursions run beyond the program's length.
    uint64_t extra_blocks_ = 0;
};

CpuContext Generator::random_registers()
{
    CpuContext c{};
    for (uint32_t& r : c.r) {
        // Half of the registers point into the data area, so that loads and stores mostly reach
        // memory with contents; the rest are arbitrary.
        r = below(2) == 0 ? 0x8C801000 + (random() & 0x1FFC) : random();
    }
    // R15 starts longword-aligned between 0x8C802FC4 and 0x8C803000, so pushes and pops near it
    // stay inside the data area, which generate() lays from 0x8C800000 up to 0x8C804000.
    c.r[15] = 0x8C803000 - (random() & 0x3C);
    for (uint32_t& f : c.fp) {
        // Half of the values are arbitrary bits, NaNs and denormals included. The others run from
        // 1.0 (0x3F800000) to just under 4.0 (0x407FFFFF) with a random sign, so that arithmetic
        // often has ordinary operands.
        f = below(2) == 0 ? random() : (0x3F800000 + (random() & 0x00FFFFFF)) ^ (random() & 0x80000000);
    }
    c.sr = random() & SR_VALID_MASK;
    // At most 0x8C802FFC, so even the largest GBR displacement, 255 longwords or 1020 bytes, ends
    // inside the data area.
    c.gbr = 0x8C802000 + (random() & 0xFFC);
    c.vbr = random();
    c.mach = random();
    c.macl = random();
    c.pr = random();
    c.ssr = random();
    c.spc = random();
    c.dbr = random();
    c.sgr = random();
    // DN is set in every program, while rounding, precision, transfer size and register bank vary.
    c.fpscr = FPSCR_DN | (random() & (FPSCR_RM | FPSCR_PR | FPSCR_SZ | FPSCR_FR));
    if (below(8) == 0) {
        c.fpscr |= random() & (0x1Fu << 7);  // some programs run with FPU exceptions enabled
    }
    c.fpul = random();
    return c;
}

namespace {

// Register numbers must be below 16, or they run into the neighbouring fields. op_nm(MOV, 1, 14)
// gives 0x61E3, MOV R14,R1.
uint16_t op_nm(uint16_t base, uint32_t n, uint32_t m) { return static_cast<uint16_t>(base | n << 8 | m << 4); }
uint16_t op_n(uint16_t base, uint32_t n) { return static_cast<uint16_t>(base | n << 8); }
// The mask keeps a negative immediate from setting the bits above its field: op_imm(ADD_IMM, 1,
// -8) gives 0x71F8.
uint16_t op_imm(uint16_t base, uint32_t n, int32_t imm) { return static_cast<uint16_t>(base | n << 8 | (imm & 0xFF)); }

IdiomItem instruction(uint16_t opcode) { return {IdiomItem::opcode, opcode, 0, 0}; }
IdiomItem literal(uint32_t reg, uint32_t value) { return {IdiomItem::literal, 0, reg, value}; }

constexpr uint16_t MOV = 0x6003, ADD_IMM = 0x7000, MOV_L_LOAD_DISP = 0x5000, MOV_L_STORE_DISP = 0x1000;
constexpr uint16_t ADD = 0x300C, XOR = 0x200A, CMP_GE = 0x3003, DT = 0x4010, SETT = 0x0018, CLRT = 0x0008;
constexpr uint16_t FSCHG = 0xF3FD;
constexpr uint16_t BRA = 0xA000, BSR = 0xB000, BT = 0x8900, BF = 0x8B00, RTS = 0x000B;
constexpr uint16_t JSR = 0x400B, JMP = 0x402B, BSRF = 0x0003, BRAF = 0x0023;
constexpr uint16_t STS_L_PR = 0x4022, LDS_L_PR = 0x4026, LDS_PR = 0x402A, MOV_L_STORE = 0x2002;

IdiomItem branch_to(uint16_t opcode, size_t item) { return {IdiomItem::branch_to, opcode, 0, static_cast<uint32_t>(item)}; }
IdiomItem address_of(uint32_t reg, size_t item, int32_t from = -1)
{
    return {IdiomItem::address_of, 0, reg, static_cast<uint32_t>(item), from};
}

}  // namespace

std::vector<uint32_t> Generator::distinct_registers(size_t count)
{
    std::vector<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};  // R15 is the stack
    std::shuffle(all.begin(), all.end(), rng_);
    all.resize(count);
    return all;
}

// A call and its return, by BSR, JSR or BSRF, with a stack in the data area. Two passes through
// one call, whose callee returns to it the first time, so that the code there is translated,
// and the second time returns (as in the first) or goes elsewhere (to the end): to an address it
// writes to PR (LDS) or over the saved PR on the stack before it loads it back (LDS.L @R15+,PR).
// Or two calls of the same routine from two places, or a recursion of 1 to 100 calls, deeper
// than the calls a frame keeps, that then unwinds. The slots add to a register of their own.
void Generator::calls_and_returns(std::vector<IdiomItem>& items)
{
    const std::vector<uint32_t> regs = distinct_registers(4);
    const uint32_t counter = regs[0], target = regs[1], slot_register = regs[2], copy = regs[3];
    auto slot = [&] { items.push_back(instruction(op_imm(ADD_IMM, slot_register, edge_immediate()))); };
    // Returns the index of the call instruction; aim() points it at the callee once the callee's
    // place is known.
    auto call = [&](size_t callee) {
        switch (below(3)) {
        case 0: items.push_back(branch_to(BSR, callee)); break;
        case 1:
            items.push_back(address_of(target, callee));
            items.push_back(instruction(op_n(JSR, target)));
            break;
        default:
            items.push_back(address_of(target, callee, static_cast<int32_t>(items.size() + 1)));
            items.push_back(instruction(op_n(BSRF, target)));
            break;
        }
        slot();
        return items.size() - 2;
    };
    auto aim = [&](size_t call_at, size_t callee) {
        if (items[call_at].kind == IdiomItem::branch_to) {
            items[call_at].value = static_cast<uint32_t>(callee);
        } else {
            items[call_at - 1].value = static_cast<uint32_t>(callee);
        }
    };
    items.push_back(literal(15, 0x8C803F00 - 4 * below(16)));
    const uint32_t variant = below(6);
    if (variant == 5) {
        const uint32_t depth = 1 + below(100);
        items.push_back(literal(counter, depth));
        const size_t first_call = call(0);
        const size_t over = items.size();
        items.push_back(branch_to(BRA, 0));
        slot();
        const size_t routine = items.size();
        aim(first_call, routine);
        items.push_back(instruction(op_n(STS_L_PR, 15)));
        items.push_back(instruction(op_n(DT, counter)));
        const size_t skip = items.size();
        items.push_back(branch_to(BT, 0));
        aim(call(0), routine);
        items[skip].value = static_cast<uint32_t>(items.size());
        items.push_back(instruction(op_n(LDS_L_PR, 15)));
        items.push_back(instruction(RTS));
        slot();
        items[over].value = static_cast<uint32_t>(items.size());
        extra_blocks_ += 6 * depth;
        return;
    }
    if (variant == 4) {
        const size_t first_call = call(0);
        const size_t second_call = call(0);
        const size_t over = items.size();
        items.push_back(branch_to(BRA, 0));
        slot();
        aim(first_call, items.size());
        aim(second_call, items.size());
        slot();
        items.push_back(instruction(RTS));
        slot();
        items[over].value = static_cast<uint32_t>(items.size());
        extra_blocks_ += 8;
        return;
    }
    items.push_back(literal(counter, 2));
    const size_t top = items.size();
    const size_t the_call = call(0);
    items.push_back(instruction(op_n(DT, counter)));
    items.push_back(branch_to(BF, top));
    const size_t over = items.size();
    items.push_back(branch_to(BRA, 0));
    slot();
    aim(the_call, items.size());
    // The end of the idiom, for the return addresses the callee makes: patched once known.
    std::vector<size_t> to_end = {over};
    // In the second pass only (the counter at 1), T set: the callee goes elsewhere.
    std::vector<size_t> skips;
    auto second_pass_only = [&] {
        items.push_back(instruction(op_nm(MOV, copy, counter)));
        items.push_back(instruction(op_n(DT, copy)));
        skips.push_back(items.size());
        items.push_back(branch_to(BF, 0));
    };
    switch (variant) {
    case 1:  // LDS Rk,PR
        second_pass_only();
        to_end.push_back(items.size());
        items.push_back(address_of(target, 0));
        items.push_back(instruction(op_n(LDS_PR, target)));
        break;
    case 2:  // the saved PR overwritten on the stack
        items.push_back(instruction(op_n(STS_L_PR, 15)));
        second_pass_only();
        to_end.push_back(items.size());
        items.push_back(address_of(target, 0));
        items.push_back(instruction(op_nm(MOV_L_STORE, 15, target)));
        break;
    case 3:  // the saved PR loaded back as it was
        items.push_back(instruction(op_n(STS_L_PR, 15)));
        slot();
        break;
    default: slot(); break;
    }
    for (size_t k : skips) {
        items[k].value = static_cast<uint32_t>(items.size());
    }
    if (variant == 2 || variant == 3) {
        items.push_back(instruction(op_n(LDS_L_PR, 15)));
    }
    items.push_back(instruction(RTS));
    slot();
    for (size_t k : to_end) {
        items[k].value = static_cast<uint32_t>(items.size());
    }
    extra_blocks_ += 16;
}

// A loop whose JMP, BRAF, JSR or BSRF goes to two places by turns, or now and then to one place
// only; each place counts the passes down and goes back to the loop until the count ends.
void Generator::alternating_targets(std::vector<IdiomItem>& items)
{
    const std::vector<uint32_t> regs = distinct_registers(5);
    const uint32_t first = regs[0], second = regs[1], counter = regs[2], swap = regs[3], slot_register = regs[4];
    static constexpr uint16_t jumps[] = {JMP, BRAF, JSR, BSRF};
    const uint16_t jump = jumps[below(std::size(jumps))];
    const bool far = jump == BRAF || jump == BSRF;
    const bool one_place = below(4) == 0;
    // Items: 0-2 the literals, 3 the loop, 6 the jump, 8 and 12 the two places, 16 the end.
    constexpr size_t LOOP = 3, JUMP = 6, PLACE_A = 8, PLACE_B = 12, END = 16;
    const int32_t from = far ? static_cast<int32_t>(JUMP) : -1;
    items.push_back(address_of(first, PLACE_A, from));
    items.push_back(address_of(second, one_place ? PLACE_A : PLACE_B, from));
    const uint32_t passes = 1 + below(8);
    items.push_back(literal(counter, passes));
    items.push_back(instruction(op_nm(MOV, swap, first)));
    items.push_back(instruction(op_nm(MOV, first, second)));
    items.push_back(instruction(op_nm(MOV, second, swap)));
    items.push_back(instruction(op_n(jump, second)));
    items.push_back(instruction(op_imm(ADD_IMM, slot_register, edge_immediate())));
    for (int place = 0; place < 2; place++) {
        items.push_back(instruction(op_n(DT, counter)));
        items.push_back(branch_to(BF, LOOP));
        items.push_back(branch_to(BRA, END));
        items.push_back(instruction(op_imm(ADD_IMM, slot_register, edge_immediate())));
    }
    static_assert(PLACE_B == PLACE_A + 4);
    if (items.size() != END) {
        ADD_FAILURE() << "the alternating targets' items moved";
    }
    extra_blocks_ += 4 * passes;
}

// Addresses where an access is most likely to be handled wrong: the data area, the ends of 64 KiB
// pages and of Program RAM, just past it, other mirrors, unmapped space, the top of the address
// space. None of them holds code.
uint32_t Generator::edge_address(bool for_store)
{
    static constexpr uint32_t edges[] = {0x8C80FFFC, 0x8C80FFFE, 0x8C80FFFF, 0x8C810000, 0x8CFFFFFC, 0x8CFFFFFE,
                                         0x8CFFFFFF, 0x8D000000, 0x8D000040, 0xAC800100, 0x0C800100, 0x8C7FFFFE,
                                         0xA5000000, 0xFFFFFFFC, 0x8C800000};
    // A store gets a data-area address half of the time, a load one time in six (1/3 times 1/2).
    // The rest come from the table.
    if (below(3) == 0 || for_store) {
        if (below(2) == 0) {
            return 0x8C801000 + (random() & 0x1FFC);
        }
    }
    return edges[below(std::size(edges))];
}

int32_t Generator::edge_immediate()
{
    static constexpr int32_t edges[] = {-128, -127, -64, -8, -4, -1, 0, 1, 4, 64, 127};
    // One time in four any signed byte: the low 8 bits of the draw are sign-extended, so 0xF8
    // becomes -8.
    return below(4) == 0 ? static_cast<int8_t>(random()) : edges[below(std::size(edges))];
}

uint32_t Generator::edge_value()
{
    static constexpr uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
    return below(4) == 0 ? random() : edges[below(std::size(edges))];
}

uint32_t Generator::other_register(uint32_t than)
{
    for (;;) {
        const uint32_t k = below(16);
        if (k != than) {
            return k;
        }
    }
}

std::vector<IdiomItem> Generator::idiom()
{
    std::vector<IdiomItem> items;
    const uint32_t n = below(16);
    const uint32_t m = below(4) == 0 ? n : below(16);  // the same register in two roles, now and then
    const uint32_t k = other_register(n);
    auto maybe_edge_base = [&](uint32_t reg, bool for_store) {
        if (for_store || below(2) == 0) {
            items.push_back(literal(reg, edge_address(for_store)));
        }
    };
    switch (*shortcut_) {
    case Shortcut::frame_load:
        maybe_edge_base(m, false);
        for (uint32_t times = 1 + below(3); times > 0; times--) {
            static constexpr uint32_t displacements[] = {0, 1, 15};
            const uint32_t d = below(4) == 0 ? below(16) : displacements[below(3)];
            items.push_back(instruction(op_nm(MOV, n, m)));
            items.push_back(instruction(op_imm(ADD_IMM, n, edge_immediate())));
            items.push_back(instruction(static_cast<uint16_t>(op_nm(MOV_L_LOAD_DISP, n, n) | d)));
            if (m == n) {
                break;  // the base is gone
            }
        }
        break;
    case Shortcut::address_lea:
        maybe_edge_base(m, false);
        for (int times = 0; times < 3; times++) {
            items.push_back(instruction(op_nm(MOV, n, m)));
            items.push_back(instruction(op_imm(ADD_IMM, n, edge_immediate())));
            items.push_back(instruction(below(2) == 0 ? op_nm(ADD, k, n) : op_nm(CMP_GE, m, n)));
        }
        break;
    case Shortcut::carry_kept: {
        items.push_back(instruction(below(2) == 0 ? SETT : CLRT));
        const uint32_t regs[3] = {n, m, k};
        for (uint32_t r : regs) {
            items.push_back(literal(r, edge_value()));
        }
        static constexpr uint16_t chain[] = {0x300E /* ADDC */, 0x300A /* SUBC */, 0x600A /* NEGC */,
                                             0x4000 /* SHLL */, 0x4001 /* SHLR */, 0x4024 /* ROTCL */,
                                             0x4025 /* ROTCR */, 0x4020 /* SHAL */, 0x4021 /* SHAR */};
        for (uint32_t count = 2 + below(4); count > 0; count--) {
            const uint16_t base = chain[below(std::size(chain))];
            const uint32_t a = regs[below(3)];
            const uint32_t b = regs[below(3)];
            items.push_back(instruction((base & 0xF000) == 0x4000 ? op_n(base, a) : op_nm(base, a, b)));
        }
        break;
    }
    case Shortcut::division_after_div0u:
    case Shortcut::division_chain:
    case Shortcut::division_q_kept: {
        // Steps of a division with Q kept out of SR from one to the next: runs of DIV1, ROTCL
        // between them or not, and between the steps instructions that leave T and SR alone (the
        // run's registers moved, added to or changed, the one ROTCL keeps Q in among them; a store
        // to the edges of memory, which may call its routine), and ones that read or write T or SR
        // (STC SR, MOVT, a compare, CLRT, ROTCR, DIV0U), which must find Q in SR.
        constexpr uint16_t DIV0U = 0x0019, DIV0S = 0x2007, DIV1 = 0x3004, ROTCL = 0x4024, ROTCR = 0x4025;
        constexpr uint16_t STC_SR = 0x0002, MOVT = 0x0029, CMP_EQ = 0x3000, XTRCT = 0x200D, SWAP_W = 0x6009;
        constexpr uint16_t MOV_L_PUSH = 0x2006;
        const uint32_t x = below(5) == 0 ? below(16) : k;
        const uint32_t divisor = below(5) == 0 ? below(16) : other_register(n);
        uint32_t base = below(16);
        while (base == n || base == x || base == divisor) {
            base = below(16);
        }
        for (uint32_t r : {x, divisor, n}) {
            if (below(3) != 0) {
                items.push_back(literal(r, below(3) == 0 ? static_cast<uint32_t>(below(8)) : edge_value()));
            }
        }
        items.push_back(literal(base, edge_address(true)));
        switch (below(4)) {
        case 0: items.push_back(instruction(DIV0U)); break;
        case 1: items.push_back(instruction(op_nm(DIV0S, n, divisor))); break;
        case 2: items.push_back(instruction(below(2) == 0 ? SETT : CLRT)); break;
        default: break;
        }
        const uint32_t run[3] = {n, x, divisor};
        for (uint32_t length = 2 + below(12); length > 0; length--) {
            const uint32_t a = below(3) == 0 ? below(16) : run[below(3)];
            const uint32_t b = below(3) == 0 ? below(16) : run[below(3)];
            switch (below(10)) {
            case 0: items.push_back(instruction(op_n(ROTCL, x))); break;
            case 1: {
                const uint16_t leave_t_alone[] = {op_nm(MOV, a, b), op_imm(ADD_IMM, a, edge_immediate()),
                                                  op_nm(XTRCT, a, b), op_nm(SWAP_W, a, b),
                                                  op_nm(MOV_L_PUSH, base, a)};
                items.push_back(instruction(leave_t_alone[below(std::size(leave_t_alone))]));
                break;
            }
            case 2:
                if (below(2) == 0) {
                    const uint16_t need_q[] = {op_n(STC_SR, a), op_n(MOVT, a), op_nm(CMP_EQ, a, b), CLRT,
                                               op_n(ROTCR, x), DIV0U};
                    items.push_back(instruction(need_q[below(std::size(need_q))]));
                    break;
                }
                [[fallthrough]];
            case 3:
                items.push_back(instruction(op_n(ROTCL, x)));
                items.push_back(instruction(op_nm(DIV1, n, divisor)));
                break;
            default: items.push_back(instruction(op_nm(DIV1, n, divisor))); break;
            }
        }
        break;
    }
    case Shortcut::division_run_inline:
    case Shortcut::division_run: {
        // Mostly the division libgcc makes: DIV0U or DIV0S, then (ROTCL Rx; DIV1 Rm,Rn) pairs, the
        // remainder and divisor at the edges; now and then the steps in another order, DIV1 alone,
        // or registers that share a role, which the routine must step through.
        constexpr uint16_t DIV0U = 0x0019, DIV0S = 0x2007, DIV1 = 0x3004, ROTCL = 0x4024;
        const uint32_t x = below(5) == 0 ? below(16) : k;
        const uint32_t divisor = below(5) == 0 ? below(16) : other_register(n);
        for (uint32_t r : {x, divisor, n}) {
            if (below(3) != 0) {
                items.push_back(literal(r, below(3) == 0 ? static_cast<uint32_t>(below(8)) : edge_value()));
            }
        }
        switch (below(4)) {
        case 0: items.push_back(instruction(DIV0U)); break;
        case 1: items.push_back(instruction(op_nm(DIV0S, n, divisor))); break;
        case 2: items.push_back(instruction(below(2) == 0 ? SETT : CLRT)); break;
        default: break;  // Q, M and T as the program left them
        }
        // Whole 32-bit divisions now and then, runs just long enough for the call, and runs too
        // short for it; the short ones keep the program within its literals' reach.
        const uint32_t shape = below(6);  // 0: DIV1 alone, 1: DIV1 first, 2: mixed, else pairs
        const uint32_t length = below(12) == 0 ? 64 : below(2) == 0 ? 2 + below(12) : 24 + 2 * below(3);
        for (uint32_t i = 0; i < length; i++) {
            const bool rotcl = shape == 1 ? i % 2 == 1 : shape == 2 ? below(3) == 0 : shape >= 3 && i % 2 == 0;
            items.push_back(instruction(rotcl ? op_n(ROTCL, x) : op_nm(DIV1, n, divisor)));
        }
        break;
    }
    case Shortcut::mac_forwarded: {
        // A product taken at once, twice over, or after an instruction between (another product,
        // LDS into the other half, a register copy), by every multiplication, at the edges.
        static constexpr uint16_t products[] = {0x0007 /* MUL.L */, 0x200F /* MULS.W */, 0x200E /* MULU.W */,
                                                0x300D /* DMULS.L */, 0x3005 /* DMULU.L */};
        static constexpr uint16_t STS_MACH = 0x000A, STS_MACL = 0x001A, LDS_MACH = 0x400A, LDS_MACL = 0x401A;
        for (uint32_t r : {n, m}) {
            items.push_back(literal(r, edge_value()));
        }
        for (uint32_t times = 1 + below(3); times > 0; times--) {
            items.push_back(instruction(op_nm(products[below(std::size(products))], n, m)));
            switch (below(5)) {
            case 0: items.push_back(instruction(op_n(below(2) == 0 ? LDS_MACH : LDS_MACL, k))); break;
            case 1: items.push_back(instruction(op_nm(MOV, k, n))); break;
            default: break;
            }
            for (uint32_t reads = 1 + below(2); reads > 0; reads--) {
                const uint32_t into = below(3) == 0 ? n : below(2) == 0 ? m : k;
                items.push_back(instruction(op_n(below(2) == 0 ? STS_MACH : STS_MACL, into)));
            }
        }
        break;
    }
    case Shortcut::store_forwarded: {
        const uint32_t base = other_register(0);
        items.push_back(literal(base, 0x8C801000 + (random() & 0x1FF0)));
        const uint32_t d = below(2) == 0 ? 0 : below(16);
        const uint32_t value = below(4) == 0 ? base : other_register(base);
        items.push_back(instruction(static_cast<uint16_t>(op_nm(MOV_L_STORE_DISP, base, value) | d)));
        switch (below(4)) {
        case 0: items.push_back(instruction(op_imm(ADD_IMM, value, 1))); break;  // the value moves on
        case 1: items.push_back(instruction(static_cast<uint16_t>(op_nm(MOV_L_STORE_DISP, base, k) | below(16)))); break;
        default: break;
        }
        const uint32_t into = below(3) == 0 ? value : (below(2) == 0 ? base : k);
        items.push_back(instruction(static_cast<uint16_t>(op_nm(MOV_L_LOAD_DISP, into, base) | (below(4) == 0 ? below(16) : d))));
        break;
    }
    case Shortcut::access_checked_at_entry:
    case Shortcut::entry_bail:
    case Shortcut::program_ram_inline:
    case Shortcut::access_out_of_line: {
        const uint32_t base = other_register(0);
        const bool many = *shortcut_ == Shortcut::access_checked_at_entry || *shortcut_ == Shortcut::entry_bail;
        items.push_back(literal(base, edge_address(true)));
        items.push_back(literal(0, static_cast<uint32_t>(edge_immediate())));
        static constexpr uint16_t forms[] = {
            0x6000, 0x6001, 0x6002,  // MOV.x @Rm,Rn
            0x2000, 0x2001, 0x2002,  // MOV.x Rm,@Rn
            0x6006, 0x2006,          // MOV.L @Rm+,Rn, MOV.L Rm,@-Rn
            0x000C, 0x000E, 0x0006,  // MOV.B/L @(R0,Rm),Rn, MOV.L Rm,@(R0,Rn)
            0x5000, 0x1000,          // MOV.L @(disp,Rm),Rn, MOV.L Rm,@(disp,Rn)
        };
        for (uint32_t count = many ? 2 + below(4) : 1; count > 0; count--) {
            const uint16_t form = forms[below(std::size(forms))];
            const uint32_t other = below(6) == 0 ? base : other_register(base);
            const bool loads_into_n = (form & 0xF000) == 0x6000 || (form & 0xF00F) == 0x000C ||
                                      (form & 0xF00F) == 0x000E || (form & 0xF000) == 0x5000;
            uint16_t opcode = loads_into_n ? op_nm(form, other, base) : op_nm(form, base, other);
            if ((form & 0xB000) == 0x1000) {
                opcode = static_cast<uint16_t>(opcode | (below(2) == 0 ? 15 : below(16)));
            }
            items.push_back(instruction(opcode));
        }
        break;
    }
    case Shortcut::fmov_single_or_pair: {
        const uint32_t base = other_register(0);
        items.push_back(literal(base, below(3) == 0 ? edge_address(true) : 0x8C801000 + (random() & 0x1FF8)));
        items.push_back(literal(0, below(2) == 0 ? 8 * below(8) : static_cast<uint32_t>(-8)));
        if (below(2) == 0) {
            items.push_back(instruction(FSCHG));
        }
        static constexpr uint16_t forms[] = {0xF008, 0xF00A, 0xF009, 0xF00B, 0xF006, 0xF007, 0xF00C};
        for (uint32_t count = 1 + below(3); count > 0; count--) {
            const uint16_t form = forms[below(std::size(forms))];
            const uint32_t fr = below(16);
            const bool register_in_n = form == 0xF00A || form == 0xF00B || form == 0xF007;
            items.push_back(instruction(form == 0xF00C ? op_nm(form, fr, below(16))
                                        : register_in_n ? op_nm(form, base, fr) : op_nm(form, fr, base)));
        }
        if (below(2) == 0) {
            items.push_back(instruction(FSCHG));
        }
        break;
    }
    case Shortcut::registers_cached:
    case Shortcut::loop_to_start: {
        // A counted loop whose body never writes its counter: DT Rk; BF/S back to the body.
        const uint32_t counter = k;
        items.push_back(literal(counter, 1 + below(3)));
        const size_t body = items.size();
        auto not_counter = [&] { return other_register(counter); };
        for (uint32_t count = 2 + below(5); count > 0; count--) {
            const uint32_t to = not_counter();
            switch (below(5)) {
            case 0: items.push_back(instruction(op_nm(ADD, to, below(16)))); break;
            case 1: items.push_back(instruction(op_imm(ADD_IMM, to, edge_immediate()))); break;
            case 2: items.push_back(instruction(op_nm(XOR, to, below(16)))); break;
            case 3: items.push_back(instruction(static_cast<uint16_t>(op_nm(MOV_L_LOAD_DISP, to, below(16)) | below(16)))); break;
            default:
                items.push_back(instruction(op_nm(MOV, to, below(16))));
                items.push_back(instruction(op_imm(ADD_IMM, to, edge_immediate())));
                items.push_back(instruction(static_cast<uint16_t>(op_nm(MOV_L_LOAD_DISP, to, to) | below(16))));
                break;
            }
        }
        items.push_back(instruction(op_n(DT, counter)));
        items.push_back({IdiomItem::loop_back, 0, 0, static_cast<uint32_t>(body)});
        items.push_back(instruction(op_imm(ADD_IMM, not_counter(), 1)));  // the slot
        break;
    }
    case Shortcut::hot_entry:
    case Shortcut::region_edge:
        // Both sides of a BT or BF over one instruction, and a BRA over one, go on in a region.
        items.push_back(instruction(below(2) == 0 ? 0x8900 : 0x8B00));
        items.push_back(instruction(plain_opcode()));
        items.push_back(instruction(op_imm(ADD_IMM, n, edge_immediate())));
        if (below(2) == 0) {
            items.push_back(instruction(0xA001));  // BRA past its slot and one more
            items.push_back(instruction(op_imm(ADD_IMM, m, edge_immediate())));
            items.push_back(instruction(plain_opcode()));
        }
        break;
    case Shortcut::region_loop: {
        // A counted loop of several blocks: a compare and a BT or BF over one instruction inside,
        // then DT Rk; BF/S back to its start.
        const uint32_t counter = k;
        items.push_back(literal(counter, 1 + below(4)));
        const size_t body = items.size();
        const uint32_t a = other_register(counter);
        const uint32_t b = other_register(counter);
        items.push_back(instruction(op_nm(below(2) == 0 ? CMP_GE : XOR, a, b)));
        items.push_back(instruction(below(2) == 0 ? 0x8900 : 0x8B00));  // over the next one
        items.push_back(instruction(op_imm(ADD_IMM, a, edge_immediate())));
        items.push_back(instruction(op_nm(ADD, b, a)));
        items.push_back(instruction(op_n(DT, counter)));
        items.push_back({IdiomItem::loop_back, 0, 0, static_cast<uint32_t>(body)});
        items.push_back(instruction(op_imm(ADD_IMM, other_register(counter), 1)));  // the slot
        break;
    }
    case Shortcut::branch_on_flags: {
        // Each compare's condition, now and then a move, an extension or a literal load between (of
        // the compared registers too), or an ADD, which changes the host's flags but not T; then
        // BT, BF, BT/S or BF/S over one instruction.
        static constexpr uint16_t compares[] = {0x3000 /* CMP/EQ */, 0x3002 /* CMP/HS */, 0x3003 /* CMP/GE */,
                                                0x3006 /* CMP/HI */, 0x3007 /* CMP/GT */, 0x2008 /* TST */};
        static constexpr uint16_t between[] = {MOV, 0x600C /* EXTU.B */, 0x600D /* EXTU.W */, 0x600E /* EXTS.B */,
                                               0x600F /* EXTS.W */};
        if (below(2) == 0) {
            items.push_back(literal(n, edge_value()));
        }
        items.push_back(instruction(op_nm(compares[below(std::size(compares))], n, m)));
        switch (below(5)) {
        case 0: items.push_back(instruction(op_nm(between[below(std::size(between))], below(16), below(16)))); break;
        case 1: items.push_back(instruction(op_imm(0xE000 /* MOV #imm */, below(16), edge_immediate()))); break;
        case 2: items.push_back(literal(below(16), edge_value())); break;  // MOV.L @(disp,PC)
        case 3: items.push_back(instruction(op_imm(ADD_IMM, below(16), edge_immediate()))); break;  // host flags change
        default: break;
        }
        static constexpr uint16_t branches[] = {0x8900, 0x8B00, 0x8D00, 0x8F00};  // BT, BF, BT/S, BF/S
        items.push_back(instruction(branches[below(std::size(branches))]));
        items.push_back(instruction(op_imm(ADD_IMM, k, edge_immediate())));
        items.push_back(instruction(plain_opcode()));
        break;
    }
    case Shortcut::shift_by_known_count: {
        // MOV #imm,Rm at the counts where the shift's way changes (0, 31, 32, negative, the
        // extremes), a plain instruction now and then in between, SHAD or SHLD Rm,Rn; Rm = Rn too.
        static constexpr int32_t counts[] = {0, 1, 5, 13, 31, 32, 33, 127, -1, -5, -17, -31, -32, -33, -128};
        constexpr uint16_t MOV_IMM = 0xE000, SHAD = 0x400C, SHLD = 0x400D;
        const uint32_t count_register = below(5) == 0 ? n : m;
        items.push_back(literal(n, edge_value()));
        items.push_back(instruction(op_imm(MOV_IMM, count_register, counts[below(std::size(counts))])));
        if (below(3) == 0) {
            items.push_back(instruction(op_nm(XOR, other_register(count_register), below(16))));
        }
        items.push_back(instruction(op_nm(below(2) == 0 ? SHAD : SHLD, n, count_register)));
        break;
    }
    case Shortcut::region_side_trace:
    case Shortcut::region_join: {
        // A counted loop holding a diamond: SHLR takes T from a value's bits, so that both ways
        // of the BT or BF (BT/S, BF/S) over one way run; the other way is a BRA past it. Each way
        // may push through a base register, so that they meet with its value the same or not, or
        // leave Q out of SR by a DIV1 that another after the join takes.
        constexpr uint16_t SHLR = 0x4001, DIV1 = 0x3004, MOV_L_PUSH = 0x2006;
        const uint32_t counter = k;
        const uint32_t bits = other_register(counter);
        uint32_t base = other_register(counter);
        while (base == bits) {
            base = other_register(counter);
        }
        const uint32_t a = other_register(counter);
        const uint32_t b = other_register(counter);
        items.push_back(literal(counter, 2 + below(6)));
        items.push_back(literal(bits, edge_value()));
        const size_t body = items.size();
        auto way = [&] {
            switch (below(4)) {
            case 0: return op_nm(MOV_L_PUSH, base, a);
            case 1: return op_nm(DIV1, a, b);
            case 2: return op_nm(ADD, a, b);
            default: return op_imm(ADD_IMM, a, edge_immediate());
            }
        };
        items.push_back(instruction(op_n(SHLR, bits)));
        static constexpr uint16_t conditionals[] = {0x8902, 0x8B02, 0x8D02, 0x8F02};  // to the other way
        items.push_back(instruction(conditionals[below(4)]));
        items.push_back(instruction(way()));
        items.push_back(instruction(0xA001));  // BRA to the join
        items.push_back(instruction(way()));   // its slot
        items.push_back(instruction(way()));   // the other way
        items.push_back(instruction(below(2) == 0 ? static_cast<uint16_t>(op_nm(MOV_L_LOAD_DISP, a, base) | below(4))
                                                  : op_nm(DIV1, a, b)));  // the join
        items.push_back(instruction(op_n(DT, counter)));
        items.push_back({IdiomItem::loop_back, 0, 0, static_cast<uint32_t>(body)});
        items.push_back(instruction(op_imm(ADD_IMM, other_register(counter), 1)));  // the slot
        break;
    }
    case Shortcut::linkable_exit:
    case Shortcut::cut_exit:
        items.push_back(instruction(0x8B00));  // BF to the next instruction
        break;
    case Shortcut::slot_in_block:
        items.push_back(instruction(0xA000));  // BRA past its slot
        items.push_back(instruction(op_imm(ADD_IMM, n, edge_immediate())));
        break;
    case Shortcut::return_by_host:
    case Shortcut::return_predicted:
    case Shortcut::region_call:
    case Shortcut::region_return: calls_and_returns(items); break;
    case Shortcut::indirect_cached: alternating_targets(items); break;
    case Shortcut::indirect_exit:
    case Shortcut::ending_routine:
        // The random units' JMP, JSR, RTS, RTE, TRAPA and branches whose slot is left to the
        // routine make these; the idiom adds a plain instruction.
        items.push_back(instruction(plain_opcode()));
        break;
    }
    return items;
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
        if (shortcut_ != nullptr && below(3) == 0) {
            u.shape = Shape::idiom;
            u.idiom = idiom();
        } else if (below(4) == 0) {
            const int index = branches_[below(static_cast<uint32_t>(branches_.size()))];
            find_aim(instruction_patterns[index].syntax, &u.shape);
            u.opcode = opcode_of(index);
        } else {
            u.opcode = plain_opcode();
        }
        start[i] = address;
        address += 2 * (u.shape == Shape::idiom ? static_cast<int>(u.idiom.size()) : shape_length(u.shape));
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
        if (u.shape == Shape::idiom) {
            const size_t first = code.size();
            for (const IdiomItem& item : u.idiom) {
                switch (item.kind) {
                case IdiomItem::opcode: code.push_back(item.value16); break;
                case IdiomItem::literal: literal_load(item.reg, item.value); break;
                case IdiomItem::loop_back: {
                    const int32_t back = static_cast<int32_t>(first + item.value) - static_cast<int32_t>(code.size() + 2);
                    code.push_back(static_cast<uint16_t>(0x8F00 | (static_cast<uint32_t>(back) & 0xFF)));  // BF/S
                    break;
                }
                case IdiomItem::branch_to: {
                    const int32_t distance = static_cast<int32_t>(first + item.value) - static_cast<int32_t>(code.size() + 2);
                    const bool short_reach = (item.value16 & 0xF000) == 0x8000;
                    if (distance < (short_reach ? -128 : -2048) || distance > (short_reach ? 127 : 2047)) {
                        ADD_FAILURE() << "an idiom's branch does not reach its target";
                    }
                    const uint32_t field = static_cast<uint32_t>(distance) & (short_reach ? 0xFFu : 0xFFFu);
                    code.push_back(static_cast<uint16_t>(item.value16 | field));
                    break;
                }
                case IdiomItem::address_of: {
                    const uint32_t address = base + 2 * static_cast<uint32_t>(first + item.value);
                    const uint32_t from = base + 2 * static_cast<uint32_t>(first + static_cast<size_t>(item.from)) + 4;
                    literal_load(item.reg, item.from < 0 ? address : address - from);
                    break;
                }
                }
            }
            // The loop's slot follows its BF/S as an opcode item.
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
        case Shape::plain:
        case Shape::idiom: break;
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
    program.max_blocks = 4 * static_cast<uint64_t>(unit_count) + 100 + extra_blocks_;
    return result;
}

}  // namespace

GeneratedProgram generate_program(uint32_t seed, int units) { return Generator(seed).generate(units); }

GeneratedProgram generate_shortcut_program(uint32_t seed, Shortcut shortcut, int units)
{
    // The generator keeps the address of this parameter, which is valid because generate()
    // finishes within the same expression.
    return Generator(seed, &shortcut).generate(units);
}

std::vector<std::string> unaimed_branches()
{
    std::vector<std::string> missing;
    for (int i = 0; i < INSTRUCTION_COUNT; i++) {
        Shape shape;
        // Looks only at instructions flagged as ending a block, and an empty result means each of
        // them has an entry in the aims table.
        if (instruction_patterns[i].has(ENDS_BLOCK) && !find_aim(instruction_patterns[i].syntax, &shape)) {
            missing.push_back(instruction_patterns[i].syntax);
        }
    }
    return missing;
}

std::vector<Shortcut> every_shortcut()
{
    std::vector<Shortcut> all;
    for (int s = 0; s < SHORTCUT_COUNT; s++) {
        all.push_back(static_cast<Shortcut>(s));
    }
    return all;
}

std::string shortcut_test_name(const ::testing::TestParamInfo<Shortcut>& info) { return shortcut_name(info.param); }

}  // namespace talvo
