#pragma once
// What a guest ELF says about its code, for a profile: the functions of its symbol table and the
// source line of each address from its DWARF line table, read with elfutils (libelf, libdw).
#include <cstdint>
#include <string>
#include <vector>

namespace talvo {

struct SourceLine {
    std::string file;  // empty: not known
    uint32_t line = 0;
};

struct FunctionSymbol {
    uint32_t address;
    uint32_t size;
    std::string name;
};

class ProgramSymbols {
public:
    ProgramSymbols();
    ~ProgramSymbols();
    ProgramSymbols(const ProgramSymbols&) = delete;
    ProgramSymbols& operator=(const ProgramSymbols&) = delete;

    // Reads the functions and opens the line table of the ELF at path. False, with the reason,
    // when it cannot be read as an ELF; an ELF without symbols or DWARF is no fault.
    bool load(const std::string& path, std::string* error);
    // The function whose range holds the address (a symbol without a size holds up to the next
    // one), or nullptr.
    const FunctionSymbol* function_at(uint32_t address) const;
    // The first function of that name, or nullptr.
    const FunctionSymbol* function_named(const std::string& name) const;
    SourceLine line_at(uint32_t address) const;
    bool has_functions() const { return !functions_.empty(); }
    const std::vector<FunctionSymbol>& functions() const { return functions_; }

private:
    void close();

    std::vector<FunctionSymbol> functions_;  // by address
    int fd_ = -1;
    void* elf_ = nullptr;    // Elf*
    void* dwarf_ = nullptr;  // Dwarf*
};

}  // namespace talvo
