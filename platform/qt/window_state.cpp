#include "platform/qt/window_state.h"

#include <QPainter>

#include <algorithm>

#include "platform/qt/debugger_input.h"

namespace talvo {

WindowState window_state;

namespace {

// Beyond this many waiting key-ups new ones are dropped, so that a program that never checks its
// messages cannot make the queue grow without bound.
constexpr size_t MAX_WAITING_KEYS = 1024;

QImage::Format image_format_of(const SurfaceFormat& format)
{
    switch (format.bits_per_pixel) {
    case 16:
        return format.green_mask == 0x3E0 ? QImage::Format_RGB555 : QImage::Format_RGB16;
    case 24:
        return QImage::Format_BGR888;  // bytes blue, green, red
    case 32:
        return QImage::Format_RGB32;  // bytes blue, green, red, unused
    default:
        return QImage::Format_Invalid;
    }
}

}  // namespace

SurfaceFormat surface_format_for_depth(int depth)
{
    if (depth == 16) {
        return SurfaceFormat{16, 0x7E0};
    }
    if (depth == 15) {
        return SurfaceFormat{16, 0x3E0};
    }
    return SurfaceFormat{32, 0xFF00};
}

void window_reset_picture(int width, int height)
{
    width = std::clamp(width, 0, MAX_WINDOW_SIDE);
    height = std::clamp(height, 0, MAX_WINDOW_SIDE);
    std::lock_guard guard(window_state.lock);
    window_state.picture = QImage(width, height, QImage::Format_RGB32);
    window_state.picture.fill(Qt::black);
}

bool window_create_surface(int width, int height, SurfaceFormat format)
{
    std::lock_guard guard(window_state.lock);
    window_state.surface_exists = false;
    window_state.surface_pixels.clear();
    const bool usable_size = width > 0 && height > 0 && width <= MAX_WINDOW_SIDE && height <= MAX_WINDOW_SIDE;
    if (!usable_size || image_format_of(format) == QImage::Format_Invalid) {
        return false;
    }
    window_state.surface_exists = true;
    window_state.surface_format = format;
    window_state.surface_width = width;
    window_state.surface_height = height;
    window_state.surface_pitch = (width * (format.bits_per_pixel / 8) + 3) & ~3;
    window_state.surface_pixels.assign(static_cast<size_t>(window_state.surface_pitch) * height, 0);
    return true;
}

void window_release_surface()
{
    std::lock_guard guard(window_state.lock);
    window_state.surface_exists = false;
    window_state.surface_pixels.clear();
    window_state.surface_pixels.shrink_to_fit();
}

SurfaceGuard window_lock_surface()
{
    std::lock_guard guard(window_state.lock);
    if (!window_state.surface_exists) {
        return SurfaceGuard();
    }
    // The pixels stay where they are until the surface is released, which the display does only
    // under its own lock, never while a frame is being drawn.
    return SurfaceGuard(window_state.surface_pixels.data(), window_state.surface_pitch, [] {});
}

void window_present(const HostRect& destination)
{
    std::lock_guard guard(window_state.lock);
    WindowState& s = window_state;
    const int64_t width = int64_t{destination.right} - destination.left;
    const int64_t height = int64_t{destination.bottom} - destination.top;
    if (!s.surface_exists || s.picture.isNull() || width <= 0 || height <= 0) {
        return;
    }
    // The surface's memory seen as an image, without a copy.
    const QImage surface(s.surface_pixels.data(), s.surface_width, s.surface_height, s.surface_pitch,
                         image_format_of(s.surface_format));
    const QRect target(destination.left, destination.top, static_cast<int>(std::min<int64_t>(width, INT32_MAX)),
                       static_cast<int>(std::min<int64_t>(height, INT32_MAX)));
    QPainter painter(&s.picture);
    painter.drawImage(target, surface);
}

WindowImage window_capture()
{
    std::lock_guard guard(window_state.lock);
    const QImage& picture = window_state.picture;
    WindowImage image{picture.width(), picture.height(), {}};
    image.pixels.reserve(static_cast<size_t>(picture.width()) * picture.height());
    for (int y = 0; y < picture.height(); y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); x++) {
            image.pixels.push_back(row[x] & 0xFFFFFF);
        }
    }
    return image;
}

void window_push_key_up(uint32_t virtual_key)
{
    {
        std::lock_guard guard(window_state.lock);
        if (window_state.key_ups.size() < MAX_WAITING_KEYS) {
            window_state.key_ups.push_back(virtual_key);
        }
    }
    // After the lock is released: the debugger's wait checks this queue under its own lock.
    debugger_input_arrived();
}

bool window_take_key_up(uint32_t* virtual_key)
{
    std::lock_guard guard(window_state.lock);
    if (window_state.key_ups.empty()) {
        return false;
    }
    *virtual_key = window_state.key_ups.front();
    window_state.key_ups.pop_front();
    return true;
}

void window_state_reset()
{
    window_release_surface();
    window_reset_picture(640, 480);
    std::lock_guard guard(window_state.lock);
    window_state.key_ups.clear();
}

}  // namespace talvo
