#pragma once
// PNG files of the chart picture, written fast: a tall picture (900 x 32,000
// pixels) is 86 MB of pixels, and choosing a filter for every row as libpng
// does costs more than drawing it. Every row here is filtered with Up (a row
// like the one above, as most of a chart picture's rows are, becomes zeros)
// and deflated at zlib's fastest level.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace tarnwell {

// The PNG file of `image`, 8 bits a channel: RGB when the image has no alpha
// channel, RGBA (not premultiplied) when it has one. Decoded by Qt it gives
// the same pixels and the same dots per metre. Empty for a null image.
QByteArray EncodePng(const QImage& image);

// Writes the PNG file of `image` to `path`; false when the file cannot be
// opened or written whole (or the image is null).
bool WritePng(const QImage& image, const QString& path);

} // namespace tarnwell
