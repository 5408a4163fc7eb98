#include "app/ChartPage.h"

#include "app/PathText.h"
#include "render/ChartSound.h"
#include "render/MixInput.h"
#include "render/SongSound.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {
// Each notch of the wheel zooms by this factor.
constexpr double ZoomStep = 1.25;
// A press and release closer than this (pixels) is a click, not a drag.
constexpr int ClickDistance = 4;
const QString PlayText = QStringLiteral("Play");
const QString StopText = QStringLiteral("Stop");
const QString NoDeviceText = QStringLiteral("Play: no sound device");

QString difficultyName(int d)
{
    return QString::fromLatin1(tarnwell::DifficultyNames[static_cast<std::size_t>(d)]);
}
} // namespace

ChartPage::ChartPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(4);

    lblChartInfo_ = new QLabel(this);
    lblChartInfo_->setObjectName(QStringLiteral("lblChartInfo"));
    lblChartInfo_->setText(QStringLiteral("The chart of the files written shows here after a conversion."));
    layout->addWidget(lblChartInfo_);

    auto* playRow = new QHBoxLayout;
    btnPlayChart_ = new QPushButton(PlayText, this);
    btnPlayChart_->setObjectName(QStringLiteral("btnPlayChart"));
    btnPlayChart_->setEnabled(false);
    lblPlayChart_ = new QLabel(this);
    lblPlayChart_->setObjectName(QStringLiteral("lblPlayChart"));
    playRow->addWidget(btnPlayChart_);
    playRow->addWidget(lblPlayChart_, 1);
    layout->addLayout(playRow);
    connect(btnPlayChart_, &QPushButton::clicked, this, &ChartPage::playClicked);

    scrollChart_ = new QScrollArea(this);
    scrollChart_->setObjectName(QStringLiteral("scrollChart"));
    scrollChart_->setWidgetResizable(false);
    scrollChart_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    imgChart_ = new QLabel;
    imgChart_->setObjectName(QStringLiteral("imgChart"));
    scrollChart_->setWidget(imgChart_);
    layout->addWidget(scrollChart_, 1);

    playLine_ = new QWidget(imgChart_);
    playLine_->setObjectName(QStringLiteral("playLine"));
    playLine_->setStyleSheet(QStringLiteral("background-color: rgb(255, 60, 60);"));
    playLine_->hide();

    scrollChart_->viewport()->installEventFilter(this);
    connect(scrollChart_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ChartPage::applyAnchor);
    lineTimer_.setInterval(30);
    connect(&lineTimer_, &QTimer::timeout, this, &ChartPage::movePlayLine);
    connect(&output_, &tarnwell::DXAudioOut::done, this, &ChartPage::outputDone);
}

void ChartPage::showChart(const QString& ojnPath)
{
    stopPlaying();
    plan_.reset();
    renderedFor_.clear();
    ojnPath_ = ojnPath;
    try {
        document_ = tarnwell::LoadChartDocument(tarnwell::app::PathText(ojnPath));
    } catch (const std::exception& error) {
        document_.reset();
        picture_ = QImage();
        imgChart_->clear();
        imgChart_->resize(0, 0);
        imgChart_->setToolTip(QString());
        lblChartInfo_->setText(QString::fromUtf8(error.what()));
        btnPlayChart_->setEnabled(false);
        return;
    }
    anchorRow_ = -1;
    btnPlayChart_->setEnabled(true);
    soundDevicePresent();
    redraw();
}

bool ChartPage::soundDevicePresent()
{
    const bool present = !QMediaDevices::audioOutputs().isEmpty();
    if (!present) {
        btnPlayChart_->setText(NoDeviceText);
        lblPlayChart_->setText(QStringLiteral("There is no sound device to play the chart on."));
    } else if (btnPlayChart_->text() == NoDeviceText) {
        btnPlayChart_->setText(PlayText);
        lblPlayChart_->clear();
    }
    return present;
}

void ChartPage::playClicked()
{
    if (playState_ != PlayState::Idle)
        stopPlaying();
    else
        playFrom(playDifficulty_, 0.0);
}

