// The host tools as a user runs them: real command lines (--help, --version, usage errors with
// exit code 2) and inputs checked with a clear word, writing nothing they were not asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "elf_builder.h"
#include "run_talvo.h"
#include "scratch_dir.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// The name is matched against the start of the tool's own messages, and the executable is the path
// that is run.
struct Tool {
    const char* name;
    const char* executable;
};
// One shared object for each tool: the usage test tells the tools apart by address, so its cases
// must refer to these two objects and not to copies.
const Tool mkipbin{"mkipbin", MKIPBIN_EXECUTABLE};
const Tool scramble{"scramble", SCRAMBLE_EXECUTABLE};

// The scratch directory is passed as the place to run in, so a relative name such as out.bin ends
// up there, where written() and dir.read() look for it.
TalvoRun run_tool(const Tool& tool, const std::vector<std::string>& args, const ScratchDir& dir)
{
    return run_talvo_program(tool.executable, args, dir.path(""));
}

// The files in the directory besides the run's own output capture.
std::vector<std::string> written(const ScratchDir& dir)
{
    // An empty result means the tool left nothing behind. Only the top level is listed, a
    // subdirectory counts under its own name, and the order is whatever the directory gives, which
    // is harmless as the tests compare with an empty list only.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("talvo.", 0) != 0 && name != "input.bin") {
            names.push_back(name);
        }
    }
    return names;
}

TEST(Tools, BadCommandLinesAreUsageErrorsAndWriteNothing)
{
    const struct {
        // A reference, because the expected usage line is chosen by comparing this address with
        // that of mkipbin; a copy would always select scramble's operands.
        const Tool& tool;
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {mkipbin, {}, "PROGRAM_FILE_NAME is missing"},
        {mkipbin, {"PROG"}, "OUTPUT_IP.BIN is missing"},
        {mkipbin, {"--bogus", "PROG", "out.bin"}, "unknown option --bogus"},
        {mkipbin, {"-v"}, "unknown option -v"},
        {mkipbin, {"-x", "out.bin"}, "unknown option -x"},
        {mkipbin, {"PROG", "out.bin", "extra"}, "unexpected argument \"extra\""},
        {mkipbin, {"--version=2", "PROG", "out.bin"}, "--version takes no value"},
        {scramble, {}, "PLAIN_IMAGE is missing"},
        {scramble, {"input.bin"}, "SCRAMBLED_OUTPUT is missing"},
        {scramble, {"--bogus=1", "input.bin", "out.bin"}, "unknown option --bogus"},
        {scramble, {"input.bin", "out.bin", "extra"}, "unexpected argument \"extra\""},
        {scramble, {"--help=yes", "input.bin", "out.bin"}, "--help takes no value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool.name) + " " + testing::PrintToString(c.args));
        // A new directory for each case, so a file left by one command line cannot be blamed on
        // the next.
        ScratchDir dir;
        // The input exists even in the cases that fail, so scramble cannot stop on a missing file
        // in place of the usage error being tested.
        dir.write("input.bin", {0x09, 0x00});
        const TalvoRun result = run_tool(c.tool, c.args, dir);
        EXPECT_EQ(result.exit_code, 2);
        // The whole error output is compared, so an extra line fails too. For mkipbin without
        // arguments it is "mkipbin: PROGRAM_FILE_NAME is missing", then "usage: mkipbin [--help]
        // [--version] PROGRAM_FILE_NAME OUTPUT_IP.BIN".
        EXPECT_EQ(result.err, std::string(c.tool.name) + ": " + c.reason + "\nusage: " + c.tool.name +
                                  " [--help] [--version] " +
                                  (&c.tool == &mkipbin ? "PROGRAM_FILE_NAME OUTPUT_IP.BIN" : "PLAIN_IMAGE SCRAMBLED_OUTPUT") +
                                  "\n");
        EXPECT_EQ(written(dir), std::vector<std::string>{});
    }
}

TEST(Tools, HelpAndVersionAreAnsweredAndNeverTakenAsFileNames)
{
    ScratchDir dir;
    const TalvoRun talvo_version = run_talvo({"--version"}, dir.path(""));
    // This has to stop the test on failure: the next line cuts off exactly these six characters,
    // and substr would throw on a shorter output.
    ASSERT_EQ(talvo_version.out.rfind("talvo ", 0), 0u);
    const std::string version = talvo_version.out.substr(6);
    // The list holds copies of the two tools, which is enough here because only the name and the
    // path are used, not the address.
    for (const Tool& tool : {mkipbin, scramble}) {
        SCOPED_TRACE(tool.name);
        // The option comes before, after and without file names, and once with two of them, which
        // would otherwise be a complete command line that writes y.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--version"}, {"--version", "x"}, {"x", "--version"}, {"--version", "x", "y"}}) {
            const TalvoRun result = run_tool(tool, args, dir);
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.out, std::string(tool.name) + " " + version) << "the same build as talvo";
        }
        const TalvoRun help = run_tool(tool, {"--help", "x", "y"}, dir);
        EXPECT_EQ(help.exit_code, 0) << help.err;
        EXPECT_NE(help.out.find(std::string("Usage: ") + tool.name + " [OPTIONS] "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit codes:"), std::string::npos) << help.out;
        EXPECT_EQ(written(dir), std::vector<std::string>{});
    }
}

TEST(Tools, ScrambleRefusesWhatIsNoPlainImage)
{
    // The last case is the smallest image that must be refused: PROGRAM_ROOM is 16711680 bytes,
    // which is 16 MiB less 64 KiB, and one byte more gives the 16711681 in the message.
    const struct {
        const char* what;
        std::vector<uint8_t> input;
        bool directory;
        const char* message;  // after "scramble: PATH "
    } cases[] = {
        {"empty", {}, false, "is empty: there is no program to scramble"},
        {"ELF", make_elf({{0x8C010000, {0x09, 0x00}}}, 0x8C010000), false,
         "is an ELF executable, not a plain program image: boot it as it is, or make the image with "
         "sh4-linux-gnu-objcopy -O binary first"},
        {"too large", std::vector<uint8_t>(PROGRAM_ROOM + 1, 0), false,
         "has 16711681 bytes; at most 16711680 fit in guest memory from 0x8C010000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The same path is passed to the tool and expected back in its message, unchanged.
        const std::string input = dir.write("input.bin", c.input);
        const TalvoRun result = run_tool(scramble, {input, "out.bin"}, dir);
        // A refused input gives 1, while a bad command line gives 2, so a script can tell them
        // apart.
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "scramble: " + input + " " + c.message + "\n");
        EXPECT_EQ(written(dir), std::vector<std::string>{});
    }
    ScratchDir dir;
    // Inputs that cannot be read at all get the "cannot read" wording instead of a remark on their
    // content. /dev/zero never reaches an end, so it has to be turned down by its file type and
    // not by reading it to measure its size.
    for (const auto& [path, reason] : {std::pair<std::string, std::string>{dir.path("missing.bin"), "No such file or directory"},
                                       {dir.path(""), "Is a directory"},
                                       {"/dev/zero", "not a regular file but a character device"}}) {
        const TalvoRun result = run_tool(scramble, {path, "out.bin"}, dir);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "scramble: cannot read " + path + ": " + reason + "\n");
    }
    EXPECT_EQ(written(dir), std::vector<std::string>{});
}

