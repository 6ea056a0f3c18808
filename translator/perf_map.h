#pragma once
// Names of translated code for Linux perf (--perf-map). perf reads /tmp/perf-PID.map when it
// reports samples that fell in anonymous memory, as the code buffer's executable view is: one
// line `START SIZE name` per piece of code, START and SIZE in hexadecimal. Each block is named
// by its guest address and, when the boot file names its functions, by the function and offset:
// "isort+0x1c (guest 8C010D5C)".
//
// perf has no notion of time in this file: where two lines cover the same bytes, which one names
// a sample is up to its lookup (the first one written, for the perf of Debian 12). So when a code
// buffer the file names code in is emptied and filled again (it was full, or the translations
// were dropped), the file starts afresh and names the code made since.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "translator/block_cache.h"

namespace talvo {

// A guest function of the boot file: [address, address + size) by guest address.
struct GuestSymbol {
    uint32_t address;
    uint32_t size;
    std::string name;
};

class PerfMap {
public:
    // Creates the file at path afresh: a file already there is replaced, a symbolic link there is
    // removed rather than followed. Null, with the host's reason in `error`, when it cannot.
    static std::unique_ptr<PerfMap> create(const std::string& path, std::string* error);
    ~PerfMap();
    PerfMap(const PerfMap&) = delete;
    PerfMap& operator=(const PerfMap&) = delete;

    // The functions blocks are named by; any order, and where two overlap the one starting later
    // names the addresses they share. Without any, a block is named by its guest address alone.
    void set_symbols(std::vector<GuestSymbol> symbols);
    // The code buffer at [buffer, buffer + buffer_size) is empty and takes its first code: the
    // shared_size bytes at its start that every block of it shares (exits, slow memory accesses).
    void start_buffer(const uint8_t* buffer, size_t buffer_size, size_t shared_size);
    // A block made from guest code at pc, its host code at [host, host + size).
    void add_block(uint32_t pc, BlockKind kind, const uint8_t* host, size_t size);
    // "isort+0x1c (guest 8C010D5C)", "guest 8C010D5C" where no function covers pc; a step or
    // checked block says so after the address.
    std::string block_name(uint32_t pc, BlockKind kind) const;

private:
    PerfMap(std::string path, std::FILE* file);
    void add(const uint8_t* host, size_t size, const std::string& name);
    bool start_afresh();

    std::string path_;
    std::FILE* file_;
    std::vector<GuestSymbol> symbols_;  // sorted by physical address
    // The host addresses named since the file was started, a span per buffer.
    struct Span {
        uintptr_t first;
        uintptr_t end;
    };
    std::vector<Span> spans_;
    bool told_of_restart_ = false;
};

// The map being written, or null (the default): the translator names its code here when set.
extern PerfMap* perf_map;

}  // namespace talvo
