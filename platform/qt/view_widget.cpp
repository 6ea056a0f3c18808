#include "platform/qt/view_widget.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include "platform/qt/fixed_font.h"

namespace talvo {

namespace {

// The height of a line of text, top to bottom; lines stand 10 pixels apart, so each overlaps the
// next a little, as the views always looked.
constexpr int LINE_HEIGHT = 15;

}  // namespace

void ViewText::replace(std::vector<ViewLine> lines)
{
    std::lock_guard guard(lock_);
    lines_ = std::move(lines);
}

std::vector<ViewLine> ViewText::copy() const
{
    std::lock_guard guard(lock_);
    return lines_;
}

QFont view_font()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setPixelSize(LINE_HEIGHT);
    font = fixed_pitch_font(font);
    for (int size = LINE_HEIGHT; size > 1; size--) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= LINE_HEIGHT) {
            break;
        }
    }
    return font;
}

ViewWidget::ViewWidget(const ViewText& text, QSize size, QWidget* parent) : QWidget(parent), text_(text)
{
    setFixedSize(size);
    setFont(view_font());
    // The view fills its whole rectangle with black before the text.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicks and keys belong to the window, not to its view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ViewWidget::paintEvent(QPaintEvent*)
{
    const std::vector<ViewLine> lines = text_.copy();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QFontMetrics metrics(font());
    for (const ViewLine& line : lines) {
        // One byte, one column: the views are ASCII, and no byte can shift the columns after it.
        const QString text = QString::fromLatin1(line.text);
        // A line's y is the top of its text, as the lines were placed.
        if (line.inverted) {
            painter.fillRect(QRect(line.x, line.y, metrics.horizontalAdvance(text), metrics.height()), Qt::white);
            painter.setPen(Qt::black);
        } else {
            painter.setPen(Qt::white);
        }
        painter.drawText(line.x, line.y + metrics.ascent(), text);
    }
}

}  // namespace talvo
