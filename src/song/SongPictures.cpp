#include "song/SongPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QString>

namespace tarnwell {

namespace {

std::optional<QImage> decode(const std::filesystem::path& source, std::string& reason)
{
    QImageReader reader(QString::fromStdU16String(source.u16string()));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        reason = reader.errorString().toStdString();
        return std::nullopt;
    }
    return image;
}

std::vector<std::uint8_t> encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return {bytes.begin(), bytes.end()};
}

} // namespace

std::optional<std::vector<std::uint8_t>> MakeLoadingPicture(const std::filesystem::path& source, std::string& reason)
{
    auto image = decode(source, reason);
    if (!image)
        return std::nullopt;
    QImage picture = image->convertToFormat(QImage::Format_RGB888);
    if (picture.width() > LoadingPictureMaxWidth || picture.height() > LoadingPictureMaxHeight)
        picture = picture.scaled(LoadingPictureMaxWidth, LoadingPictureMaxHeight, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    return encode(picture, "JPG", 90);
}

std::optional<std::vector<std::uint8_t>> MakePreviewPicture(const std::filesystem::path& source, std::string& reason)
{
    auto image = decode(source, reason);
    if (!image)
        return std::nullopt;
    const int side = std::min(image->width(), image->height());
    const QImage square = image->copy((image->width() - side) / 2, (image->height() - side) / 2, side, side);
    const QImage picture = square.scaled(PreviewPictureSide, PreviewPictureSide, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB888);
    return encode(picture, "BMP", -1);
}

} // namespace tarnwell
