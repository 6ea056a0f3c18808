#pragma once
// A fixed-pitch font on whatever fonts the host has: the face asked for when it is fixed-pitch,
// else the system's fixed font, else the first fixed-pitch family installed.
#include <QFont>

namespace talvo {

QFont fixed_pitch_font(const QFont& wanted);

}  // namespace talvo
