#include "translator/perf_map.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

namespace talvo {

PerfMap* perf_map = nullptr;

namespace {

// The mirrors of an address differ in their top three bits only: a block run through another
// mirror than the one the boot file's symbols use is named all the same.
constexpr uint32_t PHYSICAL_MASK = 0x1FFFFFFF;
// How many functions starting below an address are looked at for one that holds it. Compiled
// functions do not nest, so the first one is it; the bound keeps a symbol table made to nest
// thousands deep from slowing every translation.
constexpr int NESTING_LOOKED_AT = 64;

// Opens path for writing as a new file: "x" creates it exclusively, which never follows a
// symbolic link; what was there (an old map of a process with the same id, or a link) goes first.
std::FILE* create_file(const std::string& path)
{
    std::remove(path.c_str());
    std::FILE* file = std::fopen(path.c_str(), "wx");
    // A line at a time: what perf needs is in the file even when the run is killed.
    if (file != nullptr) {
        std::setvbuf(file, nullptr, _IOLBF, 0);
    }
    return file;
}

const char* kind_suffix(BlockKind kind)
{
    switch (kind) {
    case BlockKind::step:
        return " step";
    case BlockKind::checked:
        return " checked";
    case BlockKind::run:
        break;
    }
    return "";
}

}  // namespace

std::unique_ptr<PerfMap> PerfMap::create(const std::string& path, std::string* error)
{
    std::FILE* file = create_file(path);
    if (file == nullptr) {
        *error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<PerfMap>(new PerfMap(path, file));
}

PerfMap::PerfMap(std::string path, std::FILE* file) : path_(std::move(path)), file_(file) {}

PerfMap::~PerfMap()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void PerfMap::set_symbols(std::vector<GuestSymbol> symbols)
{
    for (GuestSymbol& symbol : symbols) {
        symbol.address &= PHYSICAL_MASK;
    }
    // By address, and at one address the wider first, so that the narrower is met first when
    // looking back from an address.
    std::sort(symbols.begin(), symbols.end(), [](const GuestSymbol& a, const GuestSymbol& b) {
        return a.address != b.address ? a.address < b.address : a.size > b.size;
    });
    symbols_ = std::move(symbols);
}

std::string PerfMap::block_name(uint32_t pc, BlockKind kind) const
{
    const uint32_t physical = pc & PHYSICAL_MASK;
    char address[32];
    std::snprintf(address, sizeof address, "guest %08" PRIX32 "%s", pc, kind_suffix(kind));
    // The latest-starting function that covers pc: the one it is in, where functions nest.
    auto after = std::upper_bound(symbols_.begin(), symbols_.end(), physical,
                                  [](uint32_t at, const GuestSymbol& symbol) { return at < symbol.address; });
    for (int looked = 0; looked < NESTING_LOOKED_AT && after != symbols_.begin(); looked++) {
        const GuestSymbol& symbol = *--after;
        const uint32_t offset = physical - symbol.address;
        if (offset < symbol.size) {
            char place[32] = "";
            if (offset != 0) {
                std::snprintf(place, sizeof place, "+0x%" PRIx32, offset);
            }
            return symbol.name + place + " (" + address + ")";
        }
    }
    return address;
}

void PerfMap::add_block(uint32_t pc, BlockKind kind, const uint8_t* host, size_t size)
{
    add(host, size, block_name(pc, kind));
}

void PerfMap::start_buffer(const uint8_t* buffer, size_t buffer_size, size_t shared_size)
{
    if (file_ == nullptr) {
        return;
    }
    const auto first = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t end = first + buffer_size;
    const bool named_already = std::any_of(spans_.begin(), spans_.end(), [&](const Span& span) {
        return span.first < end && first < span.end;
    });
    if (named_already && !start_afresh()) {
        return;
    }
    spans_.push_back({first, first});
    add(buffer, shared_size, "talvo: exits and memory accesses shared by the blocks");
}

void PerfMap::add(const uint8_t* host, size_t size, const std::string& name)
{
    const auto first = reinterpret_cast<uintptr_t>(host);
    if (size == 0 || file_ == nullptr) {
        return;
    }
    // The code of one buffer comes in order, so its span grows at the end.
    if (spans_.empty()) {
        spans_.push_back({first, first});
    }
    spans_.back().end = std::max(spans_.back().end, first + size);
    std::fprintf(file_, "%" PRIxPTR " %zx %s\n", first, size, name.c_str());
}

// Code is to be made over bytes the file names already: its lines would not override the old
// ones, so the file is begun again.
bool PerfMap::start_afresh()
{
    std::fclose(file_);
    file_ = create_file(path_);
    spans_.clear();
    if (file_ == nullptr) {
        std::fprintf(stderr, "talvo: --perf-map: cannot write %s again: %s; no more code is named\n", path_.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!told_of_restart_) {
        told_of_restart_ = true;
        std::fprintf(stderr,
                     "talvo: --perf-map: the code buffer was emptied (it was full, or the translations were "
                     "dropped) and is filled again; %s names only the code made since, so perf may name samples "
                     "taken before by later code\n",
                     path_.c_str());
    }
    return true;
}

}  // namespace talvo
