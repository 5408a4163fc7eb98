// The chart picture's PNG files read back by Qt: the same pixels as the
// picture drawn, and as Qt's own PNG of it.
#include "ChartFixture.h"

#include "chartview/ChartPicture.h"
#include "chartview/PngFile.h"
#include "support/CaseName.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>
#include <random>

namespace tarnwell {
namespace {

// Pixels of every kind: random colours (and alpha), so that the filter's
// differences wrap around in both directions.
QImage noise(int width, int height, QImage::Format format, unsigned seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = static_cast<QRgb>(random());
    }
    return image.convertToFormat(format);
}

// The hand-made chart's picture, as inspect --png draws it.
QImage chartPicture()
{
    test::TempDir dir;
    test::writeChart(dir / "o2ma1.ojn", 120.0f, {test::handMadeChart(), test::handMadeChart(), {}});
    return DrawChartPicture(LoadChartDocument((dir / "o2ma1.ojn").string()));
}

// Lanes down a tall picture with a few bars across: rows like the one above,
// deflated over many blocks and written in many chunks.
QImage tallStripes()
{
    QImage image(300, 20000, QImage::Format_RGB32);
    image.fill(chartcolours::Background);
    QPainter painter(&image);
    for (int x = 10; x < 290; x += 40)
        painter.fillRect(x, 0, 16, 20000, chartcolours::Lane);
    for (int y = 0; y < 20000; y += 137)
        painter.fillRect(12, y, 12 + y % 250, 5, chartcolours::note(y % 7));
    painter.end();
    return image;
}

struct PngCase {
    const char* name;
    QImage (*picture)();
};

void PrintTo(const PngCase& c, std::ostream* out) { *out << c.name; }

const PngCase PngCases[] = {
    {"ChartPicture", chartPicture},
    {"OnePixel", [] { return noise(1, 1, QImage::Format_RGB32, 1); }},
    {"OddSizeNoise", [] { return noise(37, 53, QImage::Format_RGB32, 2); }},
    {"TallStripes", tallStripes},
    {"RowLongerThanABlock", [] { return noise(70000, 3, QImage::Format_RGB32, 3); }},
    {"Alpha", [] { return noise(64, 40, QImage::Format_ARGB32, 4); }},
    {"PremultipliedAlpha", [] { return noise(64, 40, QImage::Format_ARGB32_Premultiplied, 5); }},
    {"TwentyFourBitRows", [] { return noise(33, 17, QImage::Format_RGB888, 6); }},
    {"TallerThanTheirDotsAreWide", [] {
         QImage image = noise(20, 30, QImage::Format_RGB32, 7);
         image.setDotsPerMeterX(2000);
         image.setDotsPerMeterY(5000);
         return image;
     }},
};

class PngFile : public testing::TestWithParam<PngCase> {};

QImage decoded(const QByteArray& png)
{
    QImage image;
    EXPECT_TRUE(image.loadFromData(png, "PNG"));
    return image;
}

TEST_P(PngFile, ReadsBackAsTheSamePixelsAsQtsOwnPng)
{
    const QImage picture = GetParam().picture();
    ASSERT_FALSE(picture.isNull());

    QByteArray qtPng;
    QBuffer buffer(&qtPng);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QImage fromQt = decoded(qtPng);

    test::TempDir dir;
    const QString path = QString::fromStdString((dir / "picture.png").string());
    ASSERT_TRUE(WritePng(picture, path));
    const std::vector<std::uint8_t> file = test::readFile(dir / "picture.png");
    const QByteArray png = EncodePng(picture);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size())), png);
    const QImage ours = decoded(png);

    // Same format (RGB32 for an opaque picture, ARGB32 with alpha), pixels
    // and dots per metre as Qt's own file gives; the pixels of the picture.
    EXPECT_EQ(ours.format(), fromQt.format());
    EXPECT_EQ(ours.dotsPerMeterX(), fromQt.dotsPerMeterX());
    EXPECT_EQ(ours.dotsPerMeterY(), fromQt.dotsPerMeterY());
    EXPECT_TRUE(ours == fromQt);
    const QImage::Format format = picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    EXPECT_TRUE(ours == picture.convertToFormat(format));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngFile, testing::ValuesIn(PngCases), test::CaseName{});

TEST(PngFileWriting, FailsWhereTheFileCannotBeWrittenWhole)
{
    const QImage picture = noise(200, 300, QImage::Format_RGB32, 8);
    test::TempDir dir;
    EXPECT_FALSE(WritePng(picture, QString::fromStdString((dir / "no folder" / "x.png").string())));
    EXPECT_FALSE(WritePng(picture, QString::fromStdString(dir.path().string()))); // a folder
    EXPECT_FALSE(WritePng(picture, QStringLiteral("/dev/full")));                 // no room
    EXPECT_FALSE(WritePng(QImage(), QString::fromStdString((dir / "null.png").string())));
    EXPECT_TRUE(EncodePng(QImage()).isEmpty());
}

} // namespace
} // namespace tarnwell
