#pragma once
// A fresh directory per test for the files a test boots from; removed afterwards.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talvo {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const;
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read(const std::string& name) const;

private:
    std::filesystem::path root_;
};

// Bytes that differ from position to position, so that a misplaced slice shows.
std::vector<uint8_t> pattern_bytes(size_t length, uint32_t seed);

}  // namespace talvo
