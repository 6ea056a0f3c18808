/*
 * Reads the code symbols of a guest ELF file and gives them to the perf map the translator writes.
 * read_guest_symbols collects the executable sections, keeps the symbols that point into them, and
 * sorts these to give labels without a size an extent. start_perf_map has to run before
 * name_blocks_by_functions_of, which otherwise has no map to hand the symbols to. The symbol list
 * is filled only after the last check that can fail, so a refused file leaves it empty.
 */
#include "shell/perf_names.h"

#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "bootfile/boot_header.h"

namespace talvo {

namespace {

// A symbol table larger than this is left unread: no guest program needs one, and reading it
// would take that much memory.
constexpr uint64_t SYMBOL_TABLE_LIMIT = 64u << 20;

struct ElfCloser {
    Elf* elf;
    ~ElfCloser() { elf_end(elf); }
};

// Guest addresses from first up to, but not including, end.
struct CodeSection {
    uint32_t first;
    uint32_t end;
};

// The argument -1 asks libelf for its most recent error, so this has to be called before another
// libelf call can replace it.
std::string elf_reason() { return elf_errmsg(-1); }

// Lives as long as the process: the translator writes to it until the end.
std::unique_ptr<PerfMap> map_file;

}  // namespace

bool read_guest_symbols(const std::string& path, std::vector<GuestSymbol>* symbols, std::string* error)
{
    symbols->clear();
    const FileCloser file{open_regular_file(path)};
    if (file.file == nullptr) {
        *error = "cannot be read";
        return false;
    }
    // libelf requires this call before elf_begin.
    elf_version(EV_CURRENT);
    // Declared after file, so elf_end runs before the destructor of file. elf_end accepts the null
    // handle a failed elf_begin leaves.
    const ElfCloser elf{elf_begin(fileno(file.file), ELF_C_READ, nullptr)};
    if (elf.elf == nullptr || elf_kind(elf.elf) != ELF_K_ELF) {
        *error = elf.elf == nullptr ? elf_reason() : "not an ELF file";
        return false;
    }

    // libelf takes a section header table it cannot read for none at all.
    size_t sections = 0;
    GElf_Ehdr file_header{};
    if (elf_getshdrnum(elf.elf, &sections) != 0 || gelf_getehdr(elf.elf, &file_header) == nullptr) {
        *error = elf_reason();
        return false;
    }
    // A count of 0 together with a table offset in the file header means a table that could not be
    // read. With no offset either, the file simply has no sections and names nothing.
    if (sections == 0 && file_header.e_shoff != 0) {
        *error = "its section headers lie outside the file";
        return false;
    }
    // The code sections by index, and the symbol table with the strings it names.
    std::map<size_t, CodeSection> code;
    Elf_Scn* table = nullptr;
    GElf_Shdr table_header{};
    for (Elf_Scn* section = elf_nextscn(elf.elf, nullptr); section != nullptr;
         section = elf_nextscn(elf.elf, section)) {
        GElf_Shdr header{};
        if (gelf_getshdr(section, &header) == nullptr) {
            *error = elf_reason();
            return false;
        }
        // Symbols of a section left out here are dropped below, because their section index is not
        // found in code.
        if ((header.sh_flags & SHF_EXECINSTR) != 0 && (header.sh_flags & SHF_ALLOC) != 0 &&
            header.sh_addr + header.sh_size <= UINT32_MAX) {
            code[elf_ndxscn(section)] = {static_cast<uint32_t>(header.sh_addr),
                                         static_cast<uint32_t>(header.sh_addr + header.sh_size)};
        }
        if (header.sh_type == SHT_SYMTAB) {
            table = section;
            table_header = header;
        }
    }
    if (table == nullptr) {
        return true;
    }
    if (table_header.sh_size > SYMBOL_TABLE_LIMIT) {
        *error = "its symbol table is larger than " + std::to_string(SYMBOL_TABLE_LIMIT >> 20) + " MiB";
        return false;
    }
    Elf_Data* data = elf_getdata(table, nullptr);
    if (data == nullptr || table_header.sh_entsize == 0) {
        *error = data == nullptr ? elf_reason() : "its symbol table has entries of no size";
        return false;
    }

    struct Found {
        GuestSymbol symbol;
        size_t section;
    };
    std::vector<Found> found;
    const size_t count = table_header.sh_size / table_header.sh_entsize;
    // Entry 0 of an ELF symbol table is the reserved null symbol.
    for (size_t index = 1; index < count; index++) {
        GElf_Sym entry{};
        if (gelf_getsym(data, static_cast<int>(index), &entry) == nullptr) {
            break;
        }
        const int type = GELF_ST_TYPE(entry.st_info);
        // Undefined symbols carry section index 0, which is never a key of code: elf_nextscn
        // starts at section 1.
        const auto section = code.find(entry.st_shndx);
        if ((type != STT_FUNC && type != STT_NOTYPE) || section == code.end()) {
            continue;
        }
        const char* name = elf_strptr(elf.elf, table_header.sh_link, entry.st_name);
        const CodeSection place = section->second;
        if (name == nullptr || *name == '\0' || entry.st_value < place.first || entry.st_value >= place.end) {
            continue;
        }
        const auto address = static_cast<uint32_t>(entry.st_value);
        // Cut at the section's end: in a section ending at 0x1100, a symbol at 0x10F0 with size
        // 0x40 keeps 0x10.
        const auto size = static_cast<uint32_t>(std::min<uint64_t>(entry.st_size, place.end - address));
        found.push_back({{address, size, name}, section->first});
    }

    // A label reaches up to the next symbol of its section (past those at its own address).
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.section != b.section ? a.section < b.section : a.symbol.address < b.symbol.address;
    });
    size_t next = 0;
    for (size_t i = 0; i < found.size(); i++) {
        GuestSymbol& symbol = found[i].symbol;
        // next is the first entry past all those at this address, and it never moves back. With
        // labels at 0x100, 0x100 and 0x120, it is 2 for both of the first two, so each gets size
        // 0x20 rather than the first getting 0.
        next = std::max(next, i + 1);
        while (next < found.size() && found[next].section == found[i].section &&
               found[next].symbol.address == symbol.address) {
            next++;
        }
        if (symbol.size == 0) {
            const bool followed = next < found.size() && found[next].section == found[i].section;
            symbol.size = (followed ? found[next].symbol.address : code[found[i].section].end) - symbol.address;
        }
        // Moving out is possible because later rounds read only entries after this one. The result
        // is ordered by section index, then by address.
        symbols->push_back(std::move(symbol));
    }
    return true;
}

bool start_perf_map(std::string* error)
{
    const std::string path = "/tmp/perf-" + std::to_string(getpid()) + ".map";
    std::string reason;
    map_file = PerfMap::create(path, &reason);
    if (map_file == nullptr) {
        *error = "--perf-map: cannot create " + path + ": " + reason;
        return false;
    }
    // The translator's pointer does not own the map; map_file does.
    perf_map = map_file.get();
    return true;
}

void name_blocks_by_functions_of(const std::string& path)
{
    std::vector<GuestSymbol> symbols;
    std::string error;
    if (!read_guest_symbols(path, &symbols, &error)) {
        std::fprintf(stderr, "talvo: --perf-map: the functions of %s cannot be read (%s); blocks are named by address\n",
                     path.c_str(), error.c_str());
    }
    if (perf_map != nullptr) {
        // Also reached after a failed read, then with an empty list.
        perf_map->set_symbols(std::move(symbols));
    }
}

}  // namespace talvo
