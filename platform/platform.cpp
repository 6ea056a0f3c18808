#include "platform/platform.h"

namespace talvo {

const Platform* platform = nullptr;

void install_platform(const Platform* backend) { platform = backend; }

}  // namespace talvo
