#include "chartview/ChartPicture.h"

#include "formats/OjnNotes.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tarnwell {

namespace chartcolours {

QColor note(int lane)
{
    static const QColor white(255, 255, 255), blue(70, 160, 255), yellow(255, 210, 0);
    static const std::array<QColor, ChartLaneCount> colours{white, blue, white, yellow, white, blue, white};
    return colours[static_cast<std::size_t>(std::clamp(lane, 0, ChartLaneCount - 1))];
}

QColor longNoteBody(int lane)
{
    const QColor head = note(lane);
    return QColor(head.red() * 3 / 5, head.green() * 3 / 5, head.blue() * 3 / 5);
}

} // namespace chartcolours

namespace {

constexpr int TextHeight = 12;
constexpr int MarkIndent = 6; // from the marks' left edge to a value
constexpr int LabelGap = 4;   // between values side by side
constexpr int MaxMarkShift = 8; // lines a value may move up or down from its place
constexpr int TitleHeight = 18;
constexpr int NoticeHeight = 14;

using Kind = ChartLabel::Kind;

QFont pixelFont(int pixels, bool bold = false)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The width a text needs in the font of `metrics`, overhangs included.
int textWidth(const QFontMetrics& metrics, const QString& text)
{
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width()) + 1;
}

int textWidth(const QFont& font, const QString& text)
{
    return textWidth(QFontMetrics(font), text);
}

// Widths of the texts of one font, each measured once.
class TextWidths {
public:
    explicit TextWidths(const QFont& font) : metrics_(font) {}
    int operator()(const QString& text)
    {
        const auto found = widths_.constFind(text);
        if (found != widths_.constEnd())
            return *found;
        const int width = textWidth(metrics_, text);
        widths_.insert(text, width);
        return width;
    }

private:
    QFontMetrics metrics_;
    QHash<QString, int> widths_;
};

// The scale's step: the shortest of these whose ticks stand 40 pixels apart;
// past 600 s, 600 s times 1, 2 or 5 times a power of ten, so that a picture
// never holds more ticks than its height allows, however long the chart.
double scaleStep(double pixelsPerSecond)
{
    for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0})
        if (step * pixelsPerSecond >= 40.0)
            return step;
    for (double decade = 600.0; std::isfinite(decade); decade *= 10.0)
        for (const double factor : {1.0, 2.0, 5.0})
            if (decade * factor * pixelsPerSecond >= 40.0)
                return decade * factor;
    return std::numeric_limits<double>::max();
}

QString valueText(double value) { return QString::number(value, 'g', 6); }

// A label of `text` whose rectangle is as wide as the text, elided to
// `room` pixels when it is wider.
ChartLabel fittedLabel(Kind kind, int column, QPoint at, int height, const QString& text, const QFont& font,
                       const QColor& colour, int room)
{
    const QString shown = textWidth(font, text) <= room ? text
                                                        : QFontMetrics(font).elidedText(text, Qt::ElideRight, room - 1);
    return ChartLabel{kind, column, QRect(at.x(), at.y(), std::min(textWidth(font, shown), room), height), shown,
                      font, colour};
}

