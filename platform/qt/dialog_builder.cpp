/*
 * Turns a dialog template, measured in font-dependent dialog units, into Qt widgets at pixel
 * positions. dialog_units_for derives the scale from a font, DialogUnits converts coordinates with
 * it, and build_dialog creates and places each control and then fixes the dialog's size. Each
 * control carries its template id as a property, by which dialog_control finds it later. The
 * dialog's font has to be set before building, because both the default scale and the controls'
 * size hints depend on it.
 */
#include "platform/qt/dialog_builder.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace talvo {

namespace {

// Rounded a * b / c, as dialog units are scaled.
int scale(int a, int b, int c) { return (a * b + c / 2) / c; }

// One axis of DialogUnits: `base` pixels per `per` units, except that the units up to the view's
// edge (if any) stretch or shrink onto the view's pixels.
int to_axis_pixels(int units, int view_units, int view_pixels, int base, int per)
{
    // No view on this axis: plain font scaling, which also keeps a zero out of the division below.
    if (view_units <= 0) {
        return scale(units, base, per);
    }
    if (units <= view_units) {
        return scale(units, view_pixels, view_units);
    }
    // Both branches meet at the view's edge. With 100 view units on 250 pixels and 6 pixels per 4
    // units, 50 units give 125, 100 give 250, and 120 give 250 + 30 = 280.
    return view_pixels + scale(units - view_units, base, per);
}

// Controls with a caption of their own; edits scroll and lists and scroll bars keep their size.
bool grows_to_fit_text(ControlKind kind)
{
    return kind == ControlKind::DefaultButton || kind == ControlKind::Button || kind == ControlKind::Label ||
           kind == ControlKind::CheckBox;
}

QWidget* make_control(const DialogControl& control, QDialog* dialog)
{
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case ControlKind::DefaultButton: {
        auto* button = new QPushButton(text, dialog);
        button->setDefault(true);
        return button;
    }
    case ControlKind::Button:
        return new QPushButton(text, dialog);
    case ControlKind::Label:
        return new QLabel(text, dialog);
    case ControlKind::Edit:
        return new QLineEdit(text, dialog);
    case ControlKind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(text, dialog);
        // Disabled rather than set read-only, so it takes neither focus nor keys.
        edit->setEnabled(false);
        return edit;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, dialog);
    case ControlKind::VerticalScrollBar:
        return new QScrollBar(Qt::Vertical, dialog);
    case ControlKind::ListBox: {
        auto* list = new QListWidget(dialog);
        // Rows stay in the order they were added.
        list->setSortingEnabled(false);
        return list;
    }
    }
    return nullptr;
}

}  // namespace

int DialogUnits::x_pixels(int units) const { return to_axis_pixels(units, view_units.width(), view_pixels.width(), base_x, 4); }

int DialogUnits::y_pixels(int units) const { return to_axis_pixels(units, view_units.height(), view_pixels.height(), base_y, 8); }

QRect DialogUnits::to_pixels(int x, int y, int width, int height) const
{
    // Converts both edges and subtracts, so that neighbours meet without gap or overlap. At 7
    // pixels per 4 units, one-unit controls at x = 1 and x = 2 span pixels 2 to 4 and 4 to 5;
    // scaling each width alone would make both 2 wide.
    const int left = x_pixels(x);
    const int top = y_pixels(y);
    return QRect(left, top, x_pixels(x + width) - left, y_pixels(y + height) - top);
}

DialogUnits dialog_units_for(const QFont& font)
{
    // The average width of the 52 letters, rounded, and the line height of the font.
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Halving last rounds to the nearest pixel: 390 pixels for the letters give 15, then 16 / 2 =
    // 8, for an average of 7.5.
    return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

void build_dialog(QDialog* dialog, const DialogTemplate& layout)
{
    build_dialog(dialog, layout, dialog_units_for(dialog->font()));
}

void build_dialog(QDialog* dialog, const DialogTemplate& layout, const DialogUnits& units)
{
    dialog->setWindowTitle(QString::fromUtf8(layout.title));
    QRect used = units.to_pixels(0, 0, layout.width, layout.height);
    for (const DialogControl& control : layout.controls) {
        QWidget* widget = make_control(control, dialog);
        widget->setObjectName(QString::fromUtf8(control.name));
        widget->setProperty("control_id", control.id);
        QRect place = units.to_pixels(control.x, control.y, control.width, control.height);
        // The template's size is a minimum here: a caption wider in this font enlarges its
        // control, never shrinks it.
        if (grows_to_fit_text(control.kind)) {
            const QSize wanted = widget->sizeHint();
            place.setWidth(std::max(place.width(), wanted.width()));
            place.setHeight(std::max(place.height(), wanted.height()));
        }
        widget->setGeometry(place);
        // Grows the dialog where a control, plus a margin of `base_x` to the right and half of
        // `base_y` below, passes the template's edge.
        used = used.united(place.adjusted(0, 0, units.base_x, units.base_y / 2));
    }
    dialog->setFixedSize(used.size());
}

QWidget* dialog_control(const QDialog* dialog, int id)
{
    // Direct children only, which leaves out the inner widgets of lists and the like. A child
    // without the property reads as 0, so ids looked up here must not be 0; of duplicates the
    // first found is returned.
    for (QWidget* widget : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->property("control_id").toInt() == id) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace talvo
