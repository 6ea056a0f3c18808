#include "platform/platform.h"

const Platform* platform = nullptr;

void install_platform(const Platform* backend) { platform = backend; }
