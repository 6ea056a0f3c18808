// State files on the host: a saved state loads back; a save replaces the file whole or leaves
// it as it was, with no temporary file left; files that are no state file are refused at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>

#include "scratch_dir.h"
#include "snapshot/state_file.h"
#include "snapshot/state_format.h"
#include "state_bytes.h"

namespace talvo {

namespace {

namespace fs = std::filesystem;

// The names in a directory, so that a left-over temporary file shows.
std::vector<std::string> names_in(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no set order, so they are sorted before callers
    // compare them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(StateFile, ASavedStateLoadsBack)
{
    ScratchDir dir;
    // The permission check below has one right answer only under a known umask: 0666 without 022
    // is 0644, which is owner read and write plus read for group and others. The umask belongs to
    // the whole process, so the old one is put back after the save.
    const mode_t old_mask = ::umask(022);
    const Snapshot state = varied_state(11);
    std::string fault;
    ASSERT_TRUE(save_state_file(dir.path("run.state"), state, &fault)) << fault;
    ::umask(old_mask);
    // The file holds the encoder's bytes and nothing around them, so a plain comparison of the two
    // is enough.
    EXPECT_EQ(dir.read("run.state"), encode_state(state));
    EXPECT_EQ(fs::status(dir.path("run.state")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
        << "made as any new file is, not readable by its owner only";

    Snapshot loaded;
    ASSERT_TRUE(load_state_file(dir.path("run.state"), &loaded, &fault)) << fault;
    EXPECT_EQ(first_difference(state, loaded), "");
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"run.state"});
}

TEST(StateFile, ASaveReplacesTheFileWhole)
{
    ScratchDir dir;
    // A million bytes is far longer than the encoded state, which the format tests hold below
    // 200000 for such states. A save that wrote over the old file without cutting it would leave a
    // tail of 0x41 behind, and the comparison below would show it.
    dir.write("run.state", std::vector<uint8_t>(1000000, 0x41));
    std::string fault;
    ASSERT_TRUE(save_state_file(dir.path("run.state"), varied_state(12), &fault)) << fault;
    EXPECT_EQ(dir.read("run.state"), encode_state(varied_state(12)));
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{"run.state"});
}

TEST(StateFile, AFailedSaveLeavesWhatWasThere)
{
    ScratchDir dir;
    fs::create_directory(dir.path("taken"));
    dir.write("taken/inside", {1, 2, 3});
    std::string fault;
    // A FIFO has to be refused by its type: opening one to write waits until a reader comes, and
    // here none ever does.
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(save_state_file(dir.path("taken"), varied_state(13), &fault));
    EXPECT_EQ(fault, "it is a directory, not a regular file");
    EXPECT_FALSE(save_state_file(dir.path("fifo"), varied_state(13), &fault));
    EXPECT_EQ(fault, "it is a FIFO, not a regular file");
    // The sorted list also proves that both destinations are still there under their names.
    EXPECT_EQ(names_in(dir.path("")), (std::vector<std::string>{"fifo", "taken"})) << "no temporary file is left";
    EXPECT_EQ(dir.read("taken/inside"), (std::vector<uint8_t>{1, 2, 3}));

    // The fault names the parent directory, because the temporary file is made beside the
    // destination, and that step is the first to fail when the directory is missing.
    EXPECT_FALSE(save_state_file(dir.path("missing/run.state"), varied_state(13), &fault));
    EXPECT_EQ(fault, "cannot create a temporary file in " + dir.path("missing") + " (No such file or directory)");
}

TEST(StateFile, TheDestinationIsCheckedBeforeTheRun)
{
    ScratchDir dir;
    std::string fault;
    EXPECT_TRUE(check_state_destination(dir.path("new.state"), &fault)) << fault;
    EXPECT_EQ(names_in(dir.path("")), std::vector<std::string>{}) << "the check leaves nothing behind";
    // An empty name gives the scratch directory itself, the same path that names_in lists.
    EXPECT_FALSE(check_state_destination(dir.path(""), &fault));
    EXPECT_EQ(fault, "it is a directory, not a regular file");
    // Saving to /dev/null would put a file in place of the device.
    EXPECT_FALSE(check_state_destination("/dev/null", &fault));
    EXPECT_EQ(fault, "it is a character device, not a regular file");
    dir.write("old.state", {1});
    EXPECT_TRUE(check_state_destination(dir.path("old.state"), &fault)) << fault;
    EXPECT_FALSE(check_state_destination(dir.path("missing/new.state"), &fault));
    EXPECT_EQ(fault, "cannot create a file in " + dir.path("missing") + " (No such file or directory)");
}

TEST(StateFile, WhatIsNoStateFileIsRefusedAtOnce)
{
    ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path("directory"));
    dir.write("huge", {});
    // One byte past the limit is the smallest size that must be refused for its length alone. The
    // expected fault goes on with a parenthesis, which the decoder's plain "not a Talvo state
    // file" does not have.
    fs::resize_file(dir.path("huge"), largest_state_file() + 1);  // sparse: costs no disk
    const struct {
        const char* name;
        const char* fault;
    } cases[] = {
        {"fifo", "not a regular file (a FIFO)"},  // refused without waiting for a writer
        {"directory", "not a regular file (a directory)"},
        {"missing", "cannot open it (No such file or directory)"},
        {"huge", "not a Talvo state file ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is filled before the load, so that the last check can tell an untouched state
        // from one that was cleared or partly overwritten.
        Snapshot state = varied_state(14);
        std::string fault;
        EXPECT_FALSE(load_state_file(dir.path(c.name), &state, &fault));
        // Only as many characters as the expected text has are compared, which leaves the end of
        // the "huge" fault open. A shorter fault simply compares unequal.
        EXPECT_EQ(fault.substr(0, std::string(c.fault).size()), c.fault) << fault;
        EXPECT_EQ(first_difference(state, varied_state(14)), "");
    }
}

}  // namespace

}  // namespace talvo
