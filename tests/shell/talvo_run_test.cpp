// The `talvo` executable run as a user would run it, headless: what it prints, what it leaves in
// the files asked for, and its exit code.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "elf_builder.h"
#include "run_talvo.h"
#include "scratch_dir.h"
#include "shell/loader.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// MOV #0x5A,R0 ; MOV.L @(2,PC),R1 ; MOV.L R0,@R1 ; (illegal 0xFFFD) ; NOP ; NOP ; .long 0x8C800000
// Stores 0x5A at 0x8C800000, then stops the run at the illegal instruction.
const std::vector<uint8_t> marker_program = {0x5A, 0xE0, 0x02, 0xD1, 0x02, 0x21, 0xFD, 0xFF,
                                             0x09, 0x00, 0x09, 0x00, 0x00, 0x00, 0x80, 0x8C};
// BRA to itself ; NOP: runs until something else ends the run.
const std::vector<uint8_t> endless_program = {0xFE, 0xAF, 0x09, 0x00};

// Compared with the whole of standard error, so a run that prints anything more fails too.
const std::string illegal_stop = "Error: Illegal Opcode\n";

// GoogleTest builds a new fixture for each test, so each starts with an empty directory of its
// own. The helpers write the boot files there and run Talvo with it as the working directory,
// which is why relative dump names can be read back through dir.
class TalvoExecutable : public ::testing::Test {
protected:
    ScratchDir dir;

    // IP.BIN naming PROG, and PROG itself (scrambled unless plain).
    std::string boot_files(const std::vector<uint8_t>& program, bool plain = false)
    {
        // The run must get --plain exactly when plain is true here, since without it Talvo
        // unscrambles the program file on loading.
        dir.write("PROG", plain ? program : scramble_image(program));
        return dir.write("IP.BIN", make_ip_bin("PROG"));
    }

    // The arguments with --plain and --portable in front where asked for.
    static std::vector<std::string> in_mode(std::vector<std::string> args, bool plain, bool portable)
    {
        // Each insert goes to the front, so with both flags the result begins with --portable
        // --plain.
        if (plain) args.insert(args.begin(), "--plain");
        if (portable) args.insert(args.begin(), "--portable");
        return args;
    }

    TalvoRun run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "--headless");
        return run_talvo(args, dir.path(""));
    }
};

// Covers the four combinations of file form and backend. The marker shows that the program really
// ran, and the message shows that it went on to its illegal instruction; such a stop counts as a
// normal end with exit code 0.
TEST_F(TalvoExecutable, BootsPlainAndScrambledProgramsOnBothBackends)
{
    for (bool plain : {false, true}) {
        for (bool portable : {false, true}) {
            SCOPED_TRACE(testing::Message() << (plain ? "plain" : "scrambled") << (portable ? ", portable" : ""));
            const TalvoRun result =
                run(in_mode({"--dump", "8C800000:4:marker.bin", boot_files(marker_program, plain)}, plain, portable));
            EXPECT_EQ(result.exit_code, 0);
            EXPECT_EQ(result.err, illegal_stop);
            // MOV.L stores all 32 bits of R0, low byte first, so 0x0000005A becomes 5A 00 00 00.
            EXPECT_EQ(dir.read("marker.bin"), (std::vector<uint8_t>{0x5A, 0, 0, 0}));
        }
    }
}

