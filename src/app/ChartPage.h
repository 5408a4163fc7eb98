#pragma once
// The "Chart" page: the picture of the OJN file a conversion has just
// written, scrolled inside the page (the window keeps its size); the mouse
// wheel zooms the time scale, dragging moves the picture. Play renders a
// difficulty of the file with its samples on a worker thread and plays it
// through the sound output, a line moving over the picture with the time
// heard; a click on the picture plays its difficulty from the time clicked.
#include "audio/qt/DXAudioOut.h"
#include "chartview/ChartPicture.h"
#include "render/SongMix.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QPushButton;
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

    // Plays difficulty `difficulty` (0 EX, 1 NX, 2 HX) from `seconds` on,
    // rendering it first unless it was rendered already.
    void playFrom(int difficulty, double seconds);
    void stopPlaying();
    enum class PlayState { Idle, Rendering, Playing };
    PlayState playState() const { return playState_; }
    // The time being heard; nullopt unless playing.
    std::optional<double> playingSeconds() const;
    // The difficulty that Play plays: the one clicked last (HX at first).
    int playDifficulty() const { return playDifficulty_; }
    const tarnwell::DXAudioOut& output() const { return output_; }

    static constexpr double MinPixelsPerSecond = 10;
    static constexpr double MaxPixelsPerSecond = 640;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    void applyAnchor();
    void showInfo();
    void playClicked();
    void rendered(quint64 request, std::shared_ptr<const tarnwell::SongSoundPlan> plan, QString problem);
    void startOutput();
    void movePlayLine();
    void outputDone();
    bool soundDevicePresent();
    // The difficulty drawn in the column at picture column `x`; -1 outside.
    int difficultyAt(int x) const;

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
    QPoint pressedAt_;
    bool dragged_ = false;

    QPushButton* btnPlayChart_ = nullptr;
    QLabel* lblPlayChart_ = nullptr;
    QWidget* playLine_ = nullptr;
    tarnwell::DXAudioOut output_;
    QTimer lineTimer_;
    QElapsedTimer heard_;
    PlayState playState_ = PlayState::Idle;
    int playDifficulty_ = 2;
    double playStart_ = 0; // seconds
    // The rendering of `renderedFor_` (file and difficulty), kept for the next play.
    std::shared_ptr<const tarnwell::SongSoundPlan> plan_;
    QString renderedFor_;
    quint64 renderRequest_ = 0;
    // Declared last: joined before the rest goes.
    std::jthread renderer_;
};
