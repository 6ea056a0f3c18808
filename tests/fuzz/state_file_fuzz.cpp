// The state file decoder on any bytes: a refused file leaves the state as it was and says why;
// an accepted one encodes again into a file that decodes to the same state, and put back into
// the machine it is the machine's state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_machine.h"
#include "snapshot/snapshot.h"
#include "snapshot/state_format.h"

using namespace talvo;

namespace {

Snapshot marked_state()
{
    Snapshot state;
    state.cpu.pc = 0x8C0DEAD0;
    state.cpu.r[3] = 0x12345678;
    state.instructions_retired = 77;
    return state;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_machine_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the bytes given, so that a read past them is caught.
    const std::vector<uint8_t> file(data, data + size);
    Snapshot state = marked_state();
    std::string fault;
    if (!decode_state(file.data(), file.size(), &state, &fault)) {
        FUZZ_CHECK(!fault.empty());
        FUZZ_CHECK(first_difference(state, marked_state()).empty());
        return 0;
    }
    FUZZ_CHECK(size <= largest_state_file());

    const std::vector<uint8_t> again = encode_state(state);
    FUZZ_CHECK(again.size() <= largest_state_file());
    Snapshot decoded;
    FUZZ_CHECK(decode_state(again.data(), again.size(), &decoded, &fault));
    FUZZ_CHECK(first_difference(state, decoded).empty());

    fuzz_machine_reset();
    restore_snapshot(state);
    FUZZ_CHECK(first_difference(take_snapshot(), state).empty());
    return 0;
}
