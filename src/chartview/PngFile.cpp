/*
 * Encodes a QImage as a PNG byte stream and passes the bytes, in order, to a sink. EncodePng's
 * sink collects them in memory and WritePng's sink writes them to a file. encode writes the
 * signature, IHDR and an optional pHYs chunk. It then packs each row to RGB or RGBA, filters it
 * against the row above, and gathers the rows into blocks of about BlockBytes. Deflater compresses
 * those blocks as one zlib stream, cut into IDAT chunks of at most ChunkBytes, and IEND ends the
 * file. A sink that answers false stops the encoding, and encode then reports failure.
 */
#include "chartview/PngFile.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace tarnwell {

namespace {

// Takes the file's bytes in order; false stops the writing.
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

constexpr std::array<std::uint8_t, 8> PngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t ColourRgb = 2;
constexpr std::uint8_t ColourRgba = 6;
constexpr std::uint8_t FilterUp = 2;
// Filtered rows are deflated in blocks of about this many bytes, and the
// deflated stream is cut into IDAT chunks of this size.
constexpr std::size_t BlockBytes = std::size_t{256} << 10;
constexpr std::size_t ChunkBytes = std::size_t{256} << 10;

// Writes four bytes, most significant first; every PNG length and field in this file is stored
// this way.
void putBigEndian(std::uint8_t* to, std::uint32_t value)
{
    to[0] = static_cast<std::uint8_t>(value >> 24);
    to[1] = static_cast<std::uint8_t>(value >> 16);
    to[2] = static_cast<std::uint8_t>(value >> 8);
    to[3] = static_cast<std::uint8_t>(value);
}

// A chunk: its length, type, data and the CRC-32 of type and data.
bool writeChunk(const ByteSink& sink, const char (&type)[5], std::span<const std::uint8_t> data)
{
    std::array<std::uint8_t, 8> head{};
    putBigEndian(head.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(head.data() + 4, type, 4);
    // The CRC covers the four type bytes and then the data, but not the length.
    uLong crc = crc32(0L, head.data() + 4, 4);
    if (!data.empty()) // zlib answers 0 for no buffer, whatever the CRC so far
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    std::array<std::uint8_t, 4> tail{};
    putBigEndian(tail.data(), static_cast<std::uint32_t>(crc));
    return sink(head) && sink(data) && sink(tail);
}

// One row as the file holds it: R, G, B (and A) bytes.
void packRow(const QRgb* pixels, int width, bool alpha, std::uint8_t* out)
{
    if (alpha) {
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = static_cast<std::uint8_t>(qRed(pixels[x]));
            out[1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
            out[2] = static_cast<std::uint8_t>(qBlue(pixels[x]));
            out[3] = static_cast<std::uint8_t>(qAlpha(pixels[x]));
        }
    } else {
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = static_cast<std::uint8_t>(qRed(pixels[x]));
            out[1] = static_cast<std::uint8_t>(qGreen(pixels[x]));
            out[2] = static_cast<std::uint8_t>(qBlue(pixels[x]));
        }
    }
}

class Deflater {
public:
    // out_ is sized to ChunkBytes, so each IDAT chunk written from it holds at most that many
    // bytes.
    explicit Deflater(const ByteSink& sink) : sink_(sink), out_(ChunkBytes)
    {
        // The arguments are compression level 1, a 15-bit window and memory level 9; if
        // initialisation fails, ok_ stays false and every add fails.
        ok_ = deflateInit2(&stream_, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Deflates `data`; `last` ends the stream.
    bool add(std::span<const std::uint8_t> data, bool last)
    {
        if (!ok_)
            return false;
        stream_.next_in = const_cast<Bytef*>(data.data());
        stream_.avail_in = static_cast<uInt>(data.size());
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        // Each pass lets deflate fill the rest of out_. A full buffer is written as one IDAT
        // chunk, and the loop goes on until all input is taken with room still left, or until the
        // stream ends on the last call.
        for (;;) {
            stream_.next_out = out_.data() + used_;
            stream_.avail_out = static_cast<uInt>(out_.size() - used_);
            const int result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR)
                return ok_ = false;
            used_ = out_.size() - stream_.avail_out;
            if (used_ == out_.size() && !writeChunkOut())
                return false;
            if (result == Z_STREAM_END)
                return writeChunkOut();
            if (!last && stream_.avail_in == 0 && stream_.avail_out != 0)
                return true;
        }
    }

private:
    bool writeChunkOut()
    {
        if (used_ > 0)
            ok_ = writeChunk(sink_, "IDAT", {out_.data(), used_});
        used_ = 0;
        return ok_;
    }

    // Held by reference, so the sink must outlive the Deflater; encode keeps both local.
    const ByteSink& sink_;
    z_stream stream_{};
    std::vector<std::uint8_t> out_;
    std::size_t used_ = 0;
    bool ok_ = false;
};

bool encode(const QImage& picture, const ByteSink& sink)
{
    if (picture.isNull())
        return false;
    const bool alpha = picture.hasAlphaChannel();
    // The picture's own rows are read as they are when they hold 32-bit
    // pixels that are not premultiplied; any other kind is converted first.
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // PNG stores straight, not premultiplied, alpha, so premultiplied and other formats are
    // converted before the rows are read.
    const QImage image = picture.format() == format ? picture : picture.convertToFormat(format);

    const auto width = static_cast<std::size_t>(image.width());
    const auto height = static_cast<std::size_t>(image.height());
    std::array<std::uint8_t, 13> header{};
    putBigEndian(header.data(), static_cast<std::uint32_t>(width));
    putBigEndian(header.data() + 4, static_cast<std::uint32_t>(height));
    header[8] = 8; // bits per channel
    header[9] = alpha ? ColourRgba : ColourRgb;
    // header[10..12]: deflate, adaptive filtering, no interlacing
    if (!sink(PngSignature) || !writeChunk(sink, "IHDR", header))
        return false;
    // pHYs is written only when a resolution is positive, and a negative one is stored as 0.
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0) {
        std::array<std::uint8_t, 9> physical{};
        putBigEndian(physical.data(), static_cast<std::uint32_t>(std::max(image.dotsPerMeterX(), 0)));
        putBigEndian(physical.data() + 4, static_cast<std::uint32_t>(std::max(image.dotsPerMeterY(), 0)));
        physical[8] = 1; // per metre
        if (!writeChunk(sink, "pHYs", physical))
            return false;
    }

