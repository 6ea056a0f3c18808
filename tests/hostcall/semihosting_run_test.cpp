// `talvo --semihosting` running guest code that makes the calls with TRAPA #34, on both
// backends: what reaches standard output, R0 and R1 of each call as the guest saw them, the exit
// code, and TRAPA without the option.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hostcall/newlib_abi.h"
#include "run_talvo.h"
#include "scratch_dir.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

namespace fs = std::filesystem;

// Patches a prebuilt guest program in host memory with a table of call registers, the strings they
// point to and an exit status, boots it in a separate talvo process and compares what comes back.
// A test adds its strings and rows before it runs, because the size of the memory dump is taken
// from the row count. The guest's R0 and R1 return through that dump, a file in the test's scratch
// directory, while output and exit code come from the process. The signal and closed-pipe tests
// arrange the launch themselves, and the last two tests do without the table.
constexpr uint32_t LOAD_ADDRESS = 0x8C010000;
// Offsets into the image, so the guest finds each at LOAD_ADDRESS plus the offset. Rows from 0x100
// and strings from 0x800 leave room for 0x700 / 16 = 112 rows; a longer table would overwrite the
// strings.
constexpr uint32_t COUNT_OFFSET = 0x80;
constexpr uint32_t STATUS_OFFSET = 0x84;
constexpr uint32_t TABLE_OFFSET = 0x100;
constexpr uint32_t STRINGS_OFFSET = 0x800;
constexpr uint32_t FAILED = 0xFFFFFFFF;
// Just past the flash row, which ends at 0x003FFFFF behind the mirror bits; calls given this
// pointer must answer EFAULT.
constexpr uint32_t UNMAPPED = 0x80400000;
constexpr uint32_t ROM_ADDRESS = 0x80000000;
// Guest RAM clear of both the image's start and the dump area at 0x8C800000. One row reads into it
// and a later row writes it out, which shows that the bytes really arrived.
constexpr uint32_t BUFFER = 0x8C400000;

// The registers going into one call: R4 holds the call number and R5 to R7 its arguments.
// Arguments a row leaves out are 0.
struct Row {
    uint32_t r4 = 0, r5 = 0, r6 = 0, r7 = 0;
};