void ChartPage::playFrom(int difficulty, double seconds)
{
    if (!document_)
        return;
    stopPlaying();
    if (!soundDevicePresent())
        return;
    playDifficulty_ = difficulty;
    playStart_ = std::max(seconds, 0.0);
    btnPlayChart_->setText(StopText);
    const QString key = ojnPath_ + QLatin1Char('\n') + QString::number(difficulty);
    if (plan_ && renderedFor_ == key) {
        startOutput();
        return;
    }
    playState_ = PlayState::Rendering;
    lblPlayChart_->setText(QStringLiteral("Rendering %1...").arg(difficultyName(difficulty)));
    const quint64 request = ++renderRequest_;
    const std::string path = tarnwell::app::PathText(ojnPath_);
    renderedFor_ = key;
    plan_.reset();
    if (renderer_.joinable())
        renderer_.join();
    renderer_ = std::jthread([this, request, path, difficulty] {
        std::shared_ptr<const tarnwell::SongSoundPlan> plan;
        QString problem;
        try {
            tarnwell::WantedDifficulties wanted{};
            wanted[static_cast<std::size_t>(difficulty)] = true;
            const tarnwell::SongSound song = tarnwell::LoadOjnSound(path, wanted);
            const tarnwell::DifficultySound& sound = song.difficulties[static_cast<std::size_t>(difficulty)];
            plan = tarnwell::PlanChartSound(sound.chart, sound.bank).plan;
        } catch (const std::exception& error) {
            problem = QString::fromUtf8(error.what());
        }
        QMetaObject::invokeMethod(
            this, [this, request, plan, problem] { rendered(request, plan, problem); }, Qt::QueuedConnection);
    });
}

void ChartPage::rendered(quint64 request, std::shared_ptr<const tarnwell::SongSoundPlan> plan, QString problem)
{
    if (request != renderRequest_ || playState_ != PlayState::Rendering)
        return; // stopped, or another rendering was asked for since
    if (!plan) {
        renderedFor_.clear();
        stopPlaying();
        lblPlayChart_->setText(problem);
        return;
    }
    plan_ = std::move(plan);
    startOutput();
}

void ChartPage::startOutput()
{
    const auto frame = static_cast<std::int64_t>(std::llround(playStart_ * tarnwell::MixRate));
    output_.setInput(std::make_shared<tarnwell::MixInput>(plan_, frame));
    output_.start();
    playState_ = PlayState::Playing;
    lblPlayChart_->setText(QStringLiteral("Playing %1 (%2)").arg(difficultyName(playDifficulty_), QString::fromUtf8(
                                                                                                  tarnwell::MixGainLine())));
    heard_.start();
    playLine_->setFixedSize(imgChart_->width(), 2);
    playLine_->show();
    playLine_->raise();
    movePlayLine();
    lineTimer_.start();
}

std::optional<double> ChartPage::playingSeconds() const
{
    if (playState_ != PlayState::Playing)
        return std::nullopt;
    return playStart_ + static_cast<double>(heard_.elapsed()) / 1000.0;
}

void ChartPage::movePlayLine()
{
    const std::optional<double> seconds = playingSeconds();
    if (!seconds || !document_)
        return;
    const int y = layout().y(*seconds);
    playLine_->move(0, y);
    scrollChart_->ensureVisible(imgChart_->width() / 2, y, 0, scrollChart_->viewport()->height() / 3);
}

void ChartPage::stopPlaying()
{
    if (playState_ == PlayState::Playing)
        output_.stop();
    playState_ = PlayState::Idle;
    lineTimer_.stop();
    playLine_->hide();
    if (btnPlayChart_->text() == StopText)
        btnPlayChart_->setText(PlayText);
    if (lblPlayChart_->text().startsWith(QStringLiteral("Playing")) || lblPlayChart_->text().startsWith(QStringLiteral("Rendering")))
        lblPlayChart_->clear();
}

void ChartPage::outputDone()
{
    if (playState_ == PlayState::Playing && output_.status() == tarnwell::DXAudioOut::Status::Idle)
        stopPlaying();
}

