#include "chartview/ChartPicture.h"

#include "formats/OjnNotes.h"

#include <QFont>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>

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

constexpr int ColumnWidth = ChartLayout::MeasureNumberWidth + ChartLaneCount * ChartLayout::LaneWidth
    + ChartLayout::MarksWidth;
constexpr int TextHeight = 12;

QFont pixelFont(int pixels, bool bold = false)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The scale's step: the shortest of these whose ticks stand 40 pixels apart.
double scaleStep(double pixelsPerSecond)
{
    for (const double step : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0})
        if (step * pixelsPerSecond >= 40.0)
            return step;
    return 600.0;
}

QString valueText(double value) { return QString::number(value, 'g', 6); }

void drawColumn(QPainter& painter, const ChartLayout& layout, int column, const ChartTiming& timing,
                const QString& caption)
{
    namespace colours = chartcolours;
    painter.setPen(colours::Text);
    painter.setFont(pixelFont(12, true));
    painter.drawText(layout.captionRect(column), Qt::AlignLeft | Qt::AlignVCenter, caption);

    const QRect lanes = layout.lanesRect(column);
    painter.fillRect(lanes, colours::Lane);
    painter.setPen(colours::LaneSeparator);
    for (int lane = 0; lane <= ChartLaneCount; ++lane) {
        const int x = std::min(lanes.left() + lane * ChartLayout::LaneWidth, lanes.right());
        painter.drawLine(x, lanes.top(), x, lanes.bottom());
    }

    // Measure lines with their numbers.
    painter.setFont(pixelFont(10));
    const QRect numbers = layout.measureNumbersRect(column);
    for (const TimedMeasure& measure : timing.measures) {
        const int y = layout.y(measure.seconds);
        painter.setPen(colours::MeasureLine);
        painter.drawLine(lanes.left() + 1, y, lanes.right() - 1, y);
        painter.setPen(colours::Text);
        painter.drawText(QRect(numbers.left(), y - TextHeight / 2, numbers.width() - 3, TextHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(measure.measure));
    }

    // Measure lengths below their line, tempo changes above theirs, so that
    // both read when they share a place.
    const QRect marks = layout.marksRect(column);
    const auto mark = [&](const TimedValue& value, const QColor& colour, const QString& text, bool above) {
        const int y = layout.y(value.seconds);
        painter.setPen(colour);
        painter.drawLine(lanes.left() + 1, y, lanes.right() - 1, y);
        painter.drawLine(marks.left(), y, marks.left() + 4, y);
        const QRect box(marks.left() + 6, above ? y - TextHeight : y + 1, marks.width() - 6, TextHeight);
        painter.drawText(box, Qt::AlignLeft | (above ? Qt::AlignBottom : Qt::AlignTop), text);
    };
    for (const TimedValue& length : timing.measureLengths)
        mark(length, colours::MeasureLength, QStringLiteral("len %1").arg(valueText(length.value)), false);
    painter.setPen(colours::Tempo);
    painter.drawText(QRect(marks.left() + 6, layout.y(0) - TextHeight, marks.width() - 6, TextHeight),
                     Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("%1 BPM").arg(valueText(timing.startTempo)));
    for (const TimedValue& tempo : timing.tempoChanges)
        mark(tempo, colours::Tempo, QStringLiteral("%1 BPM").arg(valueText(tempo.value)), true);

    // Notes last, over the lines; a silent note in a red frame.
    for (const TimedNote& note : timing.notes) {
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

ChartLayout::ChartLayout(double endSeconds, int columns, double pixelsPerSecond)
    : endSeconds_(std::max(endSeconds, 0.0))
    , pixelsPerSecond_(pixelsPerSecond)
    , chartTop_(HeaderHeight + TopPad)
{
    // One pixel to spare for rounding up.
    const double room = ChartPictureMaxHeight - chartTop_ - BottomPad - 2;
    if (endSeconds_ * pixelsPerSecond_ > room)
        pixelsPerSecond_ = room / endSeconds_;
    columns = std::max(columns, 1);
    size_ = QSize(2 * Margin + ScaleWidth + columns * ColumnWidth + (columns - 1) * ColumnGap,
                  chartTop_ + static_cast<int>(std::ceil(endSeconds_ * pixelsPerSecond_)) + BottomPad + 1);
}

int ChartLayout::y(double seconds) const
{
    return chartTop_ + static_cast<int>(std::lround((endSeconds_ - seconds) * pixelsPerSecond_));
}

double ChartLayout::seconds(int y) const { return endSeconds_ - (y - chartTop_) / pixelsPerSecond_; }

QRect ChartLayout::columnRect(int column) const
{
    const int top = HeaderHeight - TextHeight - 8;
    return QRect(Margin + ScaleWidth + column * (ColumnWidth + ColumnGap), top, ColumnWidth, size_.height() - top);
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

ChartLayout LayoutChart(const ChartDocument& document, const ChartPictureOptions& options)
{
    const std::vector<int> columns = ChartColumns(options);
    double end = 0;
    for (const int d : columns)
        end = std::max(end, document.difficulties[static_cast<std::size_t>(d)].endSeconds);
    return ChartLayout(end, static_cast<int>(columns.size()), options.pixelsPerSecond);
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

QImage DrawChartPicture(const ChartDocument& document, const ChartPictureOptions& options)
{
    const std::vector<int> columns = ChartColumns(options);
    const ChartLayout layout = LayoutChart(document, options);
    QImage image(layout.size(), QImage::Format_RGB32);
    image.fill(chartcolours::Background);
    QPainter painter(&image);

    const int width = layout.size().width() - 2 * ChartLayout::Margin;
    painter.setPen(chartcolours::Text);
    painter.setFont(pixelFont(14, true));
    QString title = QString::fromStdString(document.title);
    if (!document.artist.empty())
        title += QStringLiteral(" - ") + QString::fromStdString(document.artist);
    painter.drawText(QRect(ChartLayout::Margin, ChartLayout::Margin, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     title);
    if (!document.notice.empty()) {
        painter.setPen(chartcolours::MeasureLength);
        painter.setFont(pixelFont(11));
        painter.drawText(QRect(ChartLayout::Margin, ChartLayout::Margin + 18, width, 14),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(document.notice));
    }

    // The scale in seconds, shared by the columns.
    const QRect scale = layout.scaleRect();
    const double step = scaleStep(layout.pixelsPerSecond());
    painter.setFont(pixelFont(10));
    painter.setPen(chartcolours::Scale);
    for (double s = 0; s <= layout.endSeconds() + 1e-9; s += step) {
        const int y = layout.y(s);
        painter.drawLine(scale.right() - 5, y, scale.right(), y);
        painter.drawText(QRect(scale.left(), y - TextHeight / 2, scale.width() - 8, TextHeight),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 s").arg(valueText(s)));
    }

    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto d = static_cast<std::size_t>(columns[c]);
        drawColumn(painter, layout, static_cast<int>(c), document.difficulties[d],
                   ChartCaption(document, columns[c]));
    }
    return image;
}

} // namespace tarnwell
