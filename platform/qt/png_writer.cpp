/*
 * Copies a window image row by row into a QImage and saves that as PNG.
 */
#include "platform/qt/png_writer.h"

#include <QImage>
#include <QString>

namespace talvo {

bool write_png(const WindowImage& image, const std::string& path)
{
    // The sides are tested before the casts, which would turn a negative one into a huge size.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        return false;
    }
    QImage picture(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; y++) {
        auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < image.width; x++) {
            // Source rows are packed, width pixels each; the top byte is forced to 0xFF.
            row[x] = 0xFF000000u | image.pixels[static_cast<size_t>(y) * image.width + x];
        }
    }
    return picture.save(QString::fromStdString(path), "PNG");
}

}  // namespace talvo
