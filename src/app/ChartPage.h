#pragma once
// The "Chart" page: the picture of the OJN file a conversion has just
// written, scrolled inside the page (the window keeps its size); the mouse
// wheel zooms the time scale, dragging moves the picture.
#include "chartview/ChartPicture.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;

class ChartPage : public QWidget {
    Q_OBJECT
public:
    explicit ChartPage(QWidget* parent = nullptr);

    // Reads the OJN file and the sample file beside it and shows the
    // picture from its start (the bottom); a file that cannot be read leaves
    // the page empty with the reason.
    void showChart(const QString& ojnPath);

    double pixelsPerSecond() const { return options_.pixelsPerSecond; }
    // Redraws at `pixelsPerSecond` (kept within the zoom's range), keeping
    // the time at the viewport's row `anchorY` in its place.
    void zoomTo(double pixelsPerSecond, int anchorY);
    const QImage& picture() const { return picture_; }
    bool hasChart() const { return document_.has_value(); }
    // The layout of the picture shown.
    tarnwell::ChartLayout layout() const;
    QScrollArea* scrollArea() const { return scrollChart_; }

    static constexpr double MinPixelsPerSecond = 10;
    static constexpr double MaxPixelsPerSecond = 640;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void applyAnchor();
    void showInfo();

    QLabel* lblChartInfo_ = nullptr;
    QScrollArea* scrollChart_ = nullptr;
    QLabel* imgChart_ = nullptr;
    QString ojnPath_;
    std::optional<tarnwell::ChartDocument> document_;
    tarnwell::ChartPictureOptions options_;
    QImage picture_;
    // The time that stays at a viewport row while the picture changes size
    // (the bottom row when the row is negative).
    double anchorSeconds_ = 0;
    int anchorRow_ = -1;
    std::optional<QPoint> dragFrom_;
};
