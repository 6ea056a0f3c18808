// The main of every test executable but the Qt one. A process that ends while a test runs (an
// exit() somewhere in the code under test) fails that test, instead of passing with exit code 0.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/exit_watch.h"

namespace talvo {

namespace {

std::atomic<bool> test_running{false};
std::atomic<bool> exit_allowed{false};
std::string running_test;

class ExitWatch : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override
    {
        running_test = std::string(info.test_suite_name()) + "." + info.name();
        test_running = true;
    }
    void OnTestEnd(const testing::TestInfo&) override { test_running = false; }
};

void fail_unexpected_exit()
{
    if (test_running && !exit_allowed) {
        std::fprintf(stderr, "FAILED: the process ended during %s; the code under test must not end it\n",
                     running_test.c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

}  // namespace

void allow_process_exit() { exit_allowed = true; }

void watch_for_unexpected_exit()
{
    testing::UnitTest::GetInstance()->listeners().Append(new ExitWatch);
    std::atexit(fail_unexpected_exit);
}

}  // namespace talvo

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    talvo::watch_for_unexpected_exit();
    return RUN_ALL_TESTS();
}
