// Writing the callgrind text: the header, then per function its cost lines and its calls.
#include "profile/callgrind_file.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace talvo {

namespace {

// callgrind's name compression: "(n) name" the first time, "(n)" after.
class NameTable {
public:
    // Ids count from 1 in the order names are first passed in: "main" gives "(1) main", then
    // "(1)". A reader must meet the long form first, so calls have to run in the order their
    // results are written out.
    std::string operator()(const std::string& name)
    {
        const auto found = ids_.find(name);
        std::string text(1, '(');
        if (found != ids_.end()) {
            text.append(std::to_string(found->second)).push_back(')');
            return text;
        }
        const size_t id = ids_.size() + 1;
        ids_.emplace(name, id);
        text.append(std::to_string(id)).append(") ").append(name);
        return text;
    }

private:
    std::map<std::string, size_t> ids_;
};

std::string hex(uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, address);
    return text;
}

struct Function {
    uint32_t start = 0;
    std::string name;
    std::string file;
};

struct Place {
    std::string file;
    uint32_t line = 0;
};

// Divides addresses into functions and finds their source places. It keeps a reference to the
// contents, which must outlive it, and contents.costs must not be null.
class Layout {
public:
    explicit Layout(const ProfileContents& contents) : contents_(contents)
    {
        starts_.insert(contents.entry);
        // Code past a function's end that no symbol covers is a piece of its own.
        if (contents.symbols != nullptr) {
            for (const FunctionSymbol& function : contents.symbols->functions()) {
                starts_.insert(function.address + function.size);
            }
        }
        for (const auto& [key, edge] : contents.edges) {
            starts_.insert(key.second);
        }
        // The lowest address with a cost or a call becomes a start too, so that code before the
        // entry and the call targets still has a start to belong to. With no costs and no edges
        // the value stays UINT32_MAX and nothing is added.
        uint32_t lowest = UINT32_MAX;
        for (const auto& [address, cost] : *contents.costs) {
            lowest = std::min(lowest, address);
        }
        for (const auto& [key, edge] : contents.edges) {
            lowest = std::min(lowest, key.first);
        }
        if (lowest != UINT32_MAX) {
            starts_.insert(lowest);
        }
    }

    // A symbol decides first; otherwise the address belongs to the nearest start at or below it.
    // With starts 0x8c010000 and 0x8c010100, address 0x8c010050 finds the second as the next one
    // above, steps back to the first and is named "0x8c010000".
    Function function_of(uint32_t address)
    {
        const FunctionSymbol* symbol = contents_.symbols != nullptr ? contents_.symbols->function_at(address) : nullptr;
        Function function;
        if (symbol != nullptr) {
            function.start = symbol->address;
            function.name = symbol->name;
        } else {
            auto after = starts_.upper_bound(address);
            function.start = after == starts_.begin() ? address : *std::prev(after);
            function.name = hex(function.start);
        }
        function.file = place_of(function.start).file;
        if (function.file == "???") {
            function.file = place_of(address).file;
        }
        return function;
    }

    Place place_of(uint32_t address)
    {
        Place place{"???", 0};
        if (contents_.symbols != nullptr) {
            const SourceLine line = contents_.symbols->line_at(address);
            if (!line.file.empty()) {
                place = {line.file, line.line};
            }
        }
        return place;
    }

private:
    const ProfileContents& contents_;
    std::set<uint32_t> starts_;
};

struct FunctionCosts {
    Function function;
    std::map<uint32_t, uint64_t> costs;                            // by address
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, CallEdge>> calls;  // made from it
};

}  // namespace

// Works in two passes: costs and calls are first gathered under their functions, then each
// function is written in one block. The ordered maps put functions and their addresses in
// ascending order, though the costs come from an unordered map.
std::string callgrind_text(const ProfileContents& contents)
{
    Layout layout(contents);
    // Functions keyed by start and name, so that two symbols at one address stay apart.
    std::map<std::pair<uint32_t, std::string>, FunctionCosts> functions;
    uint64_t total = 0;
    const auto function_for = [&](uint32_t address) -> FunctionCosts& {
        Function function = layout.function_of(address);
        FunctionCosts& costs = functions[{function.start, function.name}];
        costs.function = std::move(function);
        return costs;
    };
    for (const auto& [address, cost] : *contents.costs) {
        function_for(address).costs[address] += cost;
        // Only the instructions' own costs are summed. An edge's inclusive cost covers
        // instructions already counted here.
        total += cost;
    }
    for (const auto& [key, edge] : contents.edges) {
        function_for(key.first).calls.push_back({key, edge});
    }

    std::string out;
    out += "# callgrind format\n";
    out += "version: 1\n";
    out += "creator: talvo\n";
    out += "pid: 1\n";
    out += "cmd: " + contents.command + "\n";
    out += "part: 1\n\n";
    out += "desc: Guest instructions retired, a delay slot counted as one\n";
    out += "positions: instr line\n";
    out += "events: Ir\n";
    out += "summary: " + std::to_string(total) + "\n\n";
    // Files and functions are numbered apart, so "(1)" in fl= and "(1)" in fn= are unrelated. The
    // object name is written once and takes a table of its own.
    NameTable files;
    NameTable names;
    out += "ob=" + NameTable{}(contents.object) + "\n";
    for (auto& [key, function] : functions) {
        const std::string& file = function.function.file;
        out += "fl=" + files(file) + "\n";
        out += "fn=" + names(function.function.name) + "\n";
        // The file in effect for the lines being written; it goes back to the function's own file
        // with each new block.
        std::string current = file;
        // Returns the "address line" pair, but may first write a file switch to out. It must
        // therefore run before any part of the line it serves is written.
        const auto at = [&](uint32_t address) {
            const Place place = layout.place_of(address);
            const std::string place_file = place.file == "???" ? file : place.file;
            if (place_file != current) {
                // fi= enters another file, as for inlined code, and fe= comes back to the
                // function's own. Costs in a.c, b.h, then a.c again write "fi=" for b.h and "fe="
                // for a.c.
                out.append(place_file == file ? "fe=" : "fi=").append(files(place_file)).push_back('\n');
                current = place_file;
            }
            return hex(address) + " " + std::to_string(place.line);
        };
        for (const auto& [address, cost] : function.costs) {
            out += at(address) + " " + std::to_string(cost) + "\n";
        }
        for (const auto& [edge_key, edge] : function.calls) {
            const uint32_t site = edge_key.first;
            const uint32_t target = edge_key.second;
            const Function callee = layout.function_of(target);
            // Taken before the cfn= and calls= lines, because a file switch written between calls=
            // and its cost line would break the pair.
            const std::string site_text = at(site);
            // As callgrind writes it: the callee's file only when it is not the current one.
            if (callee.file != current) {
                out += "cfl=" + files(callee.file) + "\n";
            }
            out += "cfn=" + names(callee.name) + "\n";
            out += "calls=" + std::to_string(edge.calls) + " " + hex(target) + " " +
                   std::to_string(layout.place_of(target).line) + "\n";
            out += site_text + " " + std::to_string(edge.inclusive) + "\n";
        }
        out += "\n";
    }
    out += "totals: " + std::to_string(total) + "\n";
    return out;
}

}  // namespace talvo
