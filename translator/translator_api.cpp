// The translator's interface to the layers above, each call a step on the one Translator.
#if TALVO_X86_64
#include <cpuid.h>
#endif

#include "memory/watchpoints.h"
#include "translator/profiling.h"
#include "translator/translation.h"
#include "translator/translator.h"
#include "translator/translator_object.h"

namespace talvo {

// Plain functions over the one shared translator object. A setting changes by copying the current
// settings, altering a field and passing the copy to configure, which drops every translation even
// when nothing differs; several setters therefore compare first and return early. Limits and the
// call observer are written directly and leave the translations alone. Init must succeed before
// blocks run, since configure does not map a buffer that has none yet.
bool translator_init() { return translator.init(); }

bool translator_reset() { return translator.reset(); }

bool set_translator_backend(TranslatorBackend backend)
{
    TranslatorSettings settings = translator.settings();
    settings.backend = backend;
    // Taken afresh because watchpoints override the choice: while they are set, the portable
    // backend makes the blocks whatever is chosen here.
    settings.watching = watchpoints_set();
    return translator.configure(settings);
}

// The chosen backend, which is not the one making blocks while watching is on.
TranslatorBackend translator_backend() { return translator.settings().backend; }

void set_interruptible_runs(bool interruptible)
{
    if (interruptible == translator.settings().interruptible_runs) {
        return;
    }
    TranslatorSettings settings = translator.settings();
    settings.interruptible_runs = interruptible;
    (void)translator.configure(settings);  // the buffer stays as it is: it cannot fail
}

bool runs_are_interruptible() { return translator.settings().interruptible_runs; }

// Has no early return: setting the same cap again still empties the cache.
void set_block_instruction_limit(uint32_t instructions)
{
    TranslatorSettings settings = translator.settings();
    settings.block_instruction_limit = instructions;
    (void)translator.configure(settings);
}

void set_region_threshold(uint32_t entries)
{
    if (entries == translator.settings().region_threshold) {
        return;
    }
    TranslatorSettings settings = translator.settings();
    settings.region_threshold = entries;
    (void)translator.configure(settings);
}

// One CPUID, asked once: a virtual machine may trap each.
bool host_has_flag_free_shifts()
{
#if TALVO_X86_64
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // The call returns 0 when the processor has no leaf 7, so the BMI2 bit is tested only on a
        // real answer.
        return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_BMI2) != 0;
    }();
    return has;
#else
    return false;
#endif
}

void set_flag_free_shifts(bool use)
{
    // Asking for the shifts on a host without BMI2 becomes false here, so it matches the current
    // setting or turns them off.
    const bool wanted = use && host_has_flag_free_shifts();
    if (wanted == translator.settings().flag_free_shifts) {
        return;
    }
    TranslatorSettings settings = translator.settings();
    settings.flag_free_shifts = wanted;
    (void)translator.configure(settings);
}

bool set_code_buffer_size(size_t bytes)
{
    TranslatorSettings settings = translator.settings();
    settings.code_buffer_size = bytes;
    return translator.configure(settings);
}

// Leaves the backend setting untouched, so ending the watch goes back to the chosen backend.
void use_watch_backend(bool watching)
{
    TranslatorSettings settings = translator.settings();
    settings.watching = watching;
    (void)translator.configure(settings);
}

void drop_translations() { translator.empty(); }

void drop_translations_in(uint32_t address, uint32_t bytes) { translator.drop_range(address, bytes); }

bool block_ends_before(uint32_t pc, uint32_t instructions) { return translator.block_ends_before(pc, instructions); }

void set_instruction_counting(bool counting)
{
    // A profile is measured in the count: it stays on while profiling.
    counting = counting || translator.settings().profiling;
    // Turning counting off while profiling arrives here as true, so it normally matches and the
    // cache is kept.
    if (counting == translator.settings().counting) {
        return;
    }
    TranslatorSettings settings = translator.settings();
    settings.counting = counting;
    (void)translator.configure(settings);
}

bool instruction_counting() { return translator.settings().counting; }

void set_profiling(bool profiling)
{
    if (profiling == translator.settings().profiling) {
        return;
    }
    TranslatorSettings settings = translator.settings();
    settings.profiling = profiling;
    // Turning profiling off leaves counting on; set_instruction_counting(false) must follow to
    // stop it.
    settings.counting = settings.counting || profiling;
    (void)translator.configure(settings);
}

bool profiling() { return translator.settings().profiling; }

void set_call_observer(CallObserver* observer) { translator.paths.observer = observer; }

const std::unordered_map<uint32_t, uint64_t>& instruction_costs()
{
    // Brings in what blocks have counted since the last fold. The returned reference is to the
    // live map, so clear_instruction_costs empties it for whoever holds it.
    translator.paths.fold();
    return translator.paths.costs;
}

void clear_instruction_costs()
{
    // Folding first keeps runs from before the clear out of the next reading.
    translator.paths.fold();
    translator.paths.costs.clear();
}

void set_instruction_limit(uint64_t count) { translator.instruction_limit = count; }

StopReason run_to_instruction(uint64_t count)
{
    if (retired_instructions >= count) {
        return StopReason::instruction_limit;
    }
    // Set before core_run, which reads the limit once at its start. With 10 instructions left and
    // a longest pass of 8, it allows one block (10 / 8), then steps singly once fewer than 8
    // remain.
    translator.instruction_limit = count;
    const StopReason reason = core_run();
    // Any limit set earlier through set_instruction_limit is lost too.
    translator.instruction_limit = 0;
    return reason;
}

void set_block_limit(uint64_t blocks)
{
    translator.block_limit = blocks;
    translator.blocks_toward_limit = 0;
}

bool block_limit_reached()
{
    // The count stays at the limit, so core_run keeps returning block_limit until set_block_limit
    // is called again.
    return translator.block_limit != 0 && translator.blocks_toward_limit >= translator.block_limit;
}

TranslatorCounts translator_counts() { return translator.counts; }

// A running total: unlinking does not lower it, and linking an exit again adds one more.
void count_exit_linked() { translator.counts.exits_linked++; }

void count_registers_cached(int registers) { translator.counts.registers_cached += static_cast<uint64_t>(registers); }

void count_shortcut(Shortcut shortcut) { translator.counts.shortcuts[static_cast<size_t>(shortcut)]++; }

const char* shortcut_name(Shortcut shortcut)
{
    // Expands the same list as the Shortcut enum, so each name sits at its enumerator's value.
    static constexpr const char* names[SHORTCUT_COUNT] = {
#define SHORTCUT(name, description) #name,
#include "translator/shortcuts.inc"
#undef SHORTCUT
    };
    return names[static_cast<size_t>(shortcut)];
}

bool block_cached(uint32_t pc) { return translator.cache.find(pc, BlockKind::run) != NO_BLOCK; }

// Includes the block's own jump back to its start; jumps from bail sites are recorded separately
// and not counted.
uint32_t links_into_block(uint32_t pc)
{
    const BlockHandle block = translator.cache.find(pc, BlockKind::run);
    const BlockRecord* record = block != NO_BLOCK ? translator.records.find(block) : nullptr;
    return record == nullptr ? 0 : static_cast<uint32_t>(record->links_in.size());
}

}  // namespace talvo
