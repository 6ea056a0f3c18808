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
        edit->setEnabled(false);
        return edit;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, dialog);
    case ControlKind::VerticalScrollBar:
        return new QScrollBar(Qt::Vertical, dialog);
    case ControlKind::ListBox: {
        auto* list = new QListWidget(dialog);
        list->setSortingEnabled(false);
        return list;
    }
    }
    return nullptr;
}

}  // namespace

QRect DialogUnits::to_pixels(int x, int y, int width, int height) const
{
    return QRect(scale(x, base_x, 4), scale(y, base_y, 8), scale(width, base_x, 4), scale(height, base_y, 8));
}

DialogUnits dialog_units_for(const QFont& font)
{
    // The average width of the 52 letters, rounded, and the line height of the font.
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return DialogUnits{(letters / 26 + 1) / 2, metrics.height()};
}

void build_dialog(QDialog* dialog, const DialogTemplate& layout)
{
    dialog->setWindowTitle(QString::fromUtf8(layout.title));
    const DialogUnits units = dialog_units_for(dialog->font());
    QRect used = units.to_pixels(0, 0, layout.width, layout.height);
    for (const DialogControl& control : layout.controls) {
        QWidget* widget = make_control(control, dialog);
        widget->setObjectName(QString::fromUtf8(control.name));
        widget->setProperty("control_id", control.id);
        QRect place = units.to_pixels(control.x, control.y, control.width, control.height);
        if (grows_to_fit_text(control.kind)) {
            const QSize wanted = widget->sizeHint();
            place.setWidth(std::max(place.width(), wanted.width()));
            place.setHeight(std::max(place.height(), wanted.height()));
        }
        widget->setGeometry(place);
        used = used.united(place.adjusted(0, 0, units.base_x, units.base_y / 2));
    }
    dialog->setFixedSize(used.size());
}

QWidget* dialog_control(const QDialog* dialog, int id)
{
    for (QWidget* widget : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->property("control_id").toInt() == id) {
            return widget;
        }
    }
    return nullptr;
}

}  // namespace talvo