    const std::size_t rowBytes = width * (alpha ? 4 : 3);
    // above starts as zeros, so the first row's Up filter leaves its bytes unchanged.
    std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes);
    // For example, a 100-pixel RGB picture has rowBytes 300, and each row takes 301 bytes with its
    // filter byte, so 262144 / 301 gives 870 rows per block; a row too wide for a block still gets
    // a block of its own.
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, BlockBytes / (rowBytes + 1));
    std::vector<std::uint8_t> block;
    block.reserve(rowsPerBlock * (rowBytes + 1));
    Deflater deflater(sink);
    for (std::size_t y = 0; y < height; ++y) {
        packRow(reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y))), image.width(), alpha,
                row.data());
        const std::size_t at = block.size();
        block.resize(at + 1 + rowBytes);
        block[at] = FilterUp;
        std::uint8_t* filtered = block.data() + at + 1;
        for (std::size_t i = 0; i < rowBytes; ++i)
            filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        // After the swap, above holds the row just packed, and row is overwritten next.
        row.swap(above);
        const bool last = y + 1 == height;
        // The block is handed over before the next row would pass its reserved capacity, so it
        // never reallocates, and the last row finishes the stream.
        if (last || block.size() + rowBytes + 1 > block.capacity()) {
            if (!deflater.add(block, last))
                return false;
            block.clear();
        }
    }
    return writeChunk(sink, "IEND", {});
}

} // namespace

QByteArray EncodePng(const QImage& image)
{
    QByteArray bytes;
    const bool written = encode(image, [&](std::span<const std::uint8_t> data) {
        bytes.append(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
        return true;
    });
    // On failure the caller gets an empty array, not a partly written PNG.
    return written ? bytes : QByteArray();
}

bool WritePng(const QImage& image, const QString& path)
{
    if (image.isNull())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = encode(image, [&](std::span<const std::uint8_t> data) {
        return file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()))
            == static_cast<qint64>(data.size());
    });
    // Flushing and checking the error state catches a write that QFile had buffered and that
    // failed only afterwards.
    return written && file.flush() && file.error() == QFileDevice::NoError;
}

} // namespace tarnwell