int ChartPage::difficultyAt(int x) const
{
    const tarnwell::ChartLayout l = layout();
    const int columns = options_.difficulty ? 1 : 3;
    for (int c = 0; c < columns; ++c)
        if (x >= l.columnRect(c).left() && x <= l.columnRect(c).right())
            return options_.difficulty ? *options_.difficulty : c;
    return -1;
}

tarnwell::ChartLayout ChartPage::layout() const
{
    return document_ ? tarnwell::LayoutChart(*document_, options_) : tarnwell::ChartLayout(0, 3, pixelsPerSecond());
}

void ChartPage::zoomTo(double pixelsPerSecond, int anchorY)
{
    if (!document_)
        return;
    const int row = std::clamp(anchorY, 0, scrollChart_->viewport()->height() - 1);
    // The picture lies at -scroll offset inside the viewport.
    anchorSeconds_ = layout().seconds(row - imgChart_->y());
    anchorRow_ = row;
    options_.pixelsPerSecond = std::clamp(pixelsPerSecond, MinPixelsPerSecond, MaxPixelsPerSecond);
    // A long chart reaches the picture's height limit first: zooming out
    // again starts from what is shown.
    options_.pixelsPerSecond = std::min(options_.pixelsPerSecond, layout().pixelsPerSecond());
    redraw();
}

void ChartPage::redraw()
{
    picture_ = tarnwell::DrawChartPicture(*document_, options_);
    imgChart_->setPixmap(QPixmap::fromImage(picture_));
    imgChart_->resize(picture_.size());
    // A title too long for the picture is elided there: the picture's
    // tooltip gives all of it.
    const QString title = tarnwell::ChartTitle(*document_);
    QString drawn = title;
    for (const tarnwell::ChartLabel& label : tarnwell::ChartLabels(*document_, options_))
        if (label.kind == tarnwell::ChartLabel::Kind::Title)
            drawn = label.text;
    imgChart_->setToolTip(drawn == title ? QString() : title);
    showInfo();
    applyAnchor();
}

void ChartPage::applyAnchor()
{
    if (!document_)
        return;
    QScrollBar* bar = scrollChart_->verticalScrollBar();
    if (anchorRow_ < 0)
        bar->setValue(bar->maximum());
    else
        bar->setValue(layout().y(anchorSeconds_) - anchorRow_);
}

void ChartPage::showInfo()
{
    QString text = QStringLiteral("%1, %2 pixels per second (mouse wheel: zoom)")
                       .arg(ojnPath_, QString::number(layout().pixelsPerSecond(), 'g', 4));
    if (!document_->notice.empty())
        text += QStringLiteral("\n") + QString::fromStdString(document_->notice);
    lblChartInfo_->setText(text);
}

bool ChartPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != scrollChart_->viewport() || !document_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches != 0)
            zoomTo(pixelsPerSecond() * std::pow(ZoomStep, notches), qRound(wheel->position().y()));
        return true;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            dragFrom_ = mouse->position().toPoint();
            pressedAt_ = *dragFrom_;
            dragged_ = false;
        }
        return false;
    }
    case QEvent::MouseMove:
        if (dragFrom_) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QPoint moved = at - *dragFrom_;
            dragFrom_ = at;
            dragged_ = dragged_ || (at - pressedAt_).manhattanLength() >= ClickDistance;
            scrollChart_->horizontalScrollBar()->setValue(scrollChart_->horizontalScrollBar()->value() - moved.x());
            scrollChart_->verticalScrollBar()->setValue(scrollChart_->verticalScrollBar()->value() - moved.y());
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease: {
        const bool click = dragFrom_ && !dragged_;
        dragFrom_.reset();
        if (click) {
            // The viewport's point in the picture's own pixels.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint() - imgChart_->pos();
            const int difficulty = difficultyAt(at.x());
            if (difficulty >= 0 && at.y() >= 0 && at.y() < imgChart_->height())
                playFrom(difficulty, std::max(0.0, layout().seconds(at.y())));
        }
        return false;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
