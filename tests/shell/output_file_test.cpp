// Result files take their name only once complete: until then an older file of that name stays
// as it was, and nothing is left beside it afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/output_file.h"
#include "scratch_dir.h"

namespace talvo {

namespace {

// Drives OutputFile through its sequence: open, write to the path given by write_path, then
// commit, which puts the bytes under the target's name. Leaving the scope without a commit
// abandons the file. names_in lists the scratch directory afterwards, so that a leftover temporary
// file would show up beside the result.
std::vector<std::string> names_in(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no particular order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on to commit.
void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(OutputFile, TheNameShowsTheOldFileUntilTheNewOneIsComplete)
{
    ScratchDir dir;
    const std::vector<uint8_t> old_bytes = {1, 2, 3};
    const std::string target = dir.write("result.bin", old_bytes);
    {
        OutputFile output(target);
        std::string reason;
        ASSERT_TRUE(output.open(&reason)) << reason;
        EXPECT_NE(output.write_path(), target);
        write_text(output.write_path(), "new");
        EXPECT_EQ(dir.read("result.bin"), old_bytes) << "not yet committed";
        ASSERT_TRUE(output.commit(&reason)) << reason;
    }
    EXPECT_EQ(dir.read("result.bin"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"result.bin"});

    {
        OutputFile abandoned(target);
        std::string reason;
        ASSERT_TRUE(abandoned.open(&reason)) << reason;
        // There is no commit after this: the destructor at the end of the block has to remove the
        // partial file and leave "new" in place.
        write_text(abandoned.write_path(), "cut sh");
    }
    EXPECT_EQ(dir.read("result.bin"), (std::vector<uint8_t>{'n', 'e', 'w'})) << "an unfinished file never takes the name";
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"result.bin"});
}

TEST(OutputFile, ALinkIsFollowedAndADeviceIsWrittenInPlace)
{
    ScratchDir dir;
    const std::string file = dir.write("real.bin", {1});
    std::filesystem::create_symlink(file, dir.path("link.bin"));
    OutputFile through_link(dir.path("link.bin"));
    std::string reason;
    ASSERT_TRUE(through_link.open(&reason)) << reason;
    write_text(through_link.write_path(), "x");
    ASSERT_TRUE(through_link.commit(&reason)) << reason;
    // Renaming a finished file onto the link's own path would replace the link, so the new bytes
    // have to go to real.bin, the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.bin"))) << "the link stays a link";
    EXPECT_EQ(dir.read("real.bin"), (std::vector<uint8_t>{'x'}));

    OutputFile device("/dev/null");
    ASSERT_TRUE(device.open(&reason)) << reason;
    // A device has no older content to protect, and a rename would put a regular file in its
    // place. The write path is therefore the device itself.
    EXPECT_EQ(device.write_path(), "/dev/null");
    EXPECT_TRUE(device.commit(&reason)) << reason;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(OutputFile, PathsThatCannotBeWrittenAreRefusedWithTheHostsReasonAndLeaveNothing)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.path("sub"));
    // In the last case the directory that would hold the file, sub/out.bin, does not exist, so it
    // fails for the same reason as the one before it.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.path("sub"), "Is a directory"},
        {dir.path("missing/out.bin"), "No such file or directory"},
        {dir.path("sub/out.bin/x"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        EXPECT_FALSE(OutputFile::can_write(c.path, &reason));
        EXPECT_EQ(reason, c.reason);
    }
    std::string reason;
    EXPECT_TRUE(OutputFile::can_write(dir.path("sub/new.bin"), &reason)) << reason;
    EXPECT_TRUE(OutputFile::can_write("/dev/null", &reason)) << reason;
    // names_in does not look inside subdirectories, so sub is checked separately for a file left
    // by the successful check of sub/new.bin.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("sub"))) << "a check makes no file";
}

}  // namespace

}  // namespace talvo