// The tempo and measure-length values of a column: tempo above its line,
// length below it, so that both read when they share a place. A value that
// would cover one placed before it stands beside that one, within
// MaxMarksWidth; where there is no room beside, it moves away from its line
// by whole lines (at most MaxMarkShift), within the lanes' height; a value
// with no free place near its own is left out.
std::vector<ChartLabel> markLabels(const ChartTiming& timing, const ChartLayout& layout, int column,
                                   TextWidths& widthOf)
{
    namespace colours = chartcolours;
    struct Value {
        double seconds;
        double number;
        Kind kind;
        QString text;
    };
    // A kind with far more values than the column has lines of text (a
    // damaged file's: no more than a few fit side by side on a line) offers
    // the first value of each line alone.
    const std::size_t textLines = static_cast<std::size_t>(layout.lanesRect(column).height() / TextHeight + 1);
    std::vector<Value> values;
    const auto offer = [&](const std::vector<Value>& all) {
        const bool thin = all.size() > 2 * textLines + 500;
        std::optional<int> lastLine;
        for (const Value& value : all) {
            const int line = layout.y(value.seconds) / TextHeight;
            if (thin && line == lastLine)
                continue;
            lastLine = line;
            values.push_back(value);
        }
    };
    {
        std::vector<Value> tempos{{0.0, timing.startTempo, Kind::Tempo, {}}};
        for (const TimedValue& tempo : timing.tempoChanges)
            tempos.push_back({tempo.seconds, tempo.value, Kind::Tempo, {}});
        offer(tempos);
    }
    {
        std::vector<Value> lengths;
        for (const TimedValue& length : timing.measureLengths)
            lengths.push_back({length.seconds, length.value, Kind::MeasureLength, {}});
        offer(lengths);
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const Value& a, const Value& b) { return a.seconds < b.seconds; });
    for (Value& value : values)
        value.text = (value.kind == Kind::Tempo ? QStringLiteral("%1 BPM") : QStringLiteral("len %1"))
                         .arg(valueText(value.number));

    const QFont font = pixelFont(10);
    const QRect marks = layout.marksRect(column);
    const int left = marks.left() + MarkIndent;
    const int limit = marks.left() + ChartLayout::MaxMarksWidth; // first column beyond the room
    std::vector<ChartLabel> placed;
    // The placed values by their top row: all are TextHeight high, so only
    // those whose top lies within a line of a rectangle's can cover it.
    std::multimap<int, std::size_t> byTop;
    const auto coveredBy = [&](const QRect& rect) -> const ChartLabel* {
        const auto end = byTop.upper_bound(rect.bottom());
        for (auto it = byTop.lower_bound(rect.top() - TextHeight + 1); it != end; ++it)
            if (placed[it->second].rect.intersects(rect))
                return &placed[it->second];
        return nullptr;
    };
    // `rect` where it is, or beside the labels it would cover; nullopt when
    // that leaves the room.
    const auto besideSpot = [&](QRect rect) -> std::optional<QRect> {
        while (const ChartLabel* covered = coveredBy(rect)) {
            rect.moveLeft(covered->rect.right() + 1 + LabelGap);
            if (rect.right() >= limit)
                return std::nullopt;
        }
        return rect;
    };
    for (const Value& value : values) {
        const bool above = value.kind == Kind::Tempo;
        const int y = layout.y(value.seconds);
        const QRect wanted(left, above ? y - TextHeight : y + 1, widthOf(value.text), TextHeight);
        std::optional<QRect> spot = besideSpot(wanted);
        // No room beside: the nearest free line in the value's own direction
        // (later values above earlier ones, as time runs), else the other way.
        const int away = above ? -TextHeight : TextHeight;
        for (const int direction : {away, -away}) {
            for (int step = 1; !spot && step <= MaxMarkShift; ++step) {
                const QRect moved = wanted.translated(0, step * direction);
                if (moved.top() < marks.top() || moved.bottom() > marks.bottom())
                    break;
                spot = besideSpot(moved);
            }
        }
        if (!spot)
            continue;
        byTop.emplace(spot->top(), placed.size());
        placed.push_back(ChartLabel{value.kind, column, *spot, value.text, font,
                                    value.kind == Kind::Tempo ? colours::Tempo : colours::MeasureLength});
    }
    return placed;
}