// The ELF's entry point is where the run starts: the program is preceded by an illegal
// instruction (and a NOP, to keep its literal aligned) that a start at the segment's first byte
// would stop on.
TEST_F(TalvoExecutable, BootsAnElfExecutableAtItsEntryPoint)
{
    // These four bytes move the marker program from 0x8C010000 to 0x8C010004, the entry point
    // given below.
    std::vector<uint8_t> code = {0xFD, 0xFF, 0x09, 0x00};
    code.insert(code.end(), marker_program.begin(), marker_program.end());
    const std::string elf = dir.write("prog.elf", make_elf({{0x8C010000, code}}, 0x8C010004));
    // One unscrambled ELF serves all four rounds: it must load the same with and without --plain.
    for (bool plain : {false, true}) {
        for (bool portable : {false, true}) {
            SCOPED_TRACE(testing::Message() << (plain ? "--plain" : "") << (portable ? " --portable" : ""));
            // Besides the marker, the dumps cover low memory that the ELF has no segment for: the
            // stub at 0x8C000000, two vector words that hold 0x8C000000, and a byte that only a
            // boot header would fill.
            const TalvoRun result = run(in_mode({"--dump", "8C800000:4:marker.bin", "--dump", "8C000000:4:stub.bin",
                                                 "--dump", "8C0000BC:4:bc.bin", "--dump", "8C0000E0:4:e0.bin",
                                                 "--dump", "8C008533:1:patch.bin", elf},
                                                plain, portable));
            EXPECT_EQ(result.exit_code, 0);
            EXPECT_EQ(result.err, illegal_stop);
            EXPECT_EQ(dir.read("marker.bin"), (std::vector<uint8_t>{0x5A, 0, 0, 0}));
            EXPECT_EQ(dir.read("stub.bin"), (std::vector<uint8_t>{0x0B, 0x00, 0x09, 0x00})) << "RTS; NOP";
            EXPECT_EQ(dir.read("bc.bin"), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x8C}));
            EXPECT_EQ(dir.read("e0.bin"), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x8C}));
            EXPECT_EQ(dir.read("patch.bin"), (std::vector<uint8_t>{0})) << "the patch byte is the boot header's";
        }
    }
    // With no input the debugger prints its views once and ends, so the PC it shows is the entry
    // point before any instruction has run.
    const TalvoRun debugged = run_talvo_with_input({"--debugger", "--headless", elf}, dir.path(""), "");
    EXPECT_EQ(debugged.exit_code, 0);
    EXPECT_NE(debugged.out.find("PC:  0x8C010004\n"), std::string::npos) << debugged.out;
}