// The call table program with its rows, strings and exit status.
class CallTable {
public:
    CallTable()
    {
        std::ifstream in(CALL_TABLE_BIN, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // string() and add() copy into the image without growing it, so it must already reach past
    // STRINGS_OFFSET. This minimum guarantees 0x800 bytes for strings.
    bool loaded() const { return image_.size() >= 0x1000; }

    // The guest address of the string, NUL-terminated, in the image.
    uint32_t string(const std::string& text)
    {
        const uint32_t at = strings_;
        std::memcpy(image_.data() + at, text.c_str(), text.size() + 1);
        // Rounds the length with its NUL up to a multiple of 4, so every string starts on a word.
        // For "ok\n", (3 + 4) & ~3 = 4 moves the next string from 0x800 to 0x804.
        strings_ += static_cast<uint32_t>(text.size() + 4) & ~3u;
        return LOAD_ADDRESS + at;
    }

    void add(const Row& row)
    {
        // Row i occupies the 16 bytes from 0x100 + 16 * i, in the order R4, R5, R6, R7; the second
        // row starts at 0x110.
        put(TABLE_OFFSET + 16 * rows_, row.r4);
        put(TABLE_OFFSET + 16 * rows_ + 4, row.r5);
        put(TABLE_OFFSET + 16 * rows_ + 8, row.r6);
        put(TABLE_OFFSET + 16 * rows_ + 12, row.r7);
        rows_++;
        // The count in the image is rewritten with every row, so the image can be run after any
        // add().
        put(COUNT_OFFSET, rows_);
    }

    void exit_with(uint32_t status) { put(STATUS_OFFSET, status); }
    uint32_t rows() const { return rows_; }
    const std::vector<uint8_t>& image() const { return image_; }

private:
    // Copies in the host's byte order, which must be little-endian like the guest's. The offset
    // has to lie inside the image.
    void put(uint32_t offset, uint32_t value) { std::memcpy(image_.data() + offset, &value, 4); }

    std::vector<uint8_t> image_;
    uint32_t rows_ = 0;
    uint32_t strings_ = STRINGS_OFFSET;
};

// Mirrors one 8-byte entry of the dump, R0 before R1. seen() copies raw bytes over it, so the
// order and size of the fields must not change.
struct Seen {
    uint32_t r0, r1;
};

// Every test runs once for each backend with its own directory and table; a parameter of true adds
// --portable.
class SemihostingRun : public ::testing::TestWithParam<bool> {
protected:
    ScratchDir dir;
    CallTable table;

    // A fatal failure here keeps the test body from running, which matters because the body writes
    // into the image at fixed offsets.
    void SetUp() override { ASSERT_TRUE(table.loaded()) << "missing " << CALL_TABLE_BIN; }

    bool portable() const { return GetParam(); }

    // Boots the table as a plain program with the options; `guest` follows `--`.
    TalvoRun run(std::vector<std::string> options, const std::vector<std::string>& guest = {},
                 const std::string& input = "")
    {
        // The image is written out again on every run, so a test can change the exit status
        // between runs and keep its rows.
        dir.write("PROG", table.image());
        const std::string ip_bin = dir.write("IP.BIN", make_ip_bin("PROG"));
        std::vector<std::string> args = {"--headless", "--plain"};
        if (portable()) {
            args.push_back("--portable");
        }
        args.insert(args.end(), options.begin(), options.end());
        if (table.rows() > 0) {
            args.push_back("--dump");
            char range[32];
            // Both numbers are hexadecimal, hence %X: 22 rows need 176 bytes, written as B0. The
            // file name is relative and resolves in the directory talvo is started in, where
            // seen() looks for it.
            std::snprintf(range, sizeof range, "8C800000:%X:seen.bin", table.rows() * 8);
            args.push_back(range);
        }
        args.push_back(ip_bin);
        if (!guest.empty()) {
            args.push_back("--");
            args.insert(args.end(), guest.begin(), guest.end());
        }
        return run_talvo_with_input(args, dir.path(""), input);
    }

    std::vector<Seen> seen() const
    {
        const std::vector<uint8_t> bytes = dir.read("seen.bin");
        // The division drops an incomplete entry at the end, and a short file gives fewer values,
        // so callers check the size before they index.
        std::vector<Seen> values(bytes.size() / 8);
        std::memcpy(values.data(), bytes.data(), values.size() * 8);
        return values;
    }
};

TEST_P(SemihostingRun, ExitEndsTheRunWithTheGuestsCodeAndOutputArrives)
{
    // The process keeps only the low 8 bits of the guest's status: 256 becomes 0, 0x1FF becomes
    // 255 and 0xFFFFFFFF becomes 255.
    const struct {
        uint32_t status;
        int code;
    } cases[] = {{0, 0}, {7, 7}, {255, 255}, {256, 0}, {0x1FF, 255}, {FAILED, 255}};
    const uint32_t text = table.string("hello from the guest\n");
    // 21 is the whole text; the next row sends its first 6 bytes to descriptor 2, which is why
    // standard error must be exactly "hello ".
    table.add({newlib::sys_write, 1, text, 21});
    table.add({newlib::sys_write, 2, text, 6});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        table.exit_with(c.status);
        const TalvoRun result = run({"--semihosting"});
        EXPECT_EQ(result.exit_code, c.code) << result.err;
        EXPECT_EQ(result.out, "hello from the guest\n");
        EXPECT_EQ(result.err, "hello ") << "no illegal instruction is reached after the exit call";
        ASSERT_EQ(seen().size(), 2u) << "the dump is written at the run's end";
        EXPECT_EQ(seen()[0].r0, 21u);
        EXPECT_EQ(seen()[1].r1, 0u);
    }
}

// Each call as the guest saw it, hostile pointers and paths out of the root among them.
TEST_P(SemihostingRun, CallsAnswerAsNewlibExpects)
{
    fs::create_directories(dir.path("root"));
    fs::create_directories(dir.path("outside"));
    std::ofstream(dir.path("root/data.txt")) << "0123456789";
    std::ofstream(dir.path("outside/secret.txt")) << "secret";
    // The link's own name lies inside the root but its target does not, so a check of the path
    // text alone would let it through.
    fs::create_symlink(dir.path("outside/secret.txt"), dir.path("root/link_out"));

    // The rows form one session and depend on their order: data.txt opens as descriptor 3, is
    // read, sought and closed, and new.txt then gets 3 again. The write at 0xFFFFFFF0 with length
    // 0x20 would wrap round to 0x10, and the read into ROM has nowhere to store its bytes; both
    // must give EFAULT.
    const struct {
        Row row;
        uint32_t r0;
        std::vector<uint32_t> errors;  // R1 may be any of these
    } calls[] = {
        {{newlib::sys_write, 1, table.string("ok\n"), 3}, 3, {0}},
        {{newlib::sys_write, 1, UNMAPPED, 4}, FAILED, {newlib::err_EFAULT}},
        {{newlib::sys_write, 1, 0xFFFFFFF0, 0x20}, FAILED, {newlib::err_EFAULT}},
        {{newlib::sys_read, 0, ROM_ADDRESS, 4}, FAILED, {newlib::err_EFAULT}},
        {{newlib::sys_open, UNMAPPED, 0, 0}, FAILED, {newlib::err_EFAULT}},
        {{newlib::sys_open, table.string("../outside/secret.txt"), 0, 0}, FAILED, {newlib::err_EXDEV}},
        {{newlib::sys_open, table.string(dir.path("outside/secret.txt")), 0, 0}, FAILED, {newlib::err_EXDEV}},
        {{newlib::sys_open, table.string("link_out"), 0, 0}, FAILED, {newlib::err_EXDEV, newlib::err_ELOOP}},
        {{newlib::sys_open, table.string("data.txt"), 0, 0}, 3, {0}},
        {{newlib::sys_read, 3, BUFFER, 100}, 10, {0}},
        {{newlib::sys_write, 1, BUFFER, 10}, 10, {0}},
        {{newlib::sys_lseek, 3, 2, 0}, 2, {0}},
        {{newlib::sys_close, 3}, 0, {0}},
        {{newlib::sys_open, table.string("new.txt"), newlib::flag_O_WRONLY | newlib::flag_O_CREAT, 0644}, 3, {0}},
        {{newlib::sys_write, 3, table.string("made"), 4}, 4, {0}},
        {{newlib::sys_read, 0, BUFFER, 64}, 5, {0}},
        {{newlib::sys_argc}, 3, {0}},
        {{newlib::sys_argnlen, 2}, 4, {0}},
        {{newlib::sys_argn, 1, BUFFER, 0}, 2, {0}},
        {{newlib::sys_write, 1, BUFFER, 1}, 1, {0}},
        {{99}, FAILED, {newlib::err_ENOSYS}},
        {{newlib::sys_isatty, 1}, 0, {newlib::err_ENOTTY}},
    };
    for (const auto& c : calls) {
        table.add(c.row);
    }
    table.exit_with(42);
    // The guest counts its own name as argument 0, so "x" and "last" make argc 3 and argument 2
    // has length 4. Copying "x" returns 2 because the NUL is counted, and "typed" gives the 5
    // bytes read from descriptor 0.
    const TalvoRun result = run({"--semihosting", "--semihosting-root", dir.path("root")}, {"x", "last"}, "typed");
    EXPECT_EQ(result.exit_code, 42) << result.err;
    EXPECT_EQ(result.out, "ok\n0123456789x");
    const std::vector<Seen> values = seen();
    ASSERT_EQ(values.size(), std::size(calls));
    for (size_t i = 0; i < values.size(); i++) {
        SCOPED_TRACE(testing::Message() << "call " << i << " (R4 = " << calls[i].row.r4 << ")");
        EXPECT_EQ(values[i].r0, calls[i].r0);
        EXPECT_NE(std::find(calls[i].errors.begin(), calls[i].errors.end(), values[i].r1), calls[i].errors.end())
            << "R1 = " << values[i].r1;
    }
    std::ifstream made(dir.path("root/new.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), std::istreambuf_iterator<char>()), "made");
    // The relative name must be resolved against the root and not against talvo's working
    // directory, which is the scratch directory itself.
    EXPECT_FALSE(fs::exists(dir.path("new.txt")));
}

TEST_P(SemihostingRun, WithoutARootOpeningFailsWithEacces)
{
    // The file exists and is named both relatively and absolutely, so the failure can only come
    // from the absence of a root.
    std::ofstream(dir.path("data.txt")) << "here";
    table.add({newlib::sys_open, table.string("data.txt"), 0, 0});
    table.add({newlib::sys_open, table.string(dir.path("data.txt")), 0, 0});
    table.exit_with(0);
    const TalvoRun result = run({"--semihosting"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    for (const Seen& value : seen()) {
        EXPECT_EQ(value.r0, FAILED);
        EXPECT_EQ(value.r1, newlib::err_EACCES);
    }
}

// Without --semihosting TRAPA #34 traps to VBR + 0x100 as before: here VBR is 0 and the run
// stops at the illegal instruction there, with exit code 0.
TEST_P(SemihostingRun, WithoutTheOptionTrapaTrapsAsBefore)
{
    table.add({newlib::sys_write, 1, table.string("not shown\n"), 10});
    // A status of 9 that must not show up: exit code 0 proves that the exit call was not served
    // either.
    table.exit_with(9);
    const TalvoRun result = run({});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: Illegal Opcode\n");
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].r0, 0u) << "the call was never made";
}

TEST_P(SemihostingRun, UnderTheDebuggerTheExitEndsTheSession)
{
    table.add({newlib::sys_write, 1, table.string("[guest]\n"), 8});
    table.exit_with(5);
    const TalvoRun result = run({"--semihosting", "--debugger"}, {}, "[F5]\n[F7]\nX\n");
    EXPECT_EQ(result.exit_code, 5) << result.err;
    // Searches instead of comparing the whole text, since the debugger session shares standard
    // output with the guest.
    EXPECT_NE(result.out.find("[guest]\n"), std::string::npos) << result.out;
    EXPECT_EQ(seen().size(), 1u);
}

// A guest waiting for a line on standard input still ends at Ctrl-C or SIGTERM (standard input
// stays open until Talvo has ended): the read gives EINTR and the run ends at its next block with
// the signal's code, its dumps written.
TEST_P(SemihostingRun, ASignalEndsARunWaitingForInput)
{
    table.add({newlib::sys_read, 0, BUFFER, 16});
    // Reached only if the read returned and the guest ran on to its own exit. Code 7 would
    // therefore show that the signal had not ended the run.
    table.exit_with(7);
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        dir.write("PROG", table.image());
        SignalledRun request;
        request.args = {"--headless", "--plain", "--semihosting", "--dump", "8C800000:8:seen.bin", dir.path("IP.BIN")};
        if (portable()) {
            request.args.insert(request.args.begin(), "--portable");
        }
        // The arguments above only name IP.BIN; it has to be on disk before run_signalled starts
        // talvo.
        dir.write("IP.BIN", make_ip_bin("PROG"));
        request.settle_ms = 300;  // the guest is in its read by then
        request.signals = {signal};
        const SignalledResult result = run_signalled(request, dir.path(""));
        ASSERT_TRUE(result.ready) << result.run.err;
        EXPECT_FALSE(result.ended_by_signal);
        // SIGINT gives 130 and SIGTERM 143. Talvo exits by itself with these codes, as the check
        // that no signal killed it confirms.
        EXPECT_EQ(result.run.exit_code, 128 + signal) << result.run.err;
        EXPECT_EQ(seen().size(), 1u) << "the dump is written at the run's end";
    }
}

// Standard output closed by its reader (a pipe into `head`): the guest's write fails with EPIPE
// and the run goes on to its end, rather than Talvo dying of SIGPIPE.
TEST_P(SemihostingRun, AClosedStandardOutputIsAFailedWrite)
{
    const uint32_t text = table.string("lost\n");
    table.add({newlib::sys_write, 1, text, 5});
    table.exit_with(7);
    dir.write("PROG", table.image());
    const std::string ip_bin = dir.write("IP.BIN", make_ip_bin("PROG"));
    std::vector<std::string> args = {TALVO_EXECUTABLE, "--headless", "--plain", "--semihosting", "--dump",
                                     "8C800000:8:seen.bin", ip_bin};
    if (portable()) {
        // Appended, not put in front as elsewhere, because args[0] must remain the executable for
        // execv.
        args.push_back("--portable");
    }
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    // Closed before the fork so that neither process holds a read end; with one still open the
    // guest's write would succeed into the pipe.
    close(output[0]);  // nobody will ever read
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], 1);
        close(output[1]);
        // The dump's file name is relative, so the child must be in the scratch directory for
        // seen() to find it.
        if (chdir(dir.path("").c_str()) != 0) {
            _exit(126);
        }
        // The pointers refer to the strings in args, which must stay alive and unchanged until
        // execv; the list must end with a null pointer.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // execv returns only when it fails. 127 here and 126 above differ from the expected 7, so
        // a failed launch cannot pass for a run.
        _exit(127);
    }
    close(output[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A death by SIGPIPE would end the child by signal, so a normal exit is required before its
    // code is read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].r0, FAILED);
    EXPECT_EQ(seen()[0].r1, 32u) << "EPIPE";
}

// Test name suffixes may hold only letters, digits and underscores, hence x86_64 with an
// underscore.
INSTANTIATE_TEST_SUITE_P(Backends, SemihostingRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "portable" : "x86_64"; });

