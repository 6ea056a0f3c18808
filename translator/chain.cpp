#include "translator/chain.h"

namespace talvo {

// core_run fills in the rest before it enters a block.
ChainState chain_state{0, nullptr, nullptr, 0};

}  // namespace talvo