// Each file breaks one rule of the loader. The run must end with code 4 and a message that holds
// the path as it was given, and leave main memory at the program's usual address untouched.
TEST_F(TalvoExecutable, ARefusedElfNamesTheFileAndTheRuleAndRunsNothing)
{
    std::vector<uint8_t> other_machine = make_elf({{0x8C010000, marker_program}}, 0x8C010000);
    // Offset 18 is the low byte of the machine field in a little-endian ELF header, so the message
    // must say machine 62.
    other_machine[18] = 62;
    const struct {
        std::vector<uint8_t> file;
        const char* rule;
    } cases[] = {
        {make_elf({{0x8D000000, marker_program}}, 0x8D000000), "segment 0 at 0x8D000000 lies outside main memory"},
        {other_machine, "not an SH-4 little-endian executable (machine 62)"},
        {make_elf({{0x8C000000, marker_program}}, 0x8C000000),
         "segment 0 at 0x8C000000 overlaps the firmware stub and its vector words (the first 256 bytes of main memory)"},
        {make_elf({{0x8C010000, marker_program}}, 0x8C020000), "entry point 0x8C020000 lies in no loaded segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string elf = dir.write("prog.elf", c.file);
        // Dump lengths are hexadecimal: 10 asks for 16 bytes, the size compared below. The dump is
        // written although the load was refused.
        const TalvoRun result = run({"--dump", "8C010000:10:program.bin", elf});
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_EQ(result.err, "Error: " + elf + ": " + c.rule + "\n");
        EXPECT_EQ(dir.read("program.bin"), std::vector<uint8_t>(16, 0)) << "nothing is loaded";
    }
}

// The box keeps its text; standard error gets, before it, the path that was tried and why it
// failed, in the host's words where the host refused.
TEST_F(TalvoExecutable, LoaderFailuresShowTheirBoxAndSayWhichPathFailedAndWhy)
{
    // Each case fills a directory of its own through prepare, then gives the two lines expected on
    // standard error: the path with the reason, and the text of the box. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    const struct {
        const char* what;
        void (*prepare)(const ScratchDir& dir);
        const char* boot_file;  // relative to the scratch directory, or absolute
        const char* line;       // after "talvo: "
        const char* box;
    } cases[] = {
        {"missing IP.BIN", [](const ScratchDir&) {}, "IP.BIN", "IP.BIN: No such file or directory", "Error opening IP.BIN"},
        {"missing ELF", [](const ScratchDir&) {}, "out/prog.elf", "out/prog.elf: No such file or directory",
         "Error opening IP.BIN"},
        {"a directory", [](const ScratchDir& d) { std::filesystem::create_directory(d.path("out")); }, "out",
         "out: Is a directory", "Error opening IP.BIN"},
        {"a device", [](const ScratchDir&) {}, "/dev/null", "/dev/null: not a regular file but a character device",
         "Error opening IP.BIN"},
        {"missing program file",
         [](const ScratchDir& d) {
             // The boot file lies in a subdirectory, so the expected path shows that the program
             // file is looked for beside the header, not in the working directory.
             std::filesystem::create_directory(d.path("out"));
             d.write("out/IP.BIN", make_ip_bin("PROGRAM.BIN"));
         },
         "out/IP.BIN", "out/PROGRAM.BIN: No such file or directory", "Error opening program file"},
        {"program name in other letter case",
         [](const ScratchDir& d) {
             d.write("IP.BIN", make_ip_bin("game.bin"));
             // The two names differ only in case, so this case needs a file system that tells them
             // apart.
             d.write("GAME.BIN", {0x09, 0x00});
         },
         "IP.BIN",
         "game.bin: No such file or directory (file names are case-sensitive here, and the directory holds "
         "GAME.BIN)",
         "Error opening program file"},
        {"empty IP.BIN", [](const ScratchDir& d) { d.write("IP.BIN", {}); }, "IP.BIN",
         "IP.BIN: the boot header holds 0 bytes, too few for the program file name at offset 0x60",
         "Error opening program file"},
        {"IP.BIN too short to hold a name",
         [](const ScratchDir& d) {
             auto header = make_ip_bin("PROG");
             // 0x5F is 95 bytes, which ends before the name field at 0x60 begins. A header that
             // holds just part of the name is accepted, as AShortIpBinUsesTheNameBytesItHas shows.
             header.resize(0x5F);
             d.write("IP.BIN", header);
             d.write("PROG", {0x09, 0x00});
         },
         "IP.BIN", "IP.BIN: the boot header holds 95 bytes, too few for the program file name at offset 0x60",
         "Error opening program file"},
        {"a file that is no boot header",
         [](const ScratchDir& d) {
             std::vector<uint8_t> noise = pattern_bytes(0x8000, 7);
             // Overwrites the 16 bytes of the name field, so the expected message does not depend
             // on what the pattern puts there. Bytes that are no printable text must appear in it
             // as \xNN.
             std::memcpy(&noise[0x60], "\x95~YZ\x04:X=\x01[8L|\xF0\xE6\xED", 16);
             d.write("IP.BIN", noise);
         },
         "IP.BIN",
         "\\x95~YZ\\x04:X=\\x01[8L|\\xF0\\xE6\\xED: No such file or directory (the name was read from bytes of IP.BIN "
         "that are no text: is it a boot header?)",
         "Error opening program file"},
        {"program name outside the directory",
         [](const ScratchDir& d) {
             auto header = make_ip_bin("PROG");
             // The field is 16 bytes wide and padded with spaces; the message must quote the name
             // without the padding.
             std::memcpy(&header[0x60], "../PROG         ", 16);
             d.write("IP.BIN", header);
             d.write("PROG", {0x09, 0x00});
         },
         "IP.BIN",
         "IP.BIN: the boot header's program file name \"../PROG\" holds a path separator; it must name a file beside "
         "the header",
         "Error opening program file"},
        {"program too large",
         [](const ScratchDir& d) {
             d.write("IP.BIN", make_ip_bin("PROG"));
             // The room runs from 0x8C010000 up to 0x8D000000, which is 0xFF0000 or 16711680
             // bytes. One byte more is the smallest file that must be refused.
             d.write("PROG", std::vector<uint8_t>(PROGRAM_ROOM + 1, 0x09));
         },
         "IP.BIN", "PROG: 16711681 bytes, more than the 16711680 that fit in guest main memory from 0x8C010000",
         "Program file too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory per case, because a file left by an earlier case could turn a missing file
        // into one that is found.
        ScratchDir here;
        c.prepare(here);
        // Loader failures must read the same whether or not the program would have been
        // unscrambled, and on both backends.
        for (const char* mode : {"--plain", "--portable"}) {  // --portable: scrambled
            const TalvoRun result =
                run_talvo({"--headless", mode, "--dump", "8C010000:10:program.bin", c.boot_file}, here.path(""));
            EXPECT_EQ(result.exit_code, 4) << "a file that cannot be loaded is no success";
            EXPECT_EQ(result.err, std::string("talvo: ") + c.line + "\nError: " + c.box + "\n");
            EXPECT_EQ(here.read("program.bin"), std::vector<uint8_t>(16, 0)) << "nothing of the program is loaded";
        }
    }
}

// The header is loaded before the program file is looked for, so its bytes are in guest memory
// when the load fails, and the dumps must still show them.
TEST_F(TalvoExecutable, DumpsAreWrittenWhenALoaderErrorEndsTheRun)
{
    const std::vector<uint8_t> header = make_ip_bin("ABSENT");
    // The header is loaded at 0x8C008000, so its name field at 0x60 is dumped from 0x8C008060.
    // 0xAC008300 is the uncached view of 0x8C008300 and must give the bytes at header offset
    // 0x300.
    const TalvoRun result = run({"--dump", "8C008060:10:name.bin", "--dump", "AC008300:4:boot.bin", dir.write("IP.BIN", header)});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.err, "talvo: " + dir.path("ABSENT") + ": No such file or directory\nError: Error opening program file\n");
    EXPECT_EQ(dir.read("name.bin"), std::vector<uint8_t>(header.begin() + 0x60, header.begin() + 0x70));
    EXPECT_EQ(dir.read("boot.bin"), std::vector<uint8_t>(header.begin() + 0x300, header.begin() + 0x304));
}

