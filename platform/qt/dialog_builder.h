#pragma once
// Turns a dialog layout of resources/ into widgets: each control is placed at its dialog-unit
// rectangle scaled by the dialog's font, the way a dialog template is laid out.
#include <QRect>
#include <QWidget>

#include "resources/dialog_template.h"

#include <QDialog>

namespace talvo {

// Pixels per 4 horizontal and per 8 vertical dialog units for a font. A layout with a view
// drawn at fixed pixel sizes also names the view's extent in dialog units and in pixels: units
// up to the view's edge then scale onto the view's pixels, and units beyond it go on at the
// font's scale from there, so that a control which meets the view's edge in the layout meets it
// in the window whatever font measures the units.
struct DialogUnits {
    int base_x;
    int base_y;
    QSize view_units{};   // empty: no view
    QSize view_pixels{};

    int x_pixels(int units) const;
    int y_pixels(int units) const;
    // Each edge is placed on its own, so controls that meet in the layout meet in pixels.
    QRect to_pixels(int x, int y, int width, int height) const;
};

DialogUnits dialog_units_for(const QFont& font);

// Creates the controls of `layout` as children of `dialog` (object name and "control_id"
// property from the template), sizes the dialog and sets its title, with the dialog units of
// the dialog's font unless given. A control whose text needs more room than its rectangle in
// this font grows to the right and down rather than clip it.
void build_dialog(QDialog* dialog, const DialogTemplate& layout);
void build_dialog(QDialog* dialog, const DialogTemplate& layout, const DialogUnits& units);

// The control of a built dialog with this control number; null when there is none.
QWidget* dialog_control(const QDialog* dialog, int id);

template <typename Widget>
Widget* dialog_control(const QDialog* dialog, int id)
{
    return qobject_cast<Widget*>(dialog_control(dialog, id));
}

}  // namespace talvo