// The measure numbers of a column, right-aligned left of the lanes; one that
// would cover the number below it is left out.
void measureNumberLabels(std::vector<ChartLabel>& labels, const ChartTiming& timing, const ChartLayout& layout,
                         int column)
{
    const QFont font = pixelFont(10);
    const QRect numbers = layout.measureNumbersRect(column);
    std::optional<QRect> last;
    for (const TimedMeasure& measure : timing.measures) {
        const int y = layout.y(measure.seconds);
        // The numbers end at one column: one whose rows meet the last one's
        // covers it, however wide.
        if (last && y - TextHeight / 2 <= last->bottom() && y - TextHeight / 2 + TextHeight - 1 >= last->top())
            continue;
        const QString text = QString::number(measure.measure);
        const int width = textWidth(font, text);
        const QRect rect(numbers.right() - 3 - width + 1, y - TextHeight / 2, width, TextHeight);
        if (last && last->intersects(rect))
            continue;
        labels.push_back(ChartLabel{Kind::MeasureNumber, column, rect, text, font, chartcolours::Text});
        last = rect;
    }
}

int columnWidthFor(int marksWidth)
{
    return ChartLayout::MeasureNumberWidth + ChartLaneCount * ChartLayout::LaneWidth + marksWidth;
}

void drawColumn(QPainter& painter, const ChartLayout& layout, int column, const ChartTiming& timing)
{
    namespace colours = chartcolours;
    const QRect lanes = layout.lanesRect(column);
    painter.fillRect(lanes, colours::Lane);
    painter.setPen(colours::LaneSeparator);
    for (int lane = 0; lane <= ChartLaneCount; ++lane) {
        const int x = std::min(lanes.left() + lane * ChartLayout::LaneWidth, lanes.right());
        painter.drawLine(x, lanes.top(), x, lanes.bottom());
    }

    // Measure lines; their numbers are labels.
    painter.setPen(colours::MeasureLine);
    for (const TimedMeasure& measure : timing.measures) {
        const int y = layout.y(measure.seconds);
        painter.drawLine(lanes.left() + 1, y, lanes.right() - 1, y);
    }

    // The lines of measure lengths and tempo changes, with a tick at their
    // values; a row that has its line already takes no second one.
    const QRect marks = layout.marksRect(column);
    const auto markLines = [&](const std::vector<TimedValue>& values, const QColor& colour) {
        painter.setPen(colour);
        std::optional<int> last;
        for (const TimedValue& value : values) {
            const int y = layout.y(value.seconds);
            if (y == last)
                continue;
            painter.drawLine(lanes.left() + 1, y, lanes.right() - 1, y);
            painter.drawLine(marks.left(), y, marks.left() + 4, y);
            last = y;
        }
    };
    markLines(timing.measureLengths, colours::MeasureLength);
    markLines(timing.tempoChanges, colours::Tempo);

    // Notes last, over the lines; a silent note in a red frame. A normal
    // note with no frame that starts at the row where the last note drawn in
    // its lane starts covers that note's bar (or a long note's tail) with
    // the same pixels: it is not drawn again. (Notes of other lanes never
    // meet a lane's bars.)
    std::array<std::optional<int>, ChartLaneCount> lastStart;
    for (const TimedNote& note : timing.notes) {
        std::optional<int>& laneStart = lastStart[static_cast<std::size_t>(std::clamp(note.lane, 0, ChartLaneCount - 1))];
        const int start = layout.y(note.start);
        if (!note.longNote && !note.sampleMissing && start == laneStart)
            continue;
        laneStart = start;
        const QRect bar = layout.noteRect(column, note);
        if (note.sampleMissing)
            painter.fillRect(bar.adjusted(-2, -2, 2, 2), colours::MissingSample);
        const QColor colour = colours::note(note.lane);
        if (!note.longNote) {
            painter.fillRect(bar, colour);
            continue;
        }
        painter.fillRect(bar, colours::longNoteBody(note.lane));
        painter.fillRect(QRect(bar.left(), bar.top(), bar.width(), ChartLayout::NoteHeight), colour);
        painter.fillRect(QRect(bar.left(), bar.bottom() - ChartLayout::NoteHeight + 1, bar.width(),
                               ChartLayout::NoteHeight), colour);
    }
}

} // namespace

