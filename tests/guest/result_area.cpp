/*
 * Decodes the little-endian words and the text of a result area held as bytes, and describes the
 * first line where two such texts differ.
 */
#include "result_area.h"

#include <algorithm>
#include <sstream>

namespace talvo {

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    // The top byte is cast first because a promoted int cannot hold 0x80 << 24.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

std::string text_of(const std::vector<uint8_t>& area)
{
    // A length word above the text capacity is cut to it, keeping the copy inside a full-sized
    // area.
    const uint32_t length = std::min<uint32_t>(word_at(area, RESULT_LENGTH_AT), RESULT_SIZE - RESULT_HEADER_SIZE);
    return std::string(area.begin() + RESULT_HEADER_SIZE, area.begin() + RESULT_HEADER_SIZE + length);
}

std::string first_difference(const std::string& expected, const std::string& actual,
                             const std::string& expected_name, const std::string& actual_name)
{
    std::istringstream a(expected), b(actual);
    std::string x, y;
    for (int line = 1;; line++) {
        const bool more_a = static_cast<bool>(std::getline(a, x));
        const bool more_b = static_cast<bool>(std::getline(b, y));
        if (!more_a && !more_b) return "(texts agree; the headers differ)";
        if (x != y || more_a != more_b) {
            return "line " + std::to_string(line) + ": " + expected_name + " \"" + x + "\", " + actual_name + " \"" + y + "\"";
        }
    }
}

}  // namespace talvo
