/*
 * Keeps the records of translated blocks and finds blocks by the guest bytes they were made from.
 * Byte ranges become spans of folded addresses, and each page a span touches lists the block's
 * handle, so overlapping compares exact spans only for blocks on the same pages. add and remove
 * work out the pages from the record itself, so its pc, guest_bytes and more_ranges must stay
 * unchanged in between, or remove could leave handles behind.
 */
#include "translator/block_record.h"

#include <algorithm>

#include "memory/memory_map.h"

namespace talvo {

namespace {

// The grain of the pages_ index only. Overlap is decided on exact spans, so this size changes the
// cost of a search but not its result.
constexpr uint32_t CODE_PAGE = 4096;

}  // namespace

// If a row starts at 0x0C000000 and repeats 0x01000000 bytes of storage over a larger range,
// 0x8D000010 becomes physical 0x0D000010 and then 0x0C000010. A row without storage, or with
// storage for its whole range, keeps the physical address.
uint32_t code_address(uint32_t address)
{
    const uint32_t physical = physical_address(address);
    const MemoryRegion* row = find_region(physical);
    const uint32_t row_bytes = row->last - row->first + 1;
    if (row->storage_size != 0 && row->storage_size < row_bytes) {
        return row->first + (physical - row->first) % row->storage_size;
    }
    return physical;
}

// A block's bytes are usually one span; they are two where they cross from one mirror of a row's
// storage into the next, or past the end of the physical address space.
void BlockRecords::spans_of(const BlockRecord& record, std::vector<CodeSpan>* spans)
{
    spans_of(record.pc, record.guest_bytes, spans);
    // The other spans_of empties its output first, so each further range goes through a vector of
    // its own and is then appended.
    std::vector<CodeSpan> more;
    for (const GuestRange& range : record.more_ranges) {
        spans_of(range.address, range.bytes, &more);
        spans->insert(spans->end(), more.begin(), more.end());
    }
}

// Each pass takes the longest run that stays within one copy of the storage and below 0x20000000.
// With 0x01000000 bytes of mirrored storage at 0x0C000000, 8 bytes from 0x0CFFFFFC give two spans
// of 4 bytes, at 0x0CFFFFFC and at 0x0C000000.
void BlockRecords::spans_of(uint32_t address, uint32_t bytes, std::vector<CodeSpan>* spans)
{
    spans->clear();
    uint32_t done = 0;
    while (done < bytes) {
        const uint32_t physical = physical_address(address + done);
        const MemoryRegion* row = find_region(physical);
        const uint64_t row_bytes = uint64_t{row->last} - row->first + 1;
        const uint64_t copy = row->storage_size != 0 && row->storage_size < row_bytes ? row->storage_size : row_bytes;
        const uint64_t left_in_copy = copy - (physical - row->first) % copy;
        const uint64_t left_in_space = 0x20000000u - uint64_t{physical};
        const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>({bytes - done, left_in_copy, left_in_space}));
        const uint32_t first = code_address(physical);
        // A run that starts where the last span ended, as it can across two neighbouring rows,
        // extends that span.
        if (!spans->empty() && spans->back().first + spans->back().bytes == first) {
            spans->back().bytes += run;
        } else {
            spans->push_back({first, run});
        }
        done += run;
    }
}

// The pages are filed while the record is still whole, since the last statement moves it into the
// map. The reference returned stays good while other blocks are added, until this block is removed
// or the records are cleared.
BlockRecord& BlockRecords::add(BlockRecord record)
{
    const BlockHandle block = record.block;
    spans_of(record, &scratch_);
    for (const CodeSpan& span : scratch_) {
        // The last page comes from the last byte, not from the end: 4 bytes at 0x0C000FFE touch
        // pages 0xC000 and 0xC001, while 2 bytes there touch only 0xC000.
        for (uint32_t page = span.first / CODE_PAGE; page <= (span.first + span.bytes - 1) / CODE_PAGE; page++) {
            std::vector<BlockHandle>& blocks = pages_[page];
            // This block's handles are added in one go, so a repeat from an earlier span can only
            // be at the back of the list.
            if (blocks.empty() || blocks.back() != block) {
                blocks.push_back(block);
            }
        }
    }
    return records_[block] = std::move(record);
}

BlockRecord* BlockRecords::find(BlockHandle block)
{
    const auto found = records_.find(block);
    return found == records_.end() ? nullptr : &found->second;
}

std::vector<BlockHandle> BlockRecords::overlapping(uint32_t address, uint32_t bytes) const
{
    std::vector<BlockHandle> found;
    std::vector<CodeSpan> written;
    std::vector<CodeSpan> code;
    spans_of(address, bytes, &written);
    for (const CodeSpan& span : written) {
        for (uint32_t page = span.first / CODE_PAGE; page <= (span.first + span.bytes - 1) / CODE_PAGE; page++) {
            const auto blocks = pages_.find(page);
            if (blocks == pages_.end()) {
                continue;
            }
            for (BlockHandle block : blocks->second) {
                const auto record = records_.find(block);
                // A block that covers several pages turns up once for each, but is reported once.
                if (record == records_.end() || std::find(found.begin(), found.end(), block) != found.end()) {
                    continue;
                }
                spans_of(record->second, &code);
                for (const CodeSpan& made : code) {
                    // Both ranges exclude their end, so neighbours do not overlap: a write of 4
                    // bytes at 0x100 misses code that starts at 0x104.
                    if (made.first < span.first + span.bytes && span.first < made.first + made.bytes) {
                        found.push_back(block);
                        break;
                    }
                }
            }
        }
    }
    return found;
}

// Takes out only the record and its page entries. Links held in other records and entries in
// waiting are left as they are, so undoing those is up to the caller. An unknown handle does
// nothing.
void BlockRecords::remove(BlockHandle block)
{
    const auto record = records_.find(block);
    if (record == records_.end()) {
        return;
    }
    spans_of(record->second, &scratch_);
    for (const CodeSpan& span : scratch_) {
        for (uint32_t page = span.first / CODE_PAGE; page <= (span.first + span.bytes - 1) / CODE_PAGE; page++) {
            const auto blocks = pages_.find(page);
            if (blocks == pages_.end()) {
                continue;
            }
            // Two spans of a block may share a page. The second visit finds the handle gone, or
            // the whole page once its list is empty, which is why a missing page is skipped above.
            std::erase(blocks->second, block);
            if (blocks->second.empty()) {
                pages_.erase(blocks);
            }
        }
    }
    records_.erase(record);
}

// Unlike remove, this empties waiting too, as its entries name exits of blocks whose records are
// now gone.
void BlockRecords::clear()
{
    records_.clear();
    pages_.clear();
    waiting.clear();
}

}  // namespace talvo