// A header cut inside the name field is not an error: the program is found by the part of its name
// that is there, and is loaded.
TEST_F(TalvoExecutable, AShortIpBinUsesTheNameBytesItHas)
{
    std::vector<uint8_t> header = make_ip_bin("PROG");
    // Leaves four bytes of the field, 0x60 to 0x63, which are just enough for PROG. Everything
    // after them is gone, including the boot code at 0x300.
    header.resize(0x64);
    dir.write("IP.BIN", header);
    dir.write("PROG", marker_program);
    const TalvoRun result = run({"--plain", "--dump", "8C010000:10:program.bin", "--dump", "8C008300:2:boot.bin", dir.path("IP.BIN")});
    EXPECT_EQ(result.exit_code, 0);
    // The program is in memory although it never ran, since the run stops at the boot entry.
    EXPECT_EQ(dir.read("program.bin"), marker_program);
    // No boot code was loaded: the first instruction, a zero halfword, ends the run at once.
    EXPECT_EQ(dir.read("boot.bin"), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(result.err, illegal_stop);
}

// A program file of zero bytes counts as loaded, so the run ends with code 0 and not with the
// loader's 4.
TEST_F(TalvoExecutable, AnEmptyProgramStillBoots)
{
    for (bool plain : {false, true}) {
        const std::string ip_bin = boot_files({}, plain);
        const TalvoRun result = run(plain ? std::vector<std::string>{"--plain", ip_bin} : std::vector<std::string>{ip_bin});
        EXPECT_EQ(result.exit_code, 0);
        // The boot code jumps to 0x8C010000, which holds zeros: the run ends there.
        EXPECT_EQ(result.err, illegal_stop);
    }
}

// Drops the last of 1000 scrambled bytes. The loader must treat the rest as a complete file of 999
// bytes, giving what unscramble_image makes of it, and must not report a read error.
TEST_F(TalvoExecutable, ATruncatedScrambledFileIsUnscrambledAsTheShorterFileItIs)
{
    std::vector<uint8_t> scrambled = scramble_image(std::vector<uint8_t>(1000, 0x09));
    scrambled.pop_back();
    dir.write("PROG", scrambled);
    const TalvoRun result =
        run({"--max-blocks", "1000", "--dump", "8C010000:3E8:program.bin", dir.write("IP.BIN", make_ip_bin("PROG"))});
    EXPECT_EQ(result.exit_code, 0);
    std::vector<uint8_t> expected = unscramble_image(scrambled);
    // The 1000th byte dumped lies past the end of the file, where guest memory is still zero.
    expected.push_back(0);
    EXPECT_EQ(dir.read("program.bin"), expected);
    EXPECT_EQ(result.err.find("Read error!"), std::string::npos);
}

// The program branches to itself for ever, so nothing but the limit can end this run. Reaching it
// is a normal end, with code 0.
TEST_F(TalvoExecutable, BlockLimitEndsTheRunWithItsMessage)
{
    const TalvoRun result = run({"--plain", "--max-blocks", "5000", boot_files(endless_program, true)});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "talvo: block limit reached\n");
}

