#pragma once
// PNG files of window images (screenshots), written with Qt.
#include <string>

#include "platform/platform.h"

namespace talvo {

// False when the image is empty or the file cannot be written.
bool write_png(const WindowImage& image, const std::string& path);

}  // namespace talvo
