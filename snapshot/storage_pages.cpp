/*
 * Turns a live buffer into a sparse list of its non-zero pages, writes such a list back, and
 * compares two lists byte by byte. Capturing goes through append, which drops zero pages.
 * Restoring and lookup both walk the list forwards, so offsets must ascend. Lookup moves a cursor
 * even on a const object, so threads must not share one unguarded.
 */
#include "snapshot/storage_pages.h"

#include <algorithm>
#include <cstring>

#include "memory/memory_map.h"

namespace talvo {

bool page_is_zero(const uint8_t* page) { return storage_is_zero(page, StoragePages::PAGE_SIZE); }

StoragePages StoragePages::capture(const uint8_t* storage, uint32_t size)
{
    StoragePages area(size);
    for (uint32_t offset = 0; offset < size; offset += PAGE_SIZE) {
        area.append(offset, storage + offset);
    }
    return area;
}

void StoragePages::restore(uint8_t* storage) const
{
    // Index of the next page to write: with offsets 0 and 8192 kept, it stays 1 while page 4096 is
    // cleared.
    size_t kept = 0;
    for (uint32_t offset = 0; offset < size_; offset += PAGE_SIZE) {
        uint8_t* live = storage + offset;
        if (kept < offsets_.size() && offsets_[kept] == offset) {
            std::memcpy(live, bytes_.data() + kept * PAGE_SIZE, PAGE_SIZE);
            kept++;
        } else if (!page_is_zero(live)) {
            std::memset(live, 0, PAGE_SIZE);
        }
    }
}

void StoragePages::append(uint32_t offset, const uint8_t* bytes)
{
    if (page_is_zero(bytes)) {
        return;
    }
    offsets_.push_back(offset);
    bytes_.insert(bytes_.end(), bytes, bytes + PAGE_SIZE);
}

const uint8_t* StoragePages::page_at(uint32_t offset) const
{
    // An earlier page, or a search that ran off the end, restarts from the first entry.
    if (cursor_ >= offsets_.size() || offsets_[cursor_] > offset) {
        cursor_ = 0;
    }
    while (cursor_ < offsets_.size() && offsets_[cursor_] < offset) {
        cursor_++;
    }
    if (cursor_ < offsets_.size() && offsets_[cursor_] == offset) {
        return bytes_.data() + cursor_ * PAGE_SIZE;
    }
    return nullptr;
}

uint32_t StoragePages::first_difference(const StoragePages& other) const
{
    static const uint8_t zero_page[PAGE_SIZE] = {};
    const uint32_t common = std::min(size_, other.size_);
    for (uint32_t offset = 0; offset < common; offset += PAGE_SIZE) {
        const uint8_t* mine = page_at(offset);
        const uint8_t* theirs = other.page_at(offset);
        mine = mine != nullptr ? mine : zero_page;
        theirs = theirs != nullptr ? theirs : zero_page;
        for (uint32_t i = 0; i < PAGE_SIZE; i++) {
            if (mine[i] != theirs[i]) {
                return offset + i;
            }
        }
    }
    // Sizes 8192 and 4096 with equal first pages give 4096, where only one area continues.
    return size_ == other.size_ ? size_ : common;
}

}  // namespace talvo