// The debugger on the console: one action per line, the views printed before each line is
// read, the end of input acting as X, and the run-end work done as for any other end.
TEST_F(TalvoExecutable, DebuggerConsoleStepsRunsAndEndsWithCodeZero)
{
    const std::string ip_bin = boot_files(marker_program, true);
    // Steps once in the boot code, moves PC straight to the program, shows its bytes, steps over
    // the first MOV and runs on to the illegal instruction. There is no X: the end of input must
    // end the session.
    const std::string script = "[F7]\nr pc 8c010000\nd 8c010000\n[F7]\n[F5]\n";
    const TalvoRun result = run_talvo_with_input(
        {"--debugger", "--headless", "--plain", "--dump", "8C800000:1:marker.bin", ip_bin}, dir.path(""), script);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, illegal_stop);
    EXPECT_EQ(dir.read("marker.bin"), (std::vector<uint8_t>{0x5A}));

    const std::string& out = result.out;
    size_t prints = 0;
    // Counts the headings, one for each time the views are printed. The search resumes one
    // character after the last match, so that match is not found again.
    for (size_t at = out.find("== Registers ==\n"); at != std::string::npos; at = out.find("== Registers ==\n", at + 1)) {
        prints++;
    }
    EXPECT_EQ(prints, 6u) << "once at the start and once after each of the five lines";
    // The value in R01 is the program's literal: the MOV.L at 0x8C010002 reads from 0x8C010004 + 2
    // * 4 = 0x8C01000C, where the bytes 00 00 80 8C are.
    const std::vector<std::string> in_order = {
        "R00: 0x00000000      PC:  0x8C008300\n",  // the boot entry
        "> 8C008300     MOV.L @(0x1,PC),R0\n",
        "8C008300: 01 D0 2B 40 09 00 09 00   ..+@....\n",
        "PC:  0x8C008302\n",                        // [F7]
        "PC:  0x8C010000\n",                        // r pc 8c010000
        "8C010000: 5A E0 02 D1 02 21 FD FF   Z....!..\n",
        "R00: 0x0000005A      PC:  0x8C010002\n",  // [F7]
        "message: 8C010006: Illegal instruction 0xFFFD\n",
        "R01: 0x8C800000      GBR: 0x00000000\n",  // [F5] up to the illegal instruction
        "  8C010004     MOV.L R0,@R1\n> 8C010006     ????\n  8C010008     NOP\n",
    };
    size_t at = 0;
    for (const std::string& text : in_order) {
        // Each search starts behind the previous match, so a text that an earlier view already
        // printed cannot stand in for one that should come later.
        const size_t found = out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << text << "\n" << out;
        at = found + text.size();
    }
    EXPECT_EQ(out.find("== Registers ==", at), std::string::npos) << "nothing is printed after the end of input";
}

