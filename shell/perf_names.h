#pragma once
// --perf-map: the map file Linux perf reads the names of translated code from, and the functions
// an ELF boot file names in its symbol table (read with libelf) to name them by.
#include <string>
#include <vector>

#include "translator/perf_map.h"

namespace talvo {

// The functions and code labels of the executable sections of the ELF file at path. A label
// without a size (from assembly) reaches to the next one in its section or the section's end.
// A file without a symbol table names none. False, with the reason in `error`, when the file's
// sections cannot be read.
bool read_guest_symbols(const std::string& path, std::vector<GuestSymbol>* symbols, std::string* error);

// Creates /tmp/perf-PID.map for this process and has the translator name its code there. False
// with the file and the host's reason in `error` when it cannot.
bool start_perf_map(std::string* error);
// Names blocks by the functions of the ELF file at path from now on; says on standard error when
// its symbols cannot be read (blocks are then named by address).
void name_blocks_by_functions_of(const std::string& path);

}  // namespace talvo
