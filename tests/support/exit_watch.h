#pragma once
// Test executables fail a test during which the process ends. A death test that means to check
// a real exit calls allow_process_exit() first, inside the statement it runs.
namespace talvo {

void allow_process_exit();
// Installs the watch (test_main does this for every test executable but the Qt one).
void watch_for_unexpected_exit();

}  // namespace talvo