// An empty standard input ends the session right after the first views. No instruction runs, so
// the marker stays zero, yet the dump is still written.
TEST_F(TalvoExecutable, DebuggerConsoleWithoutInputEndsAtOnce)
{
    const TalvoRun result = run_talvo_with_input(
        {"--debugger", "--headless", "--dump", "8C800000:1:marker.bin", boot_files(marker_program)}, dir.path(""), "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "") << "nothing ran";
    EXPECT_EQ(dir.read("marker.bin"), (std::vector<uint8_t>{0}));
    // rfind from position 0 can only match at the very start, so this checks that the output
    // begins with the registers and has nothing before them.
    EXPECT_EQ(result.out.rfind("== Registers ==\n", 0), 0u) << result.out;
}

// In the debugger the limit only ends the [F5] command: the session goes on to read the next line,
// and standard error stays empty, without the message that a run outside the debugger prints.
TEST_F(TalvoExecutable, DebuggerConsoleRunEndsAfterMaxBlocksSteps)
{
    const TalvoRun result = run_talvo_with_input(
        {"--debugger", "--headless", "--plain", "--max-blocks", "1000", boot_files(endless_program, true)},
        dir.path(""), "[F5]\n[F5]\nX\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // PC is still on the branch. Its 12-bit displacement 0xFFE is -2, and the target is PC + 4 - 2
    // * 2, the branch itself.
    EXPECT_NE(result.out.find("> 8C010000     BRA 0xFFE\n"), std::string::npos) << result.out;
}

// Bad arguments must be found before the guest starts. Their code 2 differs from the 4 of a file
// that cannot be loaded.
TEST_F(TalvoExecutable, BadArgumentsPrintTheUsageAndEndWithCodeTwo)
{
    const std::string ip_bin = boot_files(marker_program);
    // In order: no boot file, an unknown option, a limit that is no number, a dump without a file
    // name, two boot files, and a dump into a directory that does not exist. The last is well
    // formed, but must be refused at the start and not when the dump is due.
    const std::vector<std::vector<std::string>> cases = {
        {"--headless"},
        {"--headless", "--bogus", ip_bin},
        {"--headless", "--max-blocks", "none", ip_bin},
        {"--headless", "--dump", "8C000000:4", ip_bin},
        {"--headless", ip_bin, ip_bin},
        {"--headless", "--dump", "8C000000:4:no/such/dir/out.bin", ip_bin},
    };
    for (const auto& args : cases) {
        const TalvoRun result = run_talvo(args, dir.path(""));
        EXPECT_EQ(result.exit_code, 2) << testing::PrintToString(args);
        EXPECT_NE(result.err.find("\nusage: talvo "), std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind("talvo: ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find("Illegal"), std::string::npos) << "nothing may run";
    }
}

TEST_F(TalvoExecutable, HelpAndVersion)
{
    // Calls run_talvo directly, because the fixture's run would add --headless; both options must
    // work alone, without a boot file.
    TalvoRun result = run_talvo({"--help"}, dir.path(""));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("--max-blocks N"), std::string::npos);
    result = run_talvo({"--version"}, dir.path(""));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("talvo ", 0), 0u);
}

#ifdef TALVO_WITH_QT
TEST_F(TalvoExecutable, ScreenshotIsAPngOfTheWindow)
{
    const TalvoRun result = run({"--screenshot", "shot.png", boot_files(marker_program)});
    EXPECT_EQ(result.exit_code, 0);
    const std::vector<uint8_t> png = dir.read("shot.png");
    // The 8 signature bytes, the chunk's length and type at 4 bytes each, and the two 4-byte sizes
    // make 24, the least that the reads below need.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8), (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    // IHDR: width and height, big-endian, at offsets 16 and 20: the 640 x 480 emulator window.
    EXPECT_EQ((png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19], 640);
    // For example, 480 is 0x1E0, stored as 00 00 01 E0: (1 << 8) | 0xE0.
    EXPECT_EQ((png[20] << 24) | (png[21] << 16) | (png[22] << 8) | png[23], 480);
}
#else
// A build without Qt must refuse a run without --headless, and also a screenshot in a headless
// one. Both count as bad arguments, with the usage and code 2.
TEST_F(TalvoExecutable, WithoutQtOnlyHeadlessRunsAreOffered)
{
    const std::string ip_bin = boot_files(marker_program);
    for (const auto& args : std::vector<std::vector<std::string>>{{ip_bin}, {"--headless", "--screenshot", "x.png", ip_bin}}) {
        const TalvoRun result = run_talvo(args, dir.path(""));
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.err.find("usage: talvo"), std::string::npos);
    }
}
#endif

}  // namespace

}  // namespace talvo
