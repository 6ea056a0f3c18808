#pragma once
// A fresh guest machine for each test: headless platform, cleared memory and page tables,
// zeroed registers after reset, stop flag clear, and every report line captured.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cpu_context.h"

namespace talvo {

class GuestMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Report lines passed to log_message since SetUp.
    static std::vector<std::string>& logged();

public:
    static void logged_line(const char* text);

protected:

    // Writes halfwords at address through the guest map.
    static void put_code(uint32_t address, const std::vector<uint16_t>& opcodes);
    // Copies a file's bytes into guest memory at address; fails the test when it cannot.
    static void load_file(uint32_t address, const std::string& path);
    // Runs instructions through the interpreter tree from PC until PC == stop_pc, stop_flag is
    // set, or max_instructions ran. Returns true when stop_pc was reached.
    static bool interpret_until(uint32_t stop_pc, int max_instructions = 1000000);
};

}  // namespace talvo
