/*
 * Gives each test its own directory under the system's temporary one, deleted when the object
 * goes, and makes reproducible test data. All names passed in are resolved against that root.
 */
#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace talvo {

ScratchDir::ScratchDir()
{
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "talvo-";
    // Outside a running test there is no test info, and the name then has only the process id and
    // the counter.
    if (info != nullptr) {
        name.append(info->test_suite_name()).append("-").append(info->name());
    }
    // Parameterized tests have slashes in their names, which would create nested directories.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // The process id separates parallel test runs, the counter several directories within one
    // test.
    name.append("-").append(std::to_string(getpid())).append("-").append(std::to_string(counter++));
    root_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
}

ScratchDir::~ScratchDir()
{
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(root_, error);
}

std::string ScratchDir::path(const std::string& name) const { return (root_ / name).string(); }

std::string ScratchDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    const std::string full = path(name);
    std::ofstream file(full, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << "cannot write " << full;
    return full;
}

std::vector<uint8_t> ScratchDir::read(const std::string& name) const
{
    std::ifstream file(path(name), std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> pattern_bytes(size_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    // Adding 1 lets seed 0 start at 1; a zero state would yield only zeros.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<uint8_t>(x);
    }
    return bytes;
}

}  // namespace talvo
