#pragma once
// Fonts on whatever faces the host has: a face a layout names, with the installed faces that
// share its metrics tried after it, and a fixed-pitch font where a fixed-pitch face is needed.
#include <QFont>
#include <QString>

namespace talvo {

// The named face, followed by faces made with its metrics (Liberation Mono and Cousine for
// "Courier New"), so that a layout measured in it comes out as drawn where the face itself is
// missing.
QFont font_with_stand_ins(const QString& family);

// The face asked for when it is fixed-pitch, else the system's fixed font, else the first
// fixed-pitch family installed.
QFont fixed_pitch_font(const QFont& wanted);

}  // namespace talvo
