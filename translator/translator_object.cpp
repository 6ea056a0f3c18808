// The translator object: settings, emptying, the translation of one block and its record, links
// between blocks, and dropping blocks by the guest bytes they came from.
#include "translator/translator_object.h"

#include <algorithm>

#include "memory/watchpoints.h"
#include "translator/breakpoints.h"
#include "translator/perf_map.h"
#include "translator/translation.h"

namespace talvo {

Translator translator;

Translator::Translator()
    : portable_(make_portable_backend())
#if TALVO_X86_64
      ,
      x64_(make_x64_backend())
#endif
{
    making_ = &backend_for(settings_.backend);
}

Translator::~Translator() = default;

Backend& Translator::backend_for(TranslatorBackend choice) const
{
#if TALVO_X86_64
    if (choice == TranslatorBackend::x86_64) {
        return *x64_;
    }
#else
    (void)choice;
#endif
    return *portable_;
}

// The portable backend's blocks are data, so they live in either kind of buffer: watching keeps
// the buffer as it is.
CodeMemory Translator::memory_needed() const { return backend_for(settings_.backend).memory(); }

bool Translator::init()
{
    counts = TranslatorCounts{};
    empty();
    return cache.init() && code.allocate(settings_.code_buffer_size, memory_needed());
}

bool Translator::reset()
{
    block_limit = 0;
    blocks_toward_limit = 0;
    instruction_limit = 0;
    breakpoints.clear();
    paths.clear();
    paths.costs.clear();
    paths.observer = nullptr;
    settings_ = TranslatorSettings{};
    settings_.watching = watchpoints_set();
    making_ = &backend_for(settings_.watching ? TranslatorBackend::portable : settings_.backend);
    return init();
}

bool Translator::configure(const TranslatorSettings& wanted)
{
    TranslatorSettings chosen = wanted;
    chosen.code_buffer_size = std::max(wanted.code_buffer_size, CODE_BUFFER_MIN_SIZE);
#if !TALVO_X86_64
    chosen.backend = TranslatorBackend::portable;
#endif
    settings_ = chosen;
    making_ = &backend_for(settings_.watching ? TranslatorBackend::portable : settings_.backend);
    empty();
    if (code.base == nullptr) {
        return true;  // init maps the buffer
    }
    return code.allocate(settings_.code_buffer_size, memory_needed());
}

void Translator::empty()
{
    longest_pass = 0;
    chain.predictions.forget_sites();
    heat_next = 0;
    paths.clear();
    records.clear();
    cache.clear();
    code.reset();
}

void Translator::make_room_for_block()
{
    if (code.room() < BLOCK_START_ROOM || (settings_.profiling && paths.room() < PATHS_PER_BLOCK)) {
        empty();
        counts.buffer_flushes++;
    }
}

bool Translator::block_ends_before(uint32_t pc, uint32_t instructions) const
{
    const uint32_t cap = settings_.block_instruction_limit;
    return (cap != 0 && instructions >= cap) || stops_before(pc);
}

// The backend translates from pc up to the first block-ending instruction, its delay slot
// included (a step block: one instruction, with its slot). Before each further instruction the
// room is checked; when it runs short the block ends early there, with pc exact, and the next
// block starts at that instruction.
BlockHandle Translator::translate(uint32_t pc, BlockKind kind, bool region)
{
    make_room_for_block();
    // The pages first: code written to a page not yet given costs a fault for each view of it.
    code.populate(code.cursor + BLOCK_START_ROOM);
    const bool named = perf_map != nullptr && making_->memory() == CodeMemory::host_code;
    if (code.cursor == 0) {
        making_->start_buffer();
        if (named) {
            perf_map->start_buffer(code.exec, code.size, code.cursor);
        }
    }
    code.align(BLOCK_ALIGNMENT);
    code.populate(code.cursor + BLOCK_START_ROOM);
    BlockRecord made;
    made.pc = pc;
    made.kind = kind;
    made.block = static_cast<BlockHandle>(code.cursor + 1);
    made.region = region;
    if (kind == BlockKind::run && !region && regions_on() && heat_next < HEAT_SLOTS) {
        made.heat_slot = heat_next++;
        heat[made.heat_slot] = settings_.region_threshold;
    }
    const size_t start = code.cursor;
    {
        const WatchPause fetches_are_not_loads;
        making_->translate(made);
    }
    made.host_bytes = static_cast<uint32_t>(code.cursor - start);
    if (named) {
        perf_map->add_block(pc, kind, code.exec + start, made.host_bytes);
    }
    // Every instruction it holds, and a delay slot its last one's routine runs beyond them. A
    // region's blocks each take one block of the chain, so its longest block is what counts.
    longest_pass = std::max(longest_pass, made.guest_bytes / 2 + 1);
    for (const GuestRange& range : made.more_ranges) {
        longest_pass = std::max(longest_pass, range.bytes / 2 + 1);
    }
    BlockRecord& record = records.add(std::move(made));
    const BlockHandle block = record.block;
    // Exits to blocks that exist are linked now; a block's exit to its own start waits, as any
    // other, until the block is in the cache.
    for (uint32_t index = 0; index < record.exits.size(); index++) {
        const uint32_t target = record.exits[index].target;
        const BlockHandle to = cache.find(target, BlockKind::run);
        BlockRecord* successor = to != NO_BLOCK ? records.find(to) : nullptr;
        if (successor != nullptr) {
            link_exit({block, index}, *successor);
        } else {
            records.waiting[target].push_back({block, index});
        }
    }
    cache.insert(pc, kind, block);
    // A step block runs one instruction and is never entered from another block.
    if (kind == BlockKind::run) {
        const auto found = records.waiting.find(physical_address(pc));
        if (found != records.waiting.end()) {
            const std::vector<ExitRef> exits = std::move(found->second);
            records.waiting.erase(found);
            for (const ExitRef& exit : exits) {
                link_exit(exit, *records.find(block));
            }
        }
    }
    counts.blocks_translated += region ? 0 : 1;
    counts.regions_made += region ? 1 : 0;
    counts.checked_blocks += kind == BlockKind::checked ? 1 : 0;
    return block;
}

bool Translator::regions_on() const
{
    return settings_.region_threshold != 0 && making_ == x64_.get() && !settings_.profiling && !settings_.watching;
}

// A region needs room for several blocks: near the buffer's end the block stays as it is, its
// count run out, until the buffer is emptied.
void Translator::make_region(uint32_t pc)
{
    const BlockHandle hot = cache.find(pc, BlockKind::run);
    BlockRecord* record = hot != NO_BLOCK ? records.find(hot) : nullptr;
    if (record == nullptr || record->region || !regions_on() || code.room() < REGION_START_ROOM) {
        return;
    }
    drop_block(hot, true);
    chain.predictions.forget_block(hot);
    translate(pc, BlockKind::run, true);
}

uint32_t Translator::entries_at(uint32_t pc)
{
    const BlockHandle block = cache.find(pc, BlockKind::run);
    const BlockRecord* record = block != NO_BLOCK ? records.find(block) : nullptr;
    if (record == nullptr) {
        return 0;
    }
    if (record->region) {
        return settings_.region_threshold;
    }
    if (record->heat_slot == NO_HEAT_SLOT) {
        return 0;  // not counted
    }
    const uint32_t left = heat[record->heat_slot];
    return left <= settings_.region_threshold ? settings_.region_threshold - left : settings_.region_threshold;
}

void Translator::link_exit(const ExitRef& exit, BlockRecord& to)
{
    BlockRecord& from = *records.find(exit.from);
    making_->link(from.exits[exit.index], to.block);
    from.exits[exit.index].linked_to = to.block;
    to.links_in.push_back(exit);
    count_exit_linked();
}

// The guard first, so that no path leads into the block being dropped; the exit then waits for
// the block to be made again.
void Translator::unlink_exit(const ExitRef& exit)
{
    BlockRecord& from = *records.find(exit.from);
    making_->unlink(from.exits[exit.index]);
    from.exits[exit.index].linked_to = NO_BLOCK;
    records.waiting[from.exits[exit.index].target].push_back(exit);
}

void Translator::link_bail(BlockHandle run_block, uint32_t site, BlockHandle checked)
{
    BlockRecord* from = records.find(run_block);
    BlockRecord* to = records.find(checked);
    if (from == nullptr || to == nullptr) {
        return;
    }
    making_->link_bail(site, checked);
    from->bail_site = site;
    from->bails_to = checked;
    to->bails_in.push_back(run_block);
}

void Translator::drop_range(uint32_t address, uint32_t bytes)
{
    if (bytes == 0) {
        return;
    }
    const std::vector<BlockHandle> dropped = records.overlapping(address, bytes);
    for (BlockHandle block : dropped) {
        drop_block(block);
    }
    if (!dropped.empty()) {
        chain.predictions.forget();  // they may name a dropped block
    }
}

// Whatever jumps in is pointed back at its return to core_run; whatever the block's own exits
// were waiting for or linked to forgets them. Its code stays in the buffer, never entered again,
// until the buffer is emptied.
void Translator::drop_block(BlockHandle block, bool for_region)
{
    BlockRecord* record = records.find(block);
    if (record == nullptr) {
        return;
    }
    cache.erase(record->pc, record->kind, block);
    for (const ExitRef& exit : record->links_in) {
        if (exit.from != block) {
            unlink_exit(exit);
        }
    }
    for (BlockHandle run_block : record->bails_in) {
        BlockRecord* bailing = records.find(run_block);
        if (bailing != nullptr && bailing->bails_to == block) {
            making_->unlink_bail(bailing->bail_site);
            bailing->bails_to = NO_BLOCK;
        }
    }
    for (uint32_t index = 0; index < record->exits.size(); index++) {
        const ExitSite& exit = record->exits[index];
        const BlockHandle to = exit.linked_to;
        if (to == NO_BLOCK) {
            const auto waiting = records.waiting.find(exit.target);
            if (waiting != records.waiting.end()) {
                std::erase_if(waiting->second, [&](const ExitRef& ref) { return ref.from == block; });
                if (waiting->second.empty()) {
                    records.waiting.erase(waiting);
                }
            }
        } else if (to != block) {
            BlockRecord* successor = records.find(to);
            if (successor != nullptr) {
                std::erase_if(successor->links_in, [&](const ExitRef& ref) { return ref.from == block; });
            }
        }
    }
    if (record->bails_to != NO_BLOCK) {
        BlockRecord* checked = records.find(record->bails_to);
        if (checked != nullptr) {
            std::erase(checked->bails_in, block);
        }
    }
    records.remove(block);
    counts.blocks_dropped += for_region ? 0 : 1;
}

}  // namespace talvo
