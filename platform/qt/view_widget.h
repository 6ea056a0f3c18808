#pragma once
// A debugger view: text lines painted in a fixed-pitch font, white on black, inverted lines
// black on white. The lines are computed on the emulation thread and handed over in a ViewText;
// the widget paints a copy of the lines it was last handed and never reads guest state.
#include <QFont>
#include <QWidget>

#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace talvo {

// The lines of one view, shared between the thread that hands them over and the GUI thread.
class ViewText {
public:
    void replace(std::vector<ViewLine> lines);
    std::vector<ViewLine> copy() const;

private:
    mutable std::mutex lock_;
    std::vector<ViewLine> lines_;
};

class ViewWidget : public QWidget {
public:
    ViewWidget(const ViewText& text, QSize size, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ViewText& text_;
};

// A fixed-pitch font whose lines are at most 15 pixels high and whose characters at most 8 pixels
// wide, drawn without smoothing so that every pixel is text or background.
QFont view_font();

}  // namespace talvo
