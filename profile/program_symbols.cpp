// Symbols and lines through libelf and libdw.
#include "profile/program_symbols.h"

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talvo {

namespace {

// The header holds both handles as void* so that its users need no elfutils headers; these casts
// bring the real types back.
Elf* as_elf(void* elf) { return static_cast<Elf*>(elf); }
Dwarf* as_dwarf(void* dwarf) { return static_cast<Dwarf*>(dwarf); }

}  // namespace

ProgramSymbols::ProgramSymbols() = default;

ProgramSymbols::~ProgramSymbols() { close(); }

// Releases in reverse order of creation: the libdw handle was built on the ELF handle, and that
// one reads from fd_. Each field returns to its empty value, so a second call does nothing.
// FunctionSymbol pointers handed out earlier dangle afterwards.
void ProgramSymbols::close()
{
    if (dwarf_ != nullptr) {
        dwarf_end(as_dwarf(dwarf_));
        dwarf_ = nullptr;
    }
    if (elf_ != nullptr) {
        elf_end(as_elf(elf_));
        elf_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    functions_.clear();
}

bool ProgramSymbols::load(const std::string& path, std::string* error)
{
    close();
    // libelf requires this call before elf_begin.
    elf_version(EV_CURRENT);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        *error = std::strerror(errno);
        return false;
    }
    Elf* elf = elf_begin(fd_, ELF_C_READ, nullptr);
    // Stored before the check, so that close() also ends a handle whose file turns out to be no
    // ELF.
    elf_ = elf;
    if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
        *error = "not an ELF file";
        close();
        return false;
    }
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        // Only the full symbol table counts, so a file with nothing but dynamic symbols gives no
        // functions. The entry size is tested because it divides below.
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB || header.sh_entsize == 0) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr) {
            continue;
        }
        // For example, 0x60 bytes of 16-byte entries are 6 symbols.
        const size_t count = header.sh_size / header.sh_entsize;
        for (size_t k = 0; k < count; k++) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(k), &symbol) == nullptr || GELF_ST_TYPE(symbol.st_info) != STT_FUNC ||
                symbol.st_shndx == SHN_UNDEF) {
                continue;
            }
            // A symbol table's sh_link is the index of the section with its names.
            const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name == nullptr || *name == '\0') {
                continue;
            }
            functions_.push_back({static_cast<uint32_t>(symbol.st_value), static_cast<uint32_t>(symbol.st_size), name});
        }
    }
    // function_at() searches by halving and depends on this order. Symbols that share an address
    // come in no particular order.
    std::sort(functions_.begin(), functions_.end(),
              [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.address < b.address; });
    // Without DWARF there are no lines, and no fault.
    dwarf_ = dwarf_begin_elf(elf, DWARF_C_READ, nullptr);
    return true;
}

// Takes the last symbol that starts at or before the address, then checks its size. With a
// function at 0x100 of size 0x20, 0x11f is inside (0x1f < 0x20) and 0x120 gives nullptr, unless
// another symbol starts there.
const FunctionSymbol* ProgramSymbols::function_at(uint32_t address) const
{
    auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                  [](uint32_t a, const FunctionSymbol& f) { return a < f.address; });
    // Covers an empty table as well as an address below the first function.
    if (after == functions_.begin()) {
        return nullptr;
    }
    --after;
    return after->size == 0 || address - after->address < after->size ? &*after : nullptr;
}

// Searches in address order, so the lowest address wins among functions of the same name.
const FunctionSymbol* ProgramSymbols::function_named(const std::string& name) const
{
    const auto found = std::find_if(functions_.begin(), functions_.end(), [&](const FunctionSymbol& f) { return f.name == name; });
    return found == functions_.end() ? nullptr : &*found;
}

SourceLine ProgramSymbols::line_at(uint32_t address) const
{
    SourceLine found;
    if (dwarf_ == nullptr) {
        return found;
    }
    Dwarf_Die unit;
    if (dwarf_addrdie(as_dwarf(dwarf_), address, &unit) == nullptr) {
        return found;
    }
    Dwarf_Line* line = dwarf_getsrc_die(&unit, address);
    if (line == nullptr) {
        return found;
    }
    int number = 0;
    const char* file = dwarf_linesrc(line, nullptr, nullptr);
    if (file == nullptr || dwarf_lineno(line, &number) != 0 || number <= 0) {
        return found;
    }
    found.file = file;
    found.line = static_cast<uint32_t>(number);
    return found;
}

}  // namespace talvo
