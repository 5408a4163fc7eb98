#pragma once
// The chart picture: the difficulties side by side, each with its seven
// lanes in the game's colours, time running upwards from the bottom, one
// scale in seconds on the left for all of them.
#include "chartview/ChartDocument.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

namespace tarnwell {

inline constexpr double DefaultPixelsPerSecond = 60.0;
// Pictures are never taller than this: a longer chart is drawn with fewer
// pixels per second.
inline constexpr int ChartPictureMaxHeight = 32000;

struct ChartPictureOptions {
    double pixelsPerSecond = DefaultPixelsPerSecond;
    std::optional<int> difficulty; // 0 EX, 1 NX, 2 HX alone; all three when empty
};

// The colours of the picture, for the painter and for those who read it.
namespace chartcolours {
inline const QColor Background(28, 28, 36);
inline const QColor Lane(8, 8, 12);
inline const QColor LaneSeparator(60, 60, 70);
inline const QColor MeasureLine(120, 120, 120);
inline const QColor Tempo(40, 210, 110);
inline const QColor MeasureLength(255, 140, 0);
inline const QColor MissingSample(255, 0, 0);
inline const QColor Scale(170, 170, 170);
inline const QColor Text(225, 225, 225);
// White, blue, white, yellow, white, blue, white, as the game colours its lanes.
QColor note(int lane);
// The body of a long note between its head and its tail.
QColor longNoteBody(int lane);
} // namespace chartcolours

// Where everything of a picture lies: `columns` difficulties drawn at
// `pixelsPerSecond` (lowered to keep within ChartPictureMaxHeight) for a
// chart that ends at `endSeconds`, with `marksWidth` pixels right of the
// lanes for the tempo and measure-length values.
class ChartLayout {
public:
    ChartLayout(double endSeconds, int columns, double pixelsPerSecond, int marksWidth = MarksWidth);

    static constexpr int Margin = 8;
    static constexpr int HeaderHeight = 64;  // song title, notice, captions
    static constexpr int TopPad = 12;        // above where the chart ends
    static constexpr int BottomPad = 18;     // below 0 seconds
    static constexpr int ScaleWidth = 40;
    static constexpr int MeasureNumberWidth = 26;
    static constexpr int LaneWidth = 16;
    // The values' room: at least this, more when a value needs it ("len
    // 1.03125") or values stand side by side, up to MaxMarksWidth.
    static constexpr int MarksWidth = 58;
    static constexpr int MaxMarksWidth = 140;
    static constexpr int ColumnGap = 6;
    static constexpr int NoteHeight = 5;
    static constexpr int NoteInset = 2;      // between a note and its lane's edges

    QSize size() const { return size_; }
    int marksWidth() const { return marksWidth_; }
    double pixelsPerSecond() const { return pixelsPerSecond_; }
    double endSeconds() const { return endSeconds_; }
    // The pixel row of a time, and the time of a pixel row.
    int y(double seconds) const;
    double seconds(int y) const;
    QRect columnRect(int column) const;       // caption to bottom
    QRect lanesRect(int column) const;        // all seven lanes, 0 s to the end
    QRect laneRect(int column, int lane) const;
    QRect measureNumbersRect(int column) const;
    QRect marksRect(int column) const;        // tempo and measure-length values
    QRect captionRect(int column) const;
    QRect scaleRect() const;
    // The bar of a note (a long note: from its start to its end).
    QRect noteRect(int column, const TimedNote& note) const;

private:
    int columnWidth() const;

    double endSeconds_;
    double pixelsPerSecond_;
    int marksWidth_;
    int chartTop_;
    QSize size_;
};

// The difficulties `options` names, in order (EX, NX, HX).
std::vector<int> ChartColumns(const ChartPictureOptions& options);
ChartLayout LayoutChart(const ChartDocument& document, const ChartPictureOptions& options);

// The notes as the converter counts them: a long note counts its start and
// its end.
int ChartNoteCount(const ChartTiming& timing);
// "EX: level 3, 120 notes" ("1 note")
QString ChartCaption(const ChartDocument& document, int difficulty);

// "Title - Artist" (the title alone without an artist), whole: the picture
// elides it to its width.
QString ChartTitle(const ChartDocument& document);

// A text of the picture, in the rectangle it is drawn in. The rectangles of
// a picture's labels never overlap and each holds its whole text: a value at
// the same place as another one stands beside it (in a crowd with no room
// beside, a few lines away, or not at all); a measure number that would
// cover the one below it is left out; the title, the notice and a caption
// wider than their room are elided.
struct ChartLabel {
    enum class Kind { Title, Notice, Caption, Scale, MeasureNumber, Tempo, MeasureLength };
    Kind kind = Kind::Title;
    int column = -1; // the column of a caption, measure number or value
    QRect rect;
    QString text;
    QFont font;
    QColor colour;
};
// Needs a QGuiApplication (fonts).
std::vector<ChartLabel> ChartLabels(const ChartDocument& document, const ChartPictureOptions& options = {});

// Draws the picture with QPainter; needs a QGuiApplication for its text.
QImage DrawChartPicture(const ChartDocument& document, const ChartPictureOptions& options = {});

} // namespace tarnwell
