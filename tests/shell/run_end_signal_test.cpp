// SIGINT and SIGTERM end a run as key X does: the run-end work is done (the dumps hold the whole
// range) and the exit code is 128 + the signal's number, in every way a run can be waiting or
// running. A signal ignored at start stays ignored.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "run_talvo.h"
#include "scratch_dir.h"
#include "tools/boot_image.h"

namespace talvo {

namespace {

// BRA to itself ; NOP: runs until something else ends the run.
const std::vector<uint8_t> endless_program = {0xFE, 0xAF, 0x09, 0x00};

// The names in the directory other than those the test made: a temporary file left behind.
std::vector<std::string> strays(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path(""))) {
        const std::string name = entry.path().filename().string();
        if (name != "IP.BIN" && name != "PROG" && name != "dump.bin" && name.rfind("talvo.", 0) != 0) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(RunEndSignals, EndTheRunAsKeyXDoesWithTheSignalsExitCode)
{
    const struct {
        const char* what;
        std::vector<std::string> args;  // before the dump and the boot file
        std::string input;
        std::string ready_text;
        int signal;
        int exit_code;
    } cases[] = {
        {"a run, SIGINT", {"--headless"}, "", "", SIGINT, 130},
        {"a run, SIGTERM", {"--headless"}, "", "", SIGTERM, 143},
        {"a portable run, SIGTERM", {"--headless", "--portable"}, "", "", SIGTERM, 143},
        {"waiting for a remote debugger, SIGINT", {"--headless", "--gdb", "0"}, "", "waiting for a debugger", SIGINT, 130},
        {"waiting for a remote debugger, SIGTERM", {"--headless", "--gdb", "0"}, "", "waiting for a debugger", SIGTERM,
         143},
        {"the console debugger waiting for a line, SIGTERM", {"--headless", "--debugger"}, "", "== Data ==", SIGTERM, 143},
        {"the console debugger running, SIGTERM", {"--headless", "--debugger"}, "[F5]\n", "== Data ==", SIGTERM, 143},
        // The console's own Ctrl-C: while Talvo waits for a line it acts as the X command.
        {"the console debugger waiting for a line, SIGINT", {"--headless", "--debugger"}, "", "== Data ==", SIGINT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("PROG", endless_program);
        dir.write("IP.BIN", make_ip_bin("PROG"));
        SignalledRun request;
        request.args = c.args;
        for (const std::string arg : {"--plain", "--dump", "8C010000:4:dump.bin", "IP.BIN"}) {
            request.args.push_back(arg);
        }
        request.input = c.input;
        request.ready_text = c.ready_text;
        request.signals = {c.signal};
        const SignalledResult result = run_signalled(request, dir.path(""));
        ASSERT_TRUE(result.ready) << result.run.err;
        EXPECT_FALSE(result.ended_by_signal) << "the signal ended the run, not the process";
        EXPECT_EQ(result.run.exit_code, c.exit_code) << result.run.err;
        EXPECT_EQ(dir.read("dump.bin"), endless_program) << "the run-end work wrote the whole range";
        EXPECT_EQ(strays(dir), std::vector<std::string>{}) << "no temporary file is left";
    }
}

TEST(RunEndSignals, ASigintIgnoredAtStartStaysIgnored)
{
    ScratchDir dir;
    dir.write("PROG", endless_program);
    dir.write("IP.BIN", make_ip_bin("PROG"));
    SignalledRun request;
    request.args = {"--headless", "--plain", "--dump", "8C010000:4:dump.bin", "IP.BIN"};
    request.sigint_ignored = true;
    request.signals = {SIGINT, SIGTERM};
    const SignalledResult result = run_signalled(request, dir.path(""));
    ASSERT_TRUE(result.ready) << result.run.err;
    EXPECT_EQ(result.signals_sent, 2) << "SIGINT did not end the run";
    EXPECT_EQ(result.run.exit_code, 143) << result.run.err;
    EXPECT_EQ(dir.read("dump.bin"), endless_program);
}

// A remote debugger that let the guest run, or that looks at the stopped machine, learns that
// the program exited; Talvo ends with the signal's code after the run-end work.
TEST(RunEndSignals, AConnectedRemoteDebuggerSeesTheProgramExit)
{
    for (const char* packet : {"$c#63", "$?#3f"}) {
        SCOPED_TRACE(packet);
        ScratchDir dir;
        dir.write("PROG", endless_program);
        dir.write("IP.BIN", make_ip_bin("PROG"));
        int client = -1;
        SignalledRun request;
        request.args = {"--headless", "--plain", "--gdb", "0", "--dump", "8C010000:4:dump.bin", "IP.BIN"};
        request.ready_text = "waiting for a debugger on 127.0.0.1:";
        request.on_ready = [&](const std::string& err) {
            const size_t at = err.find(request.ready_text);
            ASSERT_NE(at, std::string::npos);
            const int port = std::stoi(err.substr(at + request.ready_text.size()));
            client = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(send(client, packet, std::strlen(packet), 0), static_cast<ssize_t>(std::strlen(packet)));
        };
        request.settle_ms = 300;
        request.signals = {SIGTERM};
        const SignalledResult result = run_signalled(request, dir.path(""));
        ASSERT_TRUE(result.ready) << result.run.err;
        EXPECT_EQ(result.run.exit_code, 143) << result.run.err;
        EXPECT_EQ(dir.read("dump.bin"), endless_program);
        std::string received;
        char bytes[4096];
        for (ssize_t got; client >= 0 && (got = recv(client, bytes, sizeof bytes, 0)) > 0;) {
            received.append(bytes, static_cast<size_t>(got));
        }
        if (client >= 0) {
            close(client);
        }
        EXPECT_NE(received.find("$W00#b7"), std::string::npos) << received;
    }
}

#ifdef TALVO_WITH_QT
// The screenshot too is written whole, headless and in a window, under the name asked for.
TEST(RunEndSignals, AScreenshotIsWrittenWhole)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        ScratchDir dir;
        dir.write("PROG", endless_program);
        dir.write("IP.BIN", make_ip_bin("PROG"));
        SignalledRun request;
        request.args = {"--plain", "--screenshot", "shot.png", "--dump", "8C010000:4:dump.bin", "IP.BIN"};
        if (headless) {
            request.args.insert(request.args.begin(), "--headless");
        }
        request.signals = {SIGTERM};
        const SignalledResult result = run_signalled(request, dir.path(""));
        ASSERT_TRUE(result.ready) << result.run.err;
        EXPECT_EQ(result.run.exit_code, 143) << result.run.err;
        const std::vector<uint8_t> png = dir.read("shot.png");
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
                  (std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
        // The last chunk of a whole PNG is IEND.
        EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
        EXPECT_EQ(dir.read("dump.bin"), endless_program);
    }
}

// In a window, a signal does not wait for the user: the Loader or a message box that is open
// goes, and the run ends with the signal's code.
TEST(RunEndSignals, InAWindowNoDialogWaitsForTheUser)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const struct {
        const char* what;
        std::vector<uint8_t> program;
        std::vector<std::string> args;
        int signal;
        int exit_code;
    } cases[] = {
        {"the Loader", endless_program, {}, SIGINT, 130},
        {"the box of an illegal instruction", {0x00, 0x00, 0x09, 0x00}, {"--plain", "IP.BIN"}, SIGTERM, 143},
        {"the debugger's windows waiting for a key", endless_program, {"--debugger", "--plain", "IP.BIN"}, SIGTERM, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("PROG", c.program);
        dir.write("IP.BIN", make_ip_bin("PROG"));
        SignalledRun request;
        request.args = c.args;
        request.signals = {c.signal};
        request.settle_ms = 1000;  // time for the dialog to open before the signal, most of the time
        const SignalledResult result = run_signalled(request, dir.path(""));
        ASSERT_TRUE(result.ready) << result.run.err;
        EXPECT_EQ(result.run.exit_code, c.exit_code) << result.run.err;
    }
}
#endif

}  // namespace

}  // namespace talvo
