// The options as a user meets them: a state file that cannot be loaded is refused before
// anything runs, with its path and fault and exit code 4; a state that cannot be written ends
// the run with exit code 5 and leaves what was there; a loaded state starts under the debugger
// where it was saved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "run_talvo.h"
#include "scratch_dir.h"
#include "snapshot/state_file.h"
#include "state_bytes.h"

namespace talvo {

namespace {

std::string elf_of(const std::string& program) { return std::string(GUEST_PROGRAM_DIR) + "/" + program + "/program.elf"; }

class StateOptions : public ::testing::Test {
protected:
    ScratchDir dir;

    TalvoRun run(std::vector<std::string> args, const std::string& input = "")
    {
        args.insert(args.begin(), "--headless");
        return run_talvo_with_input(args, dir.path(""), input);
    }

    // A state of the recursion program after 5000 blocks.
    std::vector<uint8_t> real_state()
    {
        const TalvoRun saved = run({"--max-blocks", "5000", "--save-state", "real.state", elf_of("recursion")});
        EXPECT_EQ(saved.exit_code, 0) << saved.err;
        return dir.read("real.state");
    }
};

TEST_F(StateOptions, ABadStateFileIsRefusedBeforeAnythingRuns)
{
    const std::vector<uint8_t> good = real_state();
    ASSERT_GT(good.size(), 100u);
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path("folder"));
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;  // null: the file is made otherwise
        const char* fault;                            // its start
    } cases[] = {
        {"truncated.state", [&] { return std::vector<uint8_t>(good.begin(), good.end() - 10); },
         "truncated: section 7 of 7 (\"STACK\") holds"},
        {"flipped.state",
         [&] {
             auto bytes = good;
             bytes[bytes.size() / 2] ^= 0x04;
             return bytes;
         },
         "damaged: section "},
        {"foreign.state", [] { return std::vector<uint8_t>{0x7F, 'E', 'L', 'F', 1, 1, 1, 0}; }, "not a Talvo state file"},
        {"empty.state", [] { return std::vector<uint8_t>{}; }, "the file is empty"},
        {"version2.state",
         [&] {
             auto bytes = good;
             set_le32(bytes, 12, 2);
             fix_checks(bytes);
             return bytes;
         },
         "a state of format version 2; this Talvo reads format version 1"},
        {"folder", nullptr, "not a regular file (a directory)"},
        {"fifo", nullptr, "not a regular file (a FIFO)"},
        {"missing.state", nullptr, "cannot open it (No such file or directory)"},
        {"n\xC3\xA4yte.state", [] { return std::vector<uint8_t>{'T', 'a', 'l'}; }, "truncated: the file ends after 3 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes) {
            dir.write(c.name, c.bytes());
        }
        const TalvoRun result = run({"--load-state", c.name, "--save-state", "after.state", "--dump", "8C010000:4:code.bin"});
        EXPECT_EQ(result.exit_code, 4);
        const std::string start = std::string("Error: ") + c.name + ": " + c.fault;
        EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("after.state"))) << "a machine that never started saves nothing";
        EXPECT_EQ(dir.read("code.bin"), std::vector<uint8_t>(4, 0)) << "nothing of the file reached guest memory";
    }
}

// The file system refuses the write (a file size limit below the state's size): the run says so
// and ends with 5, the old state stays whole and no temporary file is left. On the portable
// backend, whose code buffer is plain memory: the x86-64 backend's is a shared memory object,
// which the same limit keeps from being sized.
TEST_F(StateOptions, AStateThatCannotBeWrittenEndsWithFive)
{
    const std::vector<uint8_t> old_state = real_state();
    ASSERT_GT(old_state.size(), 2048u);
    const std::string command = "trap '' XFSZ; ulimit -f 1; exec '" + std::string(TALVO_EXECUTABLE) +
                                "' --headless --portable --max-blocks 100 --save-state real.state '" + elf_of("recursion") + "'";
    const TalvoRun result = run_talvo_program("/bin/sh", {"-c", command}, dir.path(""));
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_NE(result.err.find("talvo: cannot save the state to real.state: cannot write the temporary file ./.real.state."),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("(File too large)"), std::string::npos) << result.err;
    EXPECT_EQ(dir.read("real.state"), old_state);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".real.state.")) << entry.path();
    }
}

TEST_F(StateOptions, ADestinationThatCannotBeWrittenIsAUsageError)
{
    std::filesystem::create_directory(dir.path("folder"));
    for (const char* destination : {"folder", "missing/run.state"}) {
        SCOPED_TRACE(destination);
        const TalvoRun result = run({"--save-state", destination, elf_of("recursion")});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err.rfind(std::string("talvo: cannot save a state to ") + destination + ": ", 0), 0u)
            << result.err;
    }
}

// Under the debugger a loaded state starts stopped where it was saved, and F7 goes on from there.
TEST_F(StateOptions, TheDebuggerStartsWhereTheStateWasSaved)
{
    real_state();
    Snapshot state;
    std::string fault;
    ASSERT_TRUE(load_state_file(dir.path("real.state"), &state, &fault)) << fault;
    const TalvoRun result = run({"--debugger", "--load-state", "real.state"}, "X\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    char pc[32];
    std::snprintf(pc, sizeof pc, "PC:  0x%08X", state.cpu.pc);
    EXPECT_NE(result.out.find(pc), std::string::npos) << result.out.substr(0, 400);
}

}  // namespace

}  // namespace talvo
