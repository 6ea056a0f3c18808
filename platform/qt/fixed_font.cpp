#include "platform/qt/fixed_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace talvo {

namespace {

QFont sized_like(QFont font, const QFont& wanted)
{
    if (wanted.pixelSize() > 0) {
        font.setPixelSize(wanted.pixelSize());
    } else {
        font.setPointSizeF(wanted.pointSizeF());
    }
    font.setStyleStrategy(wanted.styleStrategy());
    return font;
}

}  // namespace

QFont fixed_pitch_font(const QFont& wanted)
{
    if (QFontInfo(wanted).fixedPitch()) {
        return wanted;
    }
    // The nearest match for a missing face need not be fixed-pitch.
    const QFont system = sized_like(QFontDatabase::systemFont(QFontDatabase::FixedFont), wanted);
    if (QFontInfo(system).fixedPitch()) {
        return system;
    }
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            const QFont candidate = sized_like(QFont(family), wanted);
            if (QFontInfo(candidate).fixedPitch()) {
                return candidate;
            }
        }
    }
    return wanted;
}

}  // namespace talvo
