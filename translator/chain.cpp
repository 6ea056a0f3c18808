#include "translator/chain.h"

#include "base/run_flags.h"

namespace talvo {

// core_run fills in the rest before it enters a block.
ChainState chain_state{0, &stop_flag, nullptr, nullptr};

}  // namespace talvo
