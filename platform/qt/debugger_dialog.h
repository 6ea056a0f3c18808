#pragma once
// One of the debugger's modeless windows, built from its layout in resources/: a caption, no
// close box, a fixed size, owned by the emulator window, hidden until shown. Its key-ups (those
// of its controls included) go to its queue for the emulation thread, except for the Registers
// window, whose key-ups are not taken.
#include <QDialog>

#include "platform/platform.h"
#include "resources/debugger_dialogs.h"

namespace talvo {

class ViewText;

class DebuggerDialog : public QDialog {
public:
    // `view` is painted over the layout's view rectangle; null when the window has no view.
    DebuggerDialog(WindowId id, const DebuggerDialogLayout& layout, const ViewText* view, QWidget* owner);

    WindowId id() const { return id_; }
    // Where the window stands relative to its owner's top-left corner, in pixels.
    QPoint offset_from_owner() const { return offset_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void take_key_up(const QKeyEvent& event);
    void connect_command_box();
    void connect_scroll_bar();

    WindowId id_;
    QPoint offset_;
};

// The scroll code of a scroll bar action (QAbstractSlider::SliderAction): 0 line up, 1 line
// down, 2 page up, 3 page down; -1 for every other action, which moves nothing.
int scroll_code_for(int slider_action);

}  // namespace talvo
