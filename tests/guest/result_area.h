#pragma once
// The result area a guest test program writes (struct ResultArea of talvo_guest.h), as the tests
// read it back: from a --dump of it, from guest memory, or from a Linux build's output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvo {

constexpr uint32_t RESULT_ADDRESS = 0x8C800000;
constexpr uint32_t RESULT_HEADER_SIZE = 16;  // done, exit_code, length, overflowed
constexpr uint32_t RESULT_SIZE = RESULT_HEADER_SIZE + 0x10000;
constexpr uint32_t RESULT_DONE = 0x454E4F44;

// The header's words, by byte offset.
constexpr size_t RESULT_DONE_AT = 0;
constexpr size_t RESULT_EXIT_CODE_AT = 4;
constexpr size_t RESULT_LENGTH_AT = 8;
constexpr size_t RESULT_OVERFLOWED_AT = 12;

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset);
// The bytes the program wrote (as many as the length word says, within the area).
std::string text_of(const std::vector<uint8_t>& area);
// The first line where two results part, for a readable failure.
std::string first_difference(const std::string& expected, const std::string& actual,
                             const std::string& expected_name, const std::string& actual_name);

}  // namespace talvo