ChartLayout::ChartLayout(double endSeconds, int columns, double pixelsPerSecond, int marksWidth)
    : endSeconds_(std::max(endSeconds, 0.0))
    , pixelsPerSecond_(pixelsPerSecond)
    , marksWidth_(std::clamp(marksWidth, MarksWidth, MaxMarksWidth))
    , chartTop_(HeaderHeight + TopPad)
{
    // One pixel to spare for rounding up.
    const double room = ChartPictureMaxHeight - chartTop_ - BottomPad - 2;
    if (endSeconds_ * pixelsPerSecond_ > room)
        pixelsPerSecond_ = room / endSeconds_;
    columns = std::max(columns, 1);
    size_ = QSize(2 * Margin + ScaleWidth + columns * columnWidth() + (columns - 1) * ColumnGap,
                  chartTop_ + static_cast<int>(std::ceil(endSeconds_ * pixelsPerSecond_)) + BottomPad + 1);
}

int ChartLayout::y(double seconds) const
{
    return chartTop_ + static_cast<int>(std::lround((endSeconds_ - seconds) * pixelsPerSecond_));
}

double ChartLayout::seconds(int y) const { return endSeconds_ - (y - chartTop_) / pixelsPerSecond_; }

int ChartLayout::columnWidth() const { return columnWidthFor(marksWidth_); }

QRect ChartLayout::columnRect(int column) const
{
    const int top = HeaderHeight - TextHeight - 8;
    return QRect(Margin + ScaleWidth + column * (columnWidth() + ColumnGap), top, columnWidth(), size_.height() - top);
}

QRect ChartLayout::captionRect(int column) const
{
    const QRect c = columnRect(column);
    return QRect(c.left() + MeasureNumberWidth, c.top(), c.width() - MeasureNumberWidth, TextHeight + 6);
}

QRect ChartLayout::lanesRect(int column) const
{
    const int top = y(endSeconds_) - TopPad + 4;
    const int bottom = y(0) + BottomPad - 6;
    return QRect(columnRect(column).left() + MeasureNumberWidth, top, ChartLaneCount * LaneWidth + 1,
                 bottom - top + 1);
}

QRect ChartLayout::laneRect(int column, int lane) const
{
    const QRect lanes = lanesRect(column);
    return QRect(lanes.left() + lane * LaneWidth, lanes.top(), LaneWidth, lanes.height());
}

QRect ChartLayout::measureNumbersRect(int column) const
{
    const QRect lanes = lanesRect(column);
    return QRect(lanes.left() - MeasureNumberWidth, lanes.top(), MeasureNumberWidth, lanes.height());
}

QRect ChartLayout::marksRect(int column) const
{
    const QRect lanes = lanesRect(column);
    return QRect(lanes.right() + 1, lanes.top(), columnRect(column).right() - lanes.right(), lanes.height());
}

QRect ChartLayout::scaleRect() const
{
    const QRect lanes = lanesRect(0);
    return QRect(Margin, lanes.top(), ScaleWidth, lanes.height());
}

QRect ChartLayout::noteRect(int column, const TimedNote& note) const
{
    const QRect lane = laneRect(column, note.lane);
    const int top = y(note.end) - NoteHeight / 2;
    const int bottom = y(note.start) - NoteHeight / 2 + NoteHeight - 1;
    return QRect(lane.left() + NoteInset, top, LaneWidth - 2 * NoteInset + 1, bottom - top + 1);
}

std::vector<int> ChartColumns(const ChartPictureOptions& options)
{
    if (options.difficulty)
        return {std::clamp(*options.difficulty, 0, 2)};
    return {0, 1, 2};
}

