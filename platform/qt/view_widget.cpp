#include "platform/qt/view_widget.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/qt/fixed_font.h"

namespace talvo {

namespace {

// The character cell of the fixed-pitch system face the views were laid out for: 15 pixels
// from top to bottom (lines stand 10 pixels apart, so each overlaps the next a little, as the
// views always looked) and 8 pixels wide, so that a Data line's 44 characters fit its 360.
constexpr int LINE_HEIGHT = 15;
constexpr int CHARACTER_WIDTH = 8;

// The box of an inverted line: its cell from (x, y), reaching one column past the last column its
// glyphs may ink. A last glyph can ink its cell's last column or beyond, and a black stroke with
// no white beside it would merge into the black view.
QRect line_box(const QFontMetrics& metrics, const ViewLine& line, const QString& text)
{
    const QRect cell(line.x, line.y, metrics.horizontalAdvance(text), metrics.height());
    const QRect ink = metrics.boundingRect(text).translated(line.x, line.y + metrics.ascent());
    return cell.united(ink).adjusted(0, 0, 1, 0);
}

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
    // Courier New's metrics where there is such a face: at 13 pixels its cell is exactly 8 x 15.
    QFont font = font_with_stand_ins("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setPixelSize(LINE_HEIGHT);
    font = fixed_pitch_font(font);
    for (int size = LINE_HEIGHT; size > 1; size--) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        if (metrics.height() <= LINE_HEIGHT && metrics.horizontalAdvance(QLatin1Char('0')) <= CHARACTER_WIDTH) {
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
            painter.fillRect(line_box(metrics, line, text), Qt::white);
            painter.setPen(Qt::black);
        } else {
            painter.setPen(Qt::white);
        }
        painter.drawText(line.x, line.y + metrics.ascent(), text);
    }
}

}  // namespace talvo
