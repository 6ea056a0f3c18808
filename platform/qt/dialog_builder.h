#pragma once
// Turns a dialog layout of resources/ into widgets: each control is placed at its dialog-unit
// rectangle scaled by the dialog's font, the way a dialog template is laid out.
#include <QRect>
#include <QWidget>

#include "resources/dialog_template.h"

#include <QDialog>

namespace talvo {

// Pixels per 4 horizontal and per 8 vertical dialog units for a font.
struct DialogUnits {
    int base_x;
    int base_y;
    QRect to_pixels(int x, int y, int width, int height) const;
};

DialogUnits dialog_units_for(const QFont& font);

// Creates the controls of `layout` as children of `dialog` (object name and "control_id"
// property from the template), sizes the dialog and sets its title. A control whose text needs
// more room than its rectangle in this font grows to the right and down rather than clip it.
void build_dialog(QDialog* dialog, const DialogTemplate& layout);

// The control of a built dialog with this control number; null when there is none.
QWidget* dialog_control(const QDialog* dialog, int id);

template <typename Widget>
Widget* dialog_control(const QDialog* dialog, int id)
{
    return qobject_cast<Widget*>(dialog_control(dialog, id));
}

}  // namespace talvo