TEST(Tools, TheyWriteWhatTheLoaderReadsOrSayWhyNot)
{
    ScratchDir dir;
    // No GAME.BIN exists in the directory yet, so success also shows that mkipbin takes the name
    // as text and does not need the program file.
    TalvoRun result = run_tool(mkipbin, {"GAME.BIN", "IP.BIN"}, dir);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(dir.read("IP.BIN"), make_ip_bin("GAME.BIN"));
    // After "--" a leading dash no longer marks an option, so -GAME is a file name here, whereas
    // "-x" without it is refused as an unknown option.
    result = run_tool(mkipbin, {"--", "-GAME", "IP2.BIN"}, dir);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(dir.read("IP2.BIN"), make_ip_bin("-GAME"));

    const std::vector<uint8_t> plain = pattern_bytes(5000, 3);
    const std::string input = dir.write("input.bin", plain);
    result = run_tool(scramble, {input, "GAME.BIN"}, dir);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(dir.read("GAME.BIN"), scramble_image(plain));

    // A directory in the output's place makes the write fail although the command line is well
    // formed, hence exit code 1 and the name as it was typed.
    std::filesystem::create_directory(dir.path("sub"));
    result = run_tool(mkipbin, {"GAME.BIN", "sub"}, dir);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "mkipbin: cannot write sub: Is a directory\n");
    // Missing parent directories are not created for the output; the system's reason is reported
    // instead.
    result = run_tool(scramble, {input, "no/such/dir"}, dir);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "scramble: cannot write no/such/dir: No such file or directory\n");
    // A name holding a path counts as a usage error with exit code 2, though without the usage
    // line, and no output file may be left.
    result = run_tool(mkipbin, {"../GAME", "IP3.BIN"}, dir);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "mkipbin: the program file name \"../GAME\" must not hold a path: the loader looks for it beside IP.BIN\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path("IP3.BIN")));
}

// The version names the commit the build was configured from; the build configures again when
// the checked-out commit moves.
TEST(Tools, TheVersionNamesTheCommitBuiltFrom)
{
    ScratchDir dir;
    const TalvoRun version = run_talvo({"--version"}, dir.path(""));
    std::string commit;
    // Git's own complaint is discarded, so a source directory that is no checkout, or a machine
    // without git, simply gives no output and leaves commit empty.
    const std::string command = "git -C '" + std::string(TALVO_SOURCE_DIR) + "' rev-parse --short=12 HEAD 2>/dev/null";
    if (std::FILE* git = popen(command.c_str(), "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, git) != nullptr) {
            commit = line;
        }
        pclose(git);
    }
    // Git ends the hash with a newline; kept, it would make the search below fail wherever the
    // version has other text right after the hash.
    while (!commit.empty() && (commit.back() == '\n' || commit.back() == '\r')) {
        commit.pop_back();
    }
    if (commit.empty()) {
        EXPECT_NE(version.out.find("(not built from a git checkout)"), std::string::npos) << version.out;
    } else {
        EXPECT_NE(version.out.find("(commit "), std::string::npos) << version.out;
        EXPECT_NE(version.out.find(commit), std::string::npos)
            << version.out << " should name " << commit << " (a build after the last commit brings it up to date)";
    }
}

}  // namespace

}  // namespace talvo
