#pragma once
// A guest storage area (Program RAM, Video RAM, Flash, the stack area) as a value: the 4 KiB
// pages that hold something, in order; every other page is zero. Most of a machine's 25 MiB is
// never touched, so a state costs what the guest has used, and taking or putting back a state
// never touches (and so never backs) the host pages behind unused guest storage.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvo {

class StoragePages {
public:
    static constexpr uint32_t PAGE_SIZE = 4096;

    StoragePages() = default;
    // An area of `size` bytes (a multiple of PAGE_SIZE), all zero.
    explicit StoragePages(uint32_t size) : size_(size) {}

    // The pages of a live buffer that hold something.
    static StoragePages capture(const uint8_t* storage, uint32_t size);
    // Writes the area into a live buffer of size() bytes: its pages, and zeros over every other
    // page that is not zero already.
    void restore(uint8_t* storage) const;

    // Appends the page at `offset`, which must lie past every page added so far (the caller
    // checks; see the decoder). An all-zero page is not kept.
    void append(uint32_t offset, const uint8_t* bytes);
    // The page at `offset` (a multiple of PAGE_SIZE), or null when it is zero. Pages asked for in
    // increasing order are found in constant time.
    const uint8_t* page_at(uint32_t offset) const;

    uint32_t size() const { return size_; }
    size_t pages_kept() const { return offsets_.size(); }
    // The offset of the first byte where the two areas differ, or size() when they are equal.
    uint32_t first_difference(const StoragePages& other) const;

    bool operator==(const StoragePages& other) const
    {
        return size_ == other.size_ && offsets_ == other.offsets_ && bytes_ == other.bytes_;
    }

private:
    uint32_t size_ = 0;
    std::vector<uint32_t> offsets_;
    std::vector<uint8_t> bytes_;  // PAGE_SIZE bytes per kept page, in the order of offsets_
    mutable size_t cursor_ = 0;   // where page_at looked last
};

bool page_is_zero(const uint8_t* page);

}  // namespace talvo
