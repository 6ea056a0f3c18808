#include "platform/qt/emulator_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include "platform/qt/key_codes.h"
#include "platform/qt/window_state.h"

namespace talvo {

EmulatorWindow::EmulatorWindow()
{
    setWindowTitle("Emulator Window");
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // The picture covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

void EmulatorWindow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    std::lock_guard guard(window_state.lock);
    const QImage& picture = window_state.picture;
    painter.drawImage(0, 0, picture);
    // Where the window is larger than the picture (the window manager had its say) it is black.
    for (const QRect& rest : QRegion(event->rect()).subtracted(QRegion(picture.rect()))) {
        painter.fillRect(rest, Qt::black);
    }
}

void EmulatorWindow::keyReleaseEvent(QKeyEvent* event)
{
    // A held key repeats its press, not its release: only the real release counts.
    if (event->isAutoRepeat()) {
        return;
    }
    window_push_key_up(virtual_key_for(event->key()));
}

void EmulatorWindow::closeEvent(QCloseEvent* event)
{
    // A hidden window could no longer take the X key, leaving no way to stop the emulation:
    // the window stays and the close counts as key-up of X at the next message check.
    event->ignore();
    window_push_key_up(virtual_key::x);
}

}  // namespace talvo
