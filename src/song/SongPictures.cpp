#include "song/SongPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QString>

namespace tarnwell {

namespace {

std::optional<QImage> decode(QImageReader& reader, std::string& reason)
{
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        reason = reader.errorString().toStdString();
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> decode(const std::filesystem::path& source, std::string& reason)
{
    QImageReader reader(QString::fromStdU16String(source.u16string()));
    return decode(reader, reason);
}

std::optional<QImage> decode(const std::vector<std::uint8_t>& bytes, std::string& reason)
{
    // Read in place: the bytes outlive the reader.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, reason);
}

std::vector<std::uint8_t> encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return {bytes.begin(), bytes.end()};
}

std::optional<std::vector<std::uint8_t>> loadingPicture(std::optional<QImage> image)
{
    if (!image)
        return std::nullopt;
    QImage picture = image->convertToFormat(QImage::Format_RGB888);
    if (picture.width() > LoadingPictureMaxWidth || picture.height() > LoadingPictureMaxHeight)
        picture = picture.scaled(LoadingPictureMaxWidth, LoadingPictureMaxHeight, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    return encode(picture, "JPG", 90);
}

std::optional<std::vector<std::uint8_t>> previewPicture(std::optional<QImage> image)
{
    if (!image)
        return std::nullopt;
    const int side = std::min(image->width(), image->height());
    const QImage square = image->copy((image->width() - side) / 2, (image->height() - side) / 2, side, side);
    const QImage picture = square.scaled(PreviewPictureSide, PreviewPictureSide, Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGB888);
    return encode(picture, "BMP", -1);
}

} // namespace

std::optional<std::vector<std::uint8_t>> MakeLoadingPicture(const std::filesystem::path& source, std::string& reason)
{
    return loadingPicture(decode(source, reason));
}

std::optional<std::vector<std::uint8_t>> MakeLoadingPicture(const std::vector<std::uint8_t>& bytes,
                                                            std::string& reason)
{
    return loadingPicture(decode(bytes, reason));
}

std::optional<std::vector<std::uint8_t>> MakePreviewPicture(const std::filesystem::path& source, std::string& reason)
{
    return previewPicture(decode(source, reason));
}

std::optional<std::vector<std::uint8_t>> MakePreviewPicture(const std::vector<std::uint8_t>& bytes,
                                                            std::string& reason)
{
    return previewPicture(decode(bytes, reason));
}

} // namespace tarnwell
