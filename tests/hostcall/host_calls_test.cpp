// The guest's calls to the host, served directly on registers and guest memory as TRAPA #34
// serves them: results and errno values in newlib's numbering, hostile pointers and lengths,
// and files opened only beneath the root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/run_flags.h"
#include "cpu/cpu_context.h"
#include "hostcall/guest_buffers.h"
#include "hostcall/host_calls.h"
#include "hostcall/newlib_abi.h"
#include "memory/memory_access.h"
#include "memory/memory_map.h"
#include "platform/host_files.h"
#include "support/guest_machine.h"

namespace talvo {

namespace {

namespace fs = std::filesystem;

// Main memory is 16 MiB from 0x8C000000, so a test can reach the same bytes on the host at
// ram_buffer + (BUFFER & 0xFFFFFF), here offset 0x100000.
constexpr uint32_t BUFFER = 0x8C100000;  // main memory
// Kept 1 MiB above BUFFER, so placing a path for an open leaves the data at BUFFER as it was.
constexpr uint32_t PATH = 0x8C200000;
constexpr uint32_t ROM_ADDRESS = 0x80000000;       // storage, but read-only
constexpr uint32_t UNMAPPED = 0x80400000;          // no row at all
constexpr uint32_t DEVICE = 0xA05F8000;            // the display registers
constexpr uint32_t RAM_END = 0x8D000000;           // just past main memory
// What R0 holds after a refused call: -1 seen as an unsigned word. The reason is then in R1.
constexpr uint32_t FAILED = 0xFFFFFFFF;

// The two registers a call answers in: value is R0, error is R1 and holds newlib's errno number,
// or 0 on success.
struct Answer {
    uint32_t value;
    uint32_t error;
};

// Reads until read() gives 0 or fails. On a pipe that means every write end must be closed first,
// or the last read waits for more.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// Opens the file afresh on the host, so it shows what really reached the file, whatever the
// guest's descriptors say. A file that cannot be opened gives an empty string.
std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds a directory tree and two pipes for each test, and a HostCalls that has them as its root
// and standard streams. Tests put data in guest memory, make a call through call(), and then check
// three places: the answer registers, guest memory, and the host's files or the pipe.
class HostCallTest : public GuestMachine {
protected:
    fs::path root;
    fs::path outside;
    // Pipe ends as pipe() gives them: [0] reads, [1] writes. The test types into input[1] and
    // reads what the guest printed from output[0]; HostCalls gets the other two. An end set to -1
    // is closed already, and TearDown passes over it.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    std::unique_ptr<HostCalls> calls;

    void SetUp() override
    {
        GuestMachine::SetUp();
        clear_guest_exit();
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files. The name may still be left over from an ended process with the same id,
        // hence the removal before anything is made.
        const fs::path base = fs::temp_directory_path() /
                              ("talvo_hostcall_" + std::to_string(::getpid()) + "_" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base);
        // The two directories are siblings, so "../outside/secret.txt" from the root names a file
        // that exists. A refusal then comes from the rule about the root and not from a missing
        // file.
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(root / "sub");
        fs::create_directories(outside);
        // Each byte is the digit of its own offset, so the text read back shows where a read
        // began.
        std::ofstream(root / "data.txt") << "0123456789";
        std::ofstream(outside / "secret.txt") << "secret";
        fs::create_symlink(outside / "secret.txt", root / "link_out");
        fs::create_symlink("data.txt", root / "link_in");
        // The pipes come before start(), which copies their descriptors into the setup.
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::pipe(output), 0);
        start({"boot.elf", "one", "two words"}, true);
    }