namespace {

// The layout of a picture and, when `marks` is given, each column's
// tempo and measure-length values placed in it.
ChartLayout layoutWithMarks(const ChartDocument& document, const ChartPictureOptions& options,
                            std::vector<std::vector<ChartLabel>>* marks)
{
    const std::vector<int> columns = ChartColumns(options);
    double end = 0;
    for (const int d : columns)
        end = std::max(end, document.difficulties[static_cast<std::size_t>(d)].endSeconds);
    const int count = static_cast<int>(columns.size());
    const ChartLayout narrow(end, count, options.pixelsPerSecond);
    // The values' places do not depend on the width: it grows to hold the
    // widest row of values of any column, and the values move with their
    // column's room.
    int marksWidth = ChartLayout::MarksWidth;
    std::vector<std::vector<ChartLabel>> placed;
    TextWidths widths(pixelFont(10));
    for (int c = 0; c < count; ++c) {
        const int left = narrow.marksRect(c).left();
        placed.push_back(markLabels(document.difficulties[static_cast<std::size_t>(columns[static_cast<std::size_t>(c)])],
                                    narrow, c, widths));
        for (const ChartLabel& label : placed.back())
            marksWidth = std::max(marksWidth, label.rect.right() + 1 - left + 2);
    }
    const ChartLayout layout = marksWidth == ChartLayout::MarksWidth
                                   ? narrow
                                   : ChartLayout(end, count, options.pixelsPerSecond, marksWidth);
    if (marks) {
        for (int c = 0; c < count; ++c) {
            const int shift = layout.marksRect(c).left() - narrow.marksRect(c).left();
            for (ChartLabel& label : placed[static_cast<std::size_t>(c)])
                label.rect.translate(shift, 0);
        }
        *marks = std::move(placed);
    }
    return layout;
}

std::vector<ChartLabel> labelsOf(const ChartDocument& document, const ChartPictureOptions& options,
                                 const ChartLayout& layout, std::vector<std::vector<ChartLabel>> marks);

} // namespace

ChartLayout LayoutChart(const ChartDocument& document, const ChartPictureOptions& options)
{
    return layoutWithMarks(document, options, nullptr);
}

int ChartNoteCount(const ChartTiming& timing)
{
    int count = 0;
    for (const TimedNote& note : timing.notes)
        count += note.longNote ? 2 : 1;
    return count;
}

QString ChartCaption(const ChartDocument& document, int difficulty)
{
    const auto d = static_cast<std::size_t>(difficulty);
    const int count = ChartNoteCount(document.difficulties[d]);
    return QStringLiteral("%1: level %2, %3 %4")
        .arg(QLatin1String(DifficultyNames[d]))
        .arg(document.levels[d])
        .arg(count)
        .arg(count == 1 ? QStringLiteral("note") : QStringLiteral("notes"));
}

QString ChartTitle(const ChartDocument& document)
{
    QString title = QString::fromStdString(document.title);
    if (!document.artist.empty())
        title += QStringLiteral(" - ") + QString::fromStdString(document.artist);
    return title;
}

std::vector<ChartLabel> ChartLabels(const ChartDocument& document, const ChartPictureOptions& options)
{
    std::vector<std::vector<ChartLabel>> marks;
    const ChartLayout layout = layoutWithMarks(document, options, &marks);
    return labelsOf(document, options, layout, std::move(marks));
}

