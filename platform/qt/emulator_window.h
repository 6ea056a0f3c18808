#pragma once
// The borderless "Emulator Window". It has no behaviour of its own beyond drawing the picture
// the display presents and queueing its key-ups for the emulation thread; closing it through the
// window manager asks the emulation to end, as key X does.
#include <QWidget>

namespace talvo {

class EmulatorWindow : public QWidget {
public:
    EmulatorWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace talvo
