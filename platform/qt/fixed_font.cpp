/*
 * Builds fonts from whatever faces are installed. One routine lists fallback families behind a
 * named one; the other tries candidates in turn at the wanted size until QFontInfo, which
 * describes the face actually resolved, reports fixed pitch.
 */
#include "platform/qt/fixed_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace talvo {

namespace {

QFont sized_like(QFont font, const QFont& wanted)
{
    // A QFont holds its size in pixels or in points, and pixelSize() is -1 when points were set,
    // so the size is copied in the unit that was used.
    if (wanted.pixelSize() > 0) {
        font.setPixelSize(wanted.pixelSize());
    } else {
        font.setPointSizeF(wanted.pointSizeF());
    }
    font.setStyleStrategy(wanted.styleStrategy());
    return font;
}

struct StandIns {
    const char* family;
    const char* same_metrics[2];
};

const StandIns stand_ins[] = {
    {"Courier New", {"Liberation Mono", "Cousine"}},
};

}  // namespace

QFont font_with_stand_ins(const QString& family)
{
    QStringList families = {family};
    for (const StandIns& entry : stand_ins) {
        if (family.compare(QString::fromUtf8(entry.family), Qt::CaseInsensitive) == 0) {
            for (const char* other : entry.same_metrics) {
                families.append(QString::fromUtf8(other));
            }
        }
    }
    QFont font;
    font.setFamilies(families);
    return font;
}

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
    // With no fixed-pitch candidate the caller gets its own font back, so the result may be
    // proportional.
    return wanted;
}

}  // namespace talvo