namespace {

std::vector<ChartLabel> labelsOf(const ChartDocument& document, const ChartPictureOptions& options,
                                 const ChartLayout& layout, std::vector<std::vector<ChartLabel>> marks)
{
    namespace colours = chartcolours;
    const std::vector<int> columns = ChartColumns(options);
    std::vector<ChartLabel> labels;

    const int width = layout.size().width() - 2 * ChartLayout::Margin;
    const QPoint topLeft(ChartLayout::Margin, ChartLayout::Margin);
    labels.push_back(fittedLabel(Kind::Title, -1, topLeft, TitleHeight, ChartTitle(document), pixelFont(14, true),
                                 colours::Text, width));
    if (!document.notice.empty())
        labels.push_back(fittedLabel(Kind::Notice, -1, topLeft + QPoint(0, TitleHeight), NoticeHeight,
                                     QString::fromStdString(document.notice), pixelFont(11), colours::MeasureLength,
                                     width));

    // The scale in seconds, shared by the columns, right-aligned at its ticks.
    const QRect scale = layout.scaleRect();
    const double step = scaleStep(layout.pixelsPerSecond());
    const QFont small = pixelFont(10);
    for (double s = 0; s <= layout.endSeconds() + 1e-9; s += step) {
        const QString text = QStringLiteral("%1 s").arg(valueText(s));
        const int textRight = scale.right() - 8;
        const int w = textWidth(small, text);
        labels.push_back(ChartLabel{Kind::Scale, -1,
                                    QRect(textRight - w + 1, layout.y(s) - TextHeight / 2, w, TextHeight), text, small,
                                    colours::Scale});
    }

    for (std::size_t c = 0; c < columns.size(); ++c) {
        const int column = static_cast<int>(c);
        const ChartTiming& timing = document.difficulties[static_cast<std::size_t>(columns[c])];
        const QRect caption = layout.captionRect(column);
        labels.push_back(fittedLabel(Kind::Caption, column, caption.topLeft(), caption.height(),
                                     ChartCaption(document, columns[c]), pixelFont(12, true), colours::Text,
                                     caption.width()));
        measureNumberLabels(labels, timing, layout, column);
        for (ChartLabel& label : marks[c])
            labels.push_back(std::move(label));
    }
    return labels;
}

// A blank picture of `size`. A tall one is 100 MB of fresh memory, and
// touching it page by page (4 KB) costs more processor time than drawing
// and encoding it on a virtual machine: on Linux its memory comes in huge
// pages (2 MB) where the system hands them out.
QImage blankPicture(QSize size)
{
#if defined(__linux__)
    constexpr std::size_t HugePage = std::size_t{2} << 20;
    const auto bytesPerLine = static_cast<std::size_t>(size.width()) * 4;
    const std::size_t bytes = bytesPerLine * static_cast<std::size_t>(std::max(size.height(), 0));
    if (bytes >= HugePage) {
        const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
        if (void* memory = std::aligned_alloc(HugePage, rounded)) {
            ::madvise(memory, rounded, MADV_HUGEPAGE); // a request: without it the pages are small
            QImage image(static_cast<uchar*>(memory), size.width(), size.height(),
                         static_cast<qsizetype>(bytesPerLine), QImage::Format_RGB32,
                         [](void* data) { std::free(data); }, memory);
            image.fill(chartcolours::Background);
            return image;
        }
    }
#endif
    QImage image(size, QImage::Format_RGB32);
    image.fill(chartcolours::Background);
    return image;
}

} // namespace

QImage DrawChartPicture(const ChartDocument& document, const ChartPictureOptions& options)
{
    const std::vector<int> columns = ChartColumns(options);
    std::vector<std::vector<ChartLabel>> marks;
    const ChartLayout layout = layoutWithMarks(document, options, &marks);
    QImage image = blankPicture(layout.size());
    QPainter painter(&image);

    // The scale's ticks.
    const QRect scale = layout.scaleRect();
    const double step = scaleStep(layout.pixelsPerSecond());
    painter.setPen(chartcolours::Scale);
    for (double s = 0; s <= layout.endSeconds() + 1e-9; s += step) {
        const int y = layout.y(s);
        painter.drawLine(scale.right() - 5, y, scale.right(), y);
    }

    for (std::size_t c = 0; c < columns.size(); ++c)
        drawColumn(painter, layout, static_cast<int>(c), document.difficulties[static_cast<std::size_t>(columns[c])]);

    // The texts last, each in its own rectangle.
    for (const ChartLabel& label : labelsOf(document, options, layout, std::move(marks))) {
        painter.setFont(label.font);
        painter.setPen(label.colour);
        painter.drawText(label.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, label.text);
    }
    return image;
}

} // namespace tarnwell
