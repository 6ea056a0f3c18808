#include "platform/qt/debugger_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include "platform/qt/debugger_input.h"
#include "platform/qt/dialog_builder.h"
#include "platform/qt/fixed_font.h"
#include "platform/qt/key_codes.h"
#include "platform/qt/view_widget.h"

namespace talvo {

namespace {

// The command box hands over this many characters at most.
constexpr int MAX_COMMAND_CHARACTERS = 99;

QFont layout_font(const DebuggerDialogLayout& layout)
{
    QFont font = font_with_stand_ins(QString::fromUtf8(layout.font_family));
    font.setPointSize(layout.font_points);
    // Where the named face is missing, the nearest one of the same kind stands in.
    font.setStyleHint(layout.fixed_pitch_font ? QFont::TypeWriter : QFont::SansSerif);
    font.setFixedPitch(layout.fixed_pitch_font);
    return layout.fixed_pitch_font ? fixed_pitch_font(font) : font;
}

}  // namespace

int scroll_code_for(int slider_action)
{
    switch (slider_action) {
    case QAbstractSlider::SliderSingleStepSub: return 0;
    case QAbstractSlider::SliderSingleStepAdd: return 1;
    case QAbstractSlider::SliderPageStepSub: return 2;
    case QAbstractSlider::SliderPageStepAdd: return 3;
    default: return -1;
    }
}

DebuggerDialog::DebuggerDialog(WindowId id, const DebuggerDialogLayout& layout, const ViewText* view, QWidget* owner)
    : QDialog(owner), id_(id)
{
    // A caption and nothing else in the title bar: no close box, no system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    setFont(layout_font(layout));
    const DialogUnits font_units = dialog_units_for(font());
    DialogUnits units = font_units;
    units.view_units = QSize(layout.view_units_width, layout.view_units_height);
    units.view_pixels = QSize(layout.view_width, layout.view_height);
    build_dialog(this, layout.dialog, units);
    // Exactly the layout's size (the builder leaves room around controls that grow; none here),
    // which holds the whole view whatever the font.
    setFixedSize(units.to_pixels(0, 0, layout.dialog.width, layout.dialog.height).size());
    offset_ = font_units.to_pixels(layout.x, layout.y, 0, 0).topLeft();

    if (view != nullptr) {
        auto* view_widget = new ViewWidget(*view, QSize(layout.view_width, layout.view_height), this);
        view_widget->setObjectName("view");
        view_widget->move(0, 0);
        view_widget->lower();  // the controls stay on top of the view
    }
    // The controls' key-ups are the window's key-ups, as a dialog's controls report to it.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    connect_command_box();
    connect_scroll_bar();
}

void DebuggerDialog::connect_command_box()
{
    auto* box = dialog_control<QLineEdit>(this, DEBUGGER_COMMAND_BOX);
    if (box == nullptr) {
        return;
    }
    debugger_set_command_text("");
    connect(box, &QLineEdit::textChanged, this, [](const QString& text) {
        debugger_set_command_text(text.left(MAX_COMMAND_CHARACTERS).toStdString());
    });
}

void DebuggerDialog::connect_scroll_bar()
{
    auto* bar = dialog_control<QScrollBar>(this, DATA_SCROLL_BAR);
    if (bar == nullptr) {
        return;
    }
    bar->setRange(DATA_SCROLL_MINIMUM, DATA_SCROLL_MAXIMUM);
    bar->setValue(DATA_SCROLL_POSITION);
    // The bar serves as arrows and page areas only: each click is queued as a move of the view
    // and the bar itself stays where it is.
    connect(bar, &QAbstractSlider::actionTriggered, this, [bar](int action) {
        const int code = scroll_code_for(action);
        if (code >= 0) {
            debugger_push_scroll(code);
        }
        bar->setSliderPosition(DATA_SCROLL_POSITION);
    });
    connect(bar, &QAbstractSlider::sliderReleased, this, [bar] { bar->setValue(DATA_SCROLL_POSITION); });
}

void DebuggerDialog::take_key_up(const QKeyEvent& event)
{
    // A held key repeats its press, not its release: only the real release counts.
    if (event.isAutoRepeat() || id_ == WindowId::registers) {
        return;
    }
    debugger_push_key_up(id_, virtual_key_for(event.key()));
}

bool DebuggerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        take_key_up(*static_cast<QKeyEvent*>(event));
        // Taken here, so that it does not reach the window a second time on its way up.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void DebuggerDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc would close a dialog; these windows close only by the W commands.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DebuggerDialog::keyReleaseEvent(QKeyEvent* event) { take_key_up(*event); }

void DebuggerDialog::closeEvent(QCloseEvent* event)
{
    // No close box: a close asked for by the window system leaves the window as it is.
    event->ignore();
}

}  // namespace talvo