    void TearDown() override
    {
        // HostCalls goes first, while the descriptors it was given are still open.
        calls.reset();
        for (int fd : {input[0], input[1], output[0], output[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        // The parent of root is the test's base directory, so this removes "outside" as well.
        fs::remove_all(root.parent_path());
        clear_guest_exit();
        clear_stop();
        GuestMachine::TearDown();
    }

    // Makes a new HostCalls in place of the current one. SetUp calls it with a root and three
    // arguments; a test calls it again for another setup, and the pipes stay the same. Without a
    // root, root_directory keeps the default of HostCallSetup.
    void start(std::vector<std::string> arguments, bool with_root)
    {
        calls.reset();
        HostCallSetup setup;
        setup.arguments = std::move(arguments);
        if (with_root) {
            std::string reason;
            setup.root_directory = open_host_directory(root.string(), &reason);
            ASSERT_GE(setup.root_directory, 0) << reason;
        }
        // Standard output and error share one pipe, so written() shows both in the order the guest
        // wrote them.
        setup.standard = {input[0], output[1], output[1]};
        calls = std::make_unique<HostCalls>(std::move(setup));
    }

    // Makes a call as the guest would, with the number in R4 and the arguments in R5 to R7, but
    // without running a TRAPA instruction.
    Answer call(uint32_t number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0)
    {
        cpu.r[4] = number;
        cpu.r[5] = a;
        cpu.r[6] = b;
        cpu.r[7] = c;
        // Neither a result nor an errno value the tests expect, so a register the call forgot to
        // set fails the comparison.
        cpu.r[0] = cpu.r[1] = 0xDEADBEEF;
        serve_host_call(*calls);
        return {cpu.r[0], cpu.r[1]};
    }

    // Returns void because ASSERT_TRUE needs a function that does.
    static void put_bytes(uint32_t address, const std::string& bytes)
    {
        ASSERT_TRUE(copy_to_guest(address, bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    // The added '\0' is a real character of the std::string and counts in its size, so the
    // terminator is copied too.
    static void put_string(uint32_t address, const std::string& text) { put_bytes(address, text + '\0'); }

    // It has a value to return, so a failed copy is reported with EXPECT and the test goes on with
    // whatever the string then holds.
    static std::string guest_bytes(uint32_t address, uint32_t size)
    {
        std::string bytes(size, '\0');
        EXPECT_TRUE(copy_from_guest(address, bytes.data(), size));
        return bytes;
    }

    // Each call overwrites the path at PATH. The mode matters only when the flags ask for a file
    // to be created.
    Answer open_path(const std::string& path, uint32_t flags, uint32_t mode = 0644)
    {
        put_string(PATH, path);
        return call(newlib::sys_open, PATH, flags, mode);
    }

    // What the guest wrote to its standard output and error so far.
    std::string written()
    {
        ::close(output[1]);
        // With the write end closed, read_all meets the end of the pipe instead of waiting. The -1
        // keeps TearDown from closing that number again. Call this after the guest's last write to
        // a standard stream.
        output[1] = -1;
        return read_all(output[0]);
    }
};

TEST_F(HostCallTest, WritesStandardOutputAndErrorAndReadsStandardInput)
{
    put_bytes(BUFFER, "hello, ");
    put_bytes(BUFFER + 16, "world\n");
    EXPECT_EQ(call(newlib::sys_write, 1, BUFFER, 7).value, 7u);
    const Answer second = call(newlib::sys_write, 2, BUFFER + 16, 6);
    EXPECT_EQ(second.value, 6u);
    EXPECT_EQ(second.error, 0u) << "R1 is 0 after a call that succeeded (newlib sets errno from it)";
    EXPECT_EQ(call(newlib::sys_write, 1, BUFFER, 0).value, 0u);

    // Five bytes fit in the pipe's buffer, so this write cannot block although nobody is reading
    // yet.
    ASSERT_EQ(::write(input[1], "typed", 5), 5);
    ::close(input[1]);
    input[1] = -1;
    // Asks for 100 bytes while the pipe holds 5: the call gives the short count. The next read
    // finds the pipe empty with its writer closed, and gives 0.
    const Answer got = call(newlib::sys_read, 0, BUFFER + 64, 100);
    EXPECT_EQ(got.value, 5u);
    EXPECT_EQ(guest_bytes(BUFFER + 64, 5), "typed");
    EXPECT_EQ(call(newlib::sys_read, 0, BUFFER + 64, 100).value, 0u) << "end of input";

    EXPECT_EQ(written(), "hello, world\n");
}

TEST_F(HostCallTest, StandardStreamsGoOnlyTheWayTheyFlow)
{
    // The first three rows use a standard stream against its direction. The others use numbers
    // that are not open: 3 and 70 because this test opens no file, and 0xFFFFFFFF, which is -1.
    const struct {
        uint32_t number, fd;
    } cases[] = {
        {newlib::sys_write, 0}, {newlib::sys_read, 1}, {newlib::sys_read, 2},
        {newlib::sys_write, 3}, {newlib::sys_read, 70}, {newlib::sys_write, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "call " << c.number << " fd " << c.fd);
        const Answer answer = call(c.number, c.fd, BUFFER, 4);
        EXPECT_EQ(answer.value, FAILED);
        EXPECT_EQ(answer.error, newlib::err_EBADF);
    }
    EXPECT_EQ(written(), "");
}

// Every pointer and length the guest passes is checked against guest memory: none reaches
// outside it, and nothing is read, written or opened on the way.
TEST_F(HostCallTest, HostilePointersAndLengthsGiveEfault)
{
    // Open for reading and writing, so no row below can be refused for the access mode: the
    // pointer is the only thing wrong.
    const Answer opened = open_path("data.txt", newlib::flag_O_RDWR);
    ASSERT_EQ(opened.error, 0u);
    const uint32_t fd = opened.value;
    // Rows near RAM_END miss by a little: a write of 4 from RAM_END - 2 has two bytes too many,
    // and argument 2, "two words", needs 10 bytes where 5 are left. In the wrapping row 0xFFFFFFF0
    // + 0x20 comes to 0x10 in 32 bits, so a check that only compared the end with a limit would
    // let it pass.
    const struct {
        const char* what;
        uint32_t number, a, b, c;
    } cases[] = {
        {"write from an unmapped address", newlib::sys_write, 1, UNMAPPED, 4},
        {"write from a device row", newlib::sys_write, 1, DEVICE, 4},
        {"write running past main memory", newlib::sys_write, 1, RAM_END - 2, 4},
        {"write wrapping the address space", newlib::sys_write, 1, 0xFFFFFFF0, 0x20},
        {"write of a huge length", newlib::sys_write, 1, BUFFER, 0xFFFFFFFF},
        {"file write from an unmapped address", newlib::sys_write, fd, UNMAPPED, 1},
        {"read into ROM", newlib::sys_read, fd, ROM_ADDRESS, 4},
        {"read into a device row", newlib::sys_read, fd, DEVICE, 4},
        {"read running past main memory", newlib::sys_read, fd, RAM_END - 1, 2},
        {"read of a huge length", newlib::sys_read, fd, BUFFER, 0x80000000},
        {"open of an unmapped path", newlib::sys_open, UNMAPPED, newlib::flag_O_RDONLY, 0},
        {"open of a path running out of memory", newlib::sys_open, RAM_END - 3, newlib::flag_O_RDONLY, 0},
        {"open of a path at the top of the address space", newlib::sys_open, 0xFFFFFFFF, newlib::flag_O_RDONLY, 0},
        {"fstat into ROM", newlib::sys_fstat, fd, ROM_ADDRESS, 0},
        {"fstat running past main memory", newlib::sys_fstat, fd, RAM_END - 59, 0},
        {"argn into an unmapped address", newlib::sys_argn, 1, UNMAPPED, 0},
        {"argn running past main memory", newlib::sys_argn, 2, RAM_END - 5, 0},
    };
    put_bytes(RAM_END - 3, "abc");  // no NUL before memory ends
    // Taken after the "abc" is in place, and long enough to cover every row that starts just below
    // the end of memory, the lowest being RAM_END - 59.
    const std::string before = guest_bytes(RAM_END - 64, 64);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = call(c.number, c.a, c.b, c.c);
        EXPECT_EQ(answer.value, FAILED);
        EXPECT_EQ(answer.error, newlib::err_EFAULT);
    }
    EXPECT_EQ(guest_bytes(RAM_END - 64, 64), before) << "a refused call wrote into guest memory";
    EXPECT_EQ(file_text(root / "data.txt"), "0123456789") << "a refused call wrote the file";
    // Whence 1 counts from the current offset, so moving by 0 just reports it. The file was opened
    // at 0 and must still be there.
    EXPECT_EQ(call(newlib::sys_lseek, fd, 0, 1).value, 0u) << "a refused read moved the file offset";
    EXPECT_EQ(written(), "");
}

TEST_F(HostCallTest, ReadsWritesSeeksAndDescribesFilesBeneathTheRoot)
{
    // This ".." goes back up to the root but not above it, so the open is expected to work.
    const Answer data = open_path("sub/../data.txt", newlib::flag_O_RDONLY);
    ASSERT_EQ(data.error, 0u);
    // Numbers 0 to 2 belong to the standard streams.
    EXPECT_GE(data.value, 3u);
    EXPECT_EQ(call(newlib::sys_read, data.value, BUFFER, 4).value, 4u);
    EXPECT_EQ(guest_bytes(BUFFER, 4), "0123");
    // Whence 2 counts from the end: 10 - 3 = 7. The offset is signed although it travels as an
    // unsigned word, 0xFFFFFFFD. The read that follows finds only the 3 bytes left, "789".
    EXPECT_EQ(call(newlib::sys_lseek, data.value, static_cast<uint32_t>(-3), 2).value, 7u);
    EXPECT_EQ(call(newlib::sys_read, data.value, BUFFER, 100).value, 3u);
    EXPECT_EQ(guest_bytes(BUFFER, 3), "789");
    const Answer bad_whence = call(newlib::sys_lseek, data.value, 0, 3);
    EXPECT_EQ(bad_whence.value, FAILED);
    EXPECT_EQ(bad_whence.error, newlib::err_EINVAL);

    // newlib's struct stat for SH: mode at 4, size at 16, mtime at 28, all little-endian.
    std::memset(ram_buffer + (BUFFER & 0xFFFFFF), 0xAA, 64);
    // The 64 bytes at BUFFER were filled with 0xAA first, so a zero in a spare word was written by
    // the call, and a 0xAA just after the record shows where it stopped.
    ASSERT_EQ(call(newlib::sys_fstat, data.value, BUFFER).value, 0u);
    const uint32_t mode = read32(BUFFER + newlib::stat_layout::mode);
    EXPECT_EQ(mode & 0170000, 0100000u) << "a regular file";
    EXPECT_EQ(read32(BUFFER + newlib::stat_layout::file_size), 10u);
    struct stat host {};
    // The expected time comes from the host's own stat of the file, cut to the 32 bits the guest's
    // record has.
    ASSERT_EQ(::stat((root / "data.txt").c_str(), &host), 0);
    EXPECT_EQ(read32(BUFFER + newlib::stat_layout::modify_time), static_cast<uint32_t>(host.st_mtime));
    EXPECT_EQ(read16(BUFFER + newlib::stat_layout::links), 1u);
    EXPECT_EQ(read32(BUFFER + 52), 0u) << "spare words are cleared";
    EXPECT_EQ(read8(BUFFER + newlib::stat_layout::size), 0xAAu) << "nothing written past the record";

    EXPECT_EQ(call(newlib::sys_close, data.value).value, 0u);
    // The number was given back by the first close, so a second one must find nothing there.
    const Answer closed_again = call(newlib::sys_close, data.value);
    EXPECT_EQ(closed_again.value, FAILED);
    EXPECT_EQ(closed_again.error, newlib::err_EBADF);

    // Created, written, appended to.
    const Answer created =
        open_path("sub/new.txt", newlib::flag_O_WRONLY | newlib::flag_O_CREAT | newlib::flag_O_TRUNC, 0600);
    ASSERT_EQ(created.error, 0u);
    put_bytes(BUFFER, "first;");
    EXPECT_EQ(call(newlib::sys_write, created.value, BUFFER, 6).value, 6u);
    EXPECT_EQ(call(newlib::sys_close, created.value).value, 0u);
    const Answer appended = open_path("sub/new.txt", newlib::flag_O_WRONLY | newlib::flag_O_APPEND);
    ASSERT_EQ(appended.error, 0u);
    // Writes the first 5 of the 6 bytes at BUFFER, "first" without the semicolon. Without the
    // append flag they would land at offset 0 and the file would still read "first;".
    EXPECT_EQ(call(newlib::sys_write, appended.value, BUFFER, 5).value, 5u);
    // Read while the appending descriptor is still open, so the bytes must reach the file without
    // waiting for a close.
    EXPECT_EQ(file_text(root / "sub/new.txt"), "first;first");
    // The 0600 given at creation. It has no group or other bits, so a usual umask such as 022
    // takes nothing away from it.
    EXPECT_EQ((fs::status(root / "sub/new.txt").permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

    const Answer exclusive = open_path("sub/new.txt", newlib::flag_O_WRONLY | newlib::flag_O_CREAT | newlib::flag_O_EXCL);
    EXPECT_EQ(exclusive.value, FAILED);
    EXPECT_EQ(exclusive.error, newlib::err_EEXIST);
    const Answer missing = open_path("nothing.txt", newlib::flag_O_RDONLY);
    EXPECT_EQ(missing.value, FAILED);
    EXPECT_EQ(missing.error, newlib::err_ENOENT);
    // A flag bit the host does not know is an error, not something to drop silently.
    const Answer unknown_flag = open_path("data.txt", 0x1000000);
    EXPECT_EQ(unknown_flag.value, FAILED);
    EXPECT_EQ(unknown_flag.error, newlib::err_EINVAL);
    const Answer directory_written = open_path("sub", newlib::flag_O_WRONLY);
    EXPECT_EQ(directory_written.value, FAILED);
    EXPECT_EQ(directory_written.error, newlib::err_EISDIR);

    // A link that stays beneath the root is followed.
    const Answer inside = open_path("link_in", newlib::flag_O_RDONLY);
    // This check comes last in the test because a skip returns at once: the expectations above
    // have run by then.
    if (inside.error == newlib::err_ELOOP) {
        GTEST_SKIP() << "this kernel has no openat2: every symbolic link is refused";
    }
    ASSERT_EQ(inside.error, 0u);
    EXPECT_EQ(call(newlib::sys_read, inside.value, BUFFER, 2).value, 2u);
    EXPECT_EQ(guest_bytes(BUFFER, 2), "01");
}

TEST_F(HostCallTest, PathsThatLeaveTheRootAreRefused)
{
    const std::string escapes[] = {
        "../outside/secret.txt",
        "sub/../../outside/secret.txt",
        (outside / "secret.txt").string(),
        "/etc/passwd",
        "link_out",
        "..",
    };
    for (const std::string& path : escapes) {
        // Writing is tried with O_TRUNC, so if an open got through, the secret file would be
        // emptied and the comparison after the loop would show it.
        for (uint32_t flags : {newlib::flag_O_RDONLY, newlib::flag_O_WRONLY | newlib::flag_O_TRUNC}) {
            // O_RDONLY is 0, which tells the two rounds apart.
            SCOPED_TRACE(path + (flags == 0 ? " for reading" : " for writing"));
            const Answer answer = open_path(path, flags);
            EXPECT_EQ(answer.value, FAILED);
            // Either error is right: a link may be refused for leaving the root (EXDEV) or for
            // being a link at all (ELOOP), depending on how the kernel lets the file be opened.
            EXPECT_TRUE(answer.error == newlib::err_EXDEV || answer.error == newlib::err_ELOOP) << answer.error;
        }
    }
    EXPECT_EQ(file_text(outside / "secret.txt"), "secret");
}

TEST_F(HostCallTest, WithoutARootFilesCannotBeOpened)
{
    // Replaces the HostCalls that SetUp made. data.txt still exists on the host, so its refusal
    // comes from the missing root alone.
    start({"boot.elf"}, false);
    for (const char* path : {"data.txt", "../outside/secret.txt", "/etc/passwd"}) {
        SCOPED_TRACE(path);
        const Answer answer = open_path(path, newlib::flag_O_RDONLY);
        EXPECT_EQ(answer.value, FAILED);
        EXPECT_EQ(answer.error, newlib::err_EACCES);
    }
    put_bytes(BUFFER, "still here\n");
    EXPECT_EQ(call(newlib::sys_write, 1, BUFFER, 11).value, 11u) << "the standard streams do not need a root";
    EXPECT_EQ(written(), "still here\n");
}

TEST_F(HostCallTest, OpenFilesRunOutAtTheLimitAndComeBackWhenClosed)
{
    uint32_t last = 0;
    // The limit counts the files the guest opened; the three standard streams take nothing from
    // it.
    for (int i = 0; i < HostCalls::MAX_OPEN_FILES; i++) {
        const Answer answer = open_path("data.txt", newlib::flag_O_RDONLY);
        ASSERT_EQ(answer.error, 0u) << "file " << i;
        last = answer.value;
    }
    const Answer one_more = open_path("data.txt", newlib::flag_O_RDONLY);
    EXPECT_EQ(one_more.value, FAILED);
    EXPECT_EQ(one_more.error, newlib::err_EMFILE);
    EXPECT_EQ(call(newlib::sys_close, last).value, 0u);
    // Every other place is taken, so the one just freed is the only number the open can return,
    // whatever order places are searched in.
    EXPECT_EQ(open_path("data.txt", newlib::flag_O_RDONLY).value, last);
}

TEST_F(HostCallTest, ArgumentsAreTheBootFileAndWhatFollowedTheSeparator)
{
    EXPECT_EQ(call(newlib::sys_argc).value, 3u);
    const char* expected[] = {"boot.elf", "one", "two words"};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(expected[i]);
        // argnlen leaves the terminator out and argn counts it: "two words" gives 9 here and 10
        // below.
        EXPECT_EQ(call(newlib::sys_argnlen, i).value, std::strlen(expected[i]));
        // Filled with 'x' so that the byte after the terminator shows whether argn wrote too far:
        // for "two words" the check reads 11 bytes, the text, the NUL and one 'x'.
        std::memset(ram_buffer + (BUFFER & 0xFFFFFF), 'x', 32);
        EXPECT_EQ(call(newlib::sys_argn, i, BUFFER).value, std::strlen(expected[i]) + 1);
        EXPECT_EQ(guest_bytes(BUFFER, static_cast<uint32_t>(std::strlen(expected[i]) + 2)),
                  std::string(expected[i]) + '\0' + 'x');
    }
    for (uint32_t number : {newlib::sys_argnlen, newlib::sys_argn}) {
        // Index 3 is the first one past the end when there are three arguments.
        const Answer beyond = call(number, 3, BUFFER);
        EXPECT_EQ(beyond.value, FAILED);
        EXPECT_EQ(beyond.error, newlib::err_EINVAL);
    }
}

TEST_F(HostCallTest, UnknownCallsGiveEnosysAndChangeNothing)
{
    // The last two are negative when read as signed, which a check of the upper bound alone on a
    // signed number would miss.
    const uint32_t unknown[] = {0, 2, 7, 8, 10, 20, 24, 38, 171, 175, 1000, 0x80000001, 0xFFFFFFFF};
    const std::string before = guest_bytes(BUFFER, 64);
    for (uint32_t number : unknown) {
        SCOPED_TRACE(number);
        // The arguments point to good memory, so ENOSYS can only come from the number.
        const Answer answer = call(number, BUFFER, BUFFER, 64);
        EXPECT_EQ(answer.value, FAILED);
        EXPECT_EQ(answer.error, newlib::err_ENOSYS);
    }
    EXPECT_EQ(guest_bytes(BUFFER, 64), before);
    EXPECT_FALSE(guest_exit_requested());
    EXPECT_EQ(stop_flag, 0);
}

TEST_F(HostCallTest, TerminalsAndTime)
{
    // Standard output is the test's pipe. The answer for an open descriptor that is no terminal is
    // 0 with errno set, not the -1 of other failures.
    const Answer pipe_is_not = call(newlib::sys_isatty, 1);
    EXPECT_EQ(pipe_is_not.value, 0u);
    EXPECT_EQ(pipe_is_not.error, newlib::err_ENOTTY);
    EXPECT_EQ(call(newlib::sys_isatty, 9).error, newlib::err_EBADF);
    // Taken before the call, so the guest's time cannot be earlier. The 5 seconds allowed above it
    // are for a slow machine.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t now = call(newlib::sys_time).value;
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 5);
}

TEST_F(HostCallTest, ExitAsksTheRunToEndWithTheStatus)
{
    // 256 + 9 would come back as 9 if the status were cut to 8 bits, as a process's exit status
    // is; the whole word must be kept. 0xFFFFFFFF reads back as -1.
    for (uint32_t status : {0u, 7u, 256u + 9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(status);
        // Cleared in each round, so the request and the stop flag seen below come from this
        // round's call.
        clear_guest_exit();
        clear_stop();
        call(newlib::sys_exit, status);
        EXPECT_TRUE(guest_exit_requested());
        EXPECT_EQ(guest_exit_status(), static_cast<int>(status));
        EXPECT_NE(stop_flag, 0) << "the run loop stops at the next block";
    }
}

// Installed, TRAPA #34 is served and moves on; other numbers, and #34 once the handler is gone,
// trap as the processor does.
TEST_F(HostCallTest, OnlyTrapa34IsServedAndOnlyWhileInstalled)
{
    put_bytes(BUFFER, "trap\n");
    // A trap enters at VBR + 0x100, so one that is not served leaves the PC at 0x8C000100.
    cpu.vbr = 0x8C000000;
    // Sets every register anew for each use, since a trap leaves the PC at the vector and changes
    // SR.
    const auto trapa = [&](uint32_t immediate) {
        cpu.pc = 0x8C010000;
        cpu.sr = 0x000000F0;
        cpu.r[4] = newlib::sys_write;
        cpu.r[5] = 1;
        cpu.r[6] = BUFFER;
        cpu.r[7] = 5;
        cpu.r[0] = 0;
        // TRAPA has its number in the low byte: 0xC300 | 34 is 0xC322.
        put_code(cpu.pc, {static_cast<uint16_t>(0xC300 | immediate)});
        interpret_until(cpu.pc + 2, 1);
    };
    // Passes a plain pointer while the fixture keeps the object, so the handler is uninstalled
    // again below, before TearDown destroys it.
    install_host_calls(calls.get());
    trapa(34);
    EXPECT_EQ(cpu.pc, 0x8C010002u);
    EXPECT_EQ(cpu.r[0], 5u);
    // Entering a trap would set the mode, bank and block bits of SR, so an unchanged SR shows that
    // none was taken.
    EXPECT_EQ(cpu.sr, 0x000000F0u);
    trapa(33);
    EXPECT_EQ(cpu.pc, 0x8C000100u) << "other numbers still trap";
    // The saved PC is that of the instruction after the TRAPA, where a return from the trap would
    // continue.
    EXPECT_EQ(cpu.spc, 0x8C010002u);
    install_host_calls(nullptr);
    trapa(34);
    EXPECT_EQ(cpu.pc, 0x8C000100u) << "without the handler #34 traps too";
    // One line for three TRAPAs: the two that trapped wrote nothing.
    EXPECT_EQ(written(), "trap\n");
}

}  // namespace

}  // namespace talvo

namespace talvo {

namespace {

// The way files are opened where the kernel has no openat2, tried here where it has one.
TEST(OpenByWalking, StaysBeneathTheDirectory)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::temp_directory_path() / ("talvo_walk_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root/sub");
    fs::create_directories(base / "outside");
    std::ofstream(base / "root/sub/file.txt") << "inside";
    std::ofstream(base / "outside/secret.txt") << "secret";
    // One link to a directory and one to a file, because the walk meets them in different places:
    // dir_out in the middle of a path, file_out at its end.
    fs::create_symlink(base / "outside", base / "root/dir_out");
    fs::create_symlink(base / "outside/secret.txt", base / "root/file_out");
    std::string reason;
    const int root = open_host_directory((base / "root").string(), &reason);
    ASSERT_GE(root, 0) << reason;

    // Errors here are the host's own errno values, not newlib's. The walk refuses
    // "sub/../sub/file.txt" although it would end beneath the root. A link as the last part gives
    // ELOOP; one in the middle gives ENOTDIR, since the link itself is not a directory.
    const struct {
        const char* path;
        int error;  // 0: opens
    } cases[] = {
        {"sub/file.txt", 0},
        {"./sub//file.txt", 0},
        {"sub/", 0},
        {"../outside/secret.txt", EXDEV},
        {"sub/../../outside/secret.txt", EXDEV},
        {"sub/../sub/file.txt", EXDEV},
        {"/etc/passwd", EXDEV},
        {"file_out", ELOOP},
        {"dir_out/secret.txt", ENOTDIR},
        {"missing/file.txt", ENOENT},
        {"", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const HostResult opened = open_beneath_by_walking(root, c.path, HostOpenRequest{});
        if (c.error == 0) {
            EXPECT_GE(opened.value, 0) << std::strerror(opened.error);
            // The caller owns the descriptor of a successful open, so each is closed before the
            // next row.
            host_close(static_cast<int>(opened.value));
        } else {
            EXPECT_EQ(opened.value, -1);
            EXPECT_EQ(opened.error, c.error) << std::strerror(opened.error);
        }
    }
    host_close(root);
    fs::remove_all(base);
}

}  // namespace

}  // namespace talvo