// The runtime's printf prints what the C library's prints for the same calls.
TEST(GuestPrintf, PrintsAsTheHostsCLibraryDoes)
{
#ifndef FORMATS_GUEST
    GTEST_SKIP() << "the SH-4 cross compiler is missing";
#else
    ScratchDir dir;
    const TalvoRun host = run_talvo_program(FORMATS_HOST, {}, dir.path(""));
    // Guards the comparison below: two programs that printed nothing would otherwise agree.
    ASSERT_GT(host.out.size(), 100u);
    for (const bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "x86-64");
        std::vector<std::string> args = {"--headless", "--semihosting", FORMATS_GUEST};
        if (portable) {
            args.insert(args.begin(), "--portable");
        }
        const TalvoRun guest = run_talvo(args, dir.path(""));
        EXPECT_EQ(guest.out, host.out);
        EXPECT_EQ(guest.exit_code, host.exit_code);
        // The last call prints "done 3\n", which is 7 characters, and main returns that count.
        EXPECT_EQ(guest.exit_code, 7) << "printf returns the count of what it printed";
    }
#endif
}

TEST(SemihostingCommandLine, ARootThatCannotBeOpenedIsABadArgument)
{
    ScratchDir dir;
    dir.write("file", {1});
    // One root does not exist and the other is a regular file; both must be refused with a message
    // naming the path.
    for (const std::string& root : {dir.path("missing"), dir.path("file")}) {
        SCOPED_TRACE(root);
        const TalvoRun result =
            run_talvo({"--headless", "--semihosting", "--semihosting-root", root, dir.path("IP.BIN")}, dir.path(""));
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("talvo: --semihosting-root " + root + ": "), std::string::npos) << result.err;
    }
    // Here the root is a valid directory, so the refusal is due to the missing --semihosting
    // alone.
    const TalvoRun no_option = run_talvo({"--headless", "--semihosting-root", dir.path(""), "x"}, dir.path(""));
    EXPECT_EQ(no_option.exit_code, 2);
    EXPECT_NE(no_option.err.find("--semihosting-root needs --semihosting"), std::string::npos) << no_option.err;
}

}  // namespace

}  // namespace talvo
