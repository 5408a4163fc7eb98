#include "app/PreviewPlayer.h"

#include "app/TarnwellApplication.h"
#include "bms/CalculationsUnit.h"
#include "convert/SampleSource.h"

#include <QComboBox>
#include <QEvent>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

#include <algorithm>
#include <exception>

using tarnwell::DXAudioOut;

namespace {
constexpr int VolumeFull = 5000;
}

PreviewPlayer::PreviewPlayer(const tarnwell::SampleRegistry& registry, QWidget* parent)
    : QTabWidget(parent)
    , registry_(registry)
{
    setObjectName(QStringLiteral("TabsPreview"));
    setFocusPolicy(Qt::NoFocus);
    tabBar()->setFocusPolicy(Qt::NoFocus);
    addTab(new QWidget, QStringLiteral("Preview"));

    // The controls sit on the tab control itself, placed in its own
    // coordinates (the tab row included), above the page.
    txtPreviewSample_ = new QComboBox(this);
    txtPreviewSample_->setObjectName(QStringLiteral("txtPreviewSample"));
    txtPreviewSample_->setGeometry(15, 30, 41, 21);
    txtPreviewSample_->setEditable(true);
    txtPreviewSample_->setInsertPolicy(QComboBox::NoInsert);
    txtPreviewSample_->setMaxVisibleItems(10);
    QStringList slotNumbers;
    for (int slot = 1; slot <= tarnwell::SampleRegistry::SlotCount; ++slot)
        slotNumbers << QString::number(slot);
    txtPreviewSample_->addItems(slotNumbers);
    txtPreviewSample_->lineEdit()->setMaxLength(3);
    // Typing opens the list of matching slots, and the typing goes on in the box.
    txtPreviewSample_->completer()->setCompletionMode(QCompleter::PopupCompletion);
    txtPreviewSample_->completer()->setMaxVisibleItems(10);
    txtPreviewSample_->setEditText(QStringLiteral("0"));

    lblVolume_ = new QLabel(QStringLiteral("volume:"), this);
    lblVolume_->setObjectName(QStringLiteral("lblVolume"));
    lblVolume_->move(62, 33);

    volumeTrack_ = new QSlider(Qt::Horizontal, this);
    volumeTrack_->setObjectName(QStringLiteral("volumeTrack"));
    placeVolume();
    volumeTrack_->setRange(0, VolumeFull);
    volumeTrack_->setValue(VolumeFull);
    volumeTrack_->setSingleStep(50);
    volumeTrack_->setPageStep(500);
    volumeTrack_->setTickPosition(QSlider::NoTicks);

    sampleTrack_ = new QScrollBar(Qt::Horizontal, this);
    sampleTrack_->setObjectName(QStringLiteral("sampleTrack"));
    sampleTrack_->setGeometry(15, 60, 136, 26);
    sampleTrack_->setRange(0, 100);
    sampleTrack_->setValue(0);
    sampleTrack_->setSingleStep(10);
    sampleTrack_->setPageStep(20);
    sampleTrack_->setFocusPolicy(Qt::NoFocus);
    sampleTrack_->setEnabled(false);

    // Shown in the track's place when Play finds no sound output device.
    lblNoDevice_ = new QLabel(QString::fromLatin1(NoDeviceText), this);
    lblNoDevice_->setObjectName(QStringLiteral("lblNoDevice"));
    lblNoDevice_->setGeometry(sampleTrack_->geometry());
    lblNoDevice_->setAlignment(Qt::AlignCenter);
    lblNoDevice_->setWordWrap(true);
    lblNoDevice_->hide();

    btnPlaySample_ = new QPushButton(QStringLiteral("Play"), this);
    btnPlaySample_->setObjectName(QStringLiteral("btnPlaySample"));
    btnPlaySample_->setGeometry(13, 90, 70, 26);
    btnPlaySample_->setDefault(true);
    btnPlaySample_->setEnabled(false);

    btnStopSample_ = new QPushButton(QStringLiteral("Stop"), this);
    btnStopSample_->setObjectName(QStringLiteral("btnStopSample"));
    btnStopSample_->setGeometry(83, 90, 70, 26);
    btnStopSample_->setEnabled(false);

    connect(txtPreviewSample_, &QComboBox::editTextChanged, this, &PreviewPlayer::txtPreviewSampleChange);
    connect(btnPlaySample_, &QPushButton::clicked, this, &PreviewPlayer::btnPlaySampleClick);
    connect(btnStopSample_, &QPushButton::clicked, this, &PreviewPlayer::btnStopSampleClick);
    connect(&output_, &DXAudioOut::done, this, &PreviewPlayer::DXAudioOutDone);
    connect(&output_, &DXAudioOut::progressChanged, this, &PreviewPlayer::DXAudioOutProgress);
    connect(&output_, &DXAudioOut::inputOpened, this, &PreviewPlayer::DXAudioOutInputOpened);
    connect(sampleTrack_, &QAbstractSlider::actionTriggered, this,
            [this](int action) { sampleTrackScroll(action, sampleTrack_->sliderPosition()); });
    connect(sampleTrack_, &QAbstractSlider::sliderReleased, this,
            [this] { sampleTrackScroll(QAbstractSlider::SliderNoAction, sampleTrack_->sliderPosition()); });
    connect(volumeTrack_, &QSlider::valueChanged, this, &PreviewPlayer::volumeTrackChange);
}

void PreviewPlayer::placeVolume()
{
    // The slider starts right of its whole label, whatever width the font
    // gives it, and ends where the controls end.
    lblVolume_->adjustSize();
    const int left = std::max(100, lblVolume_->geometry().right() + 4);
    volumeTrack_->setGeometry(left, 34, std::max(30, 158 - left), 16);
}

void PreviewPlayer::changeEvent(QEvent* event)
{
    QTabWidget::changeEvent(event);
    // The window's font reaches the player once it is placed in the window.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeVolume();
}

PreviewPlayer::~PreviewPlayer()
{
    shutdown();
}

void PreviewPlayer::shutdown()
{
    output_.stopAndWait();
}

std::shared_ptr<tarnwell::AudioInput> PreviewPlayer::decoderFor(const std::string& type)
{
    if (type == "MP3")
        return std::make_shared<tarnwell::MP3In>();
    if (type == "OGG")
        return std::make_shared<tarnwell::VorbisIn>();
    if (type == "WAV")
        return std::make_shared<tarnwell::WaveIn>();
    if (type == "WMA")
        return std::make_shared<tarnwell::WMIn>();
    return nullptr;
}

void PreviewPlayer::setPlayStopEnabled(bool enabled)
{
    btnPlaySample_->setEnabled(enabled);
    btnStopSample_->setEnabled(enabled);
}

void PreviewPlayer::noUsableSlot()
{
    if (output_.status() != DXAudioOut::Status::Idle)
        output_.stop();
    setPlayStopEnabled(false);
    sampleTrack_->setValue(0);
    sampleTrack_->setEnabled(false);
}

void PreviewPlayer::txtPreviewSampleChange()
{
    tarnwell::app::guarded([this] {
        const std::string text = txtPreviewSample_->currentText().toStdString();
        if (text.empty()) {
            noUsableSlot();
            return;
        }
        // A text that is no integer stops here with the conversion's error box.
        const std::int32_t value = tarnwell::StrToInt(text);
        const tarnwell::TSample* entry = value > 0 ? registry_.find(text) : nullptr;
        if (!entry) {
            noUsableSlot();
            return;
        }
        setPlayStopEnabled(true);
        // The file that a conversion would use, and its type; the entry as
        // registered when nothing is found (its decoder then reports it invalid).
        const auto located = tarnwell::LocateSample(*entry, findByOtherExtensions_);
        std::shared_ptr<tarnwell::AudioInput> decoder = decoderFor(located ? located->used.type : entry->type);
        if (!decoder) {
            // No decoder for this type: nothing to play, and a playback under
            // way is not left running without its Stop button.
            if (output_.status() != DXAudioOut::Status::Idle)
                output_.stop();
            setPlayStopEnabled(false);
            return;
        }
        const std::filesystem::path file = located ? located->file : std::filesystem::path(entry->path);
        decoder->setFileName(file);
        // A playback under way switches to the new decoder; whether its file
        // opens is found on the playback thread and answered by
        // DXAudioOutInputOpened. A file that is not there is known at once.
        const bool active = output_.status() != DXAudioOut::Status::Idle;
        output_.setInput(std::move(decoder));
        if (active)
            btnPlaySample_->setText(QStringLiteral("Pause"));
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            setPlayStopEnabled(false);
    });
}

void PreviewPlayer::setFindByOtherExtensions(bool on)
{
    if (on == findByOtherExtensions_)
        return;
    findByOtherExtensions_ = on;
    // A text that is no number already showed its error box when it was typed.
    try {
        tarnwell::StrToInt(txtPreviewSample_->currentText().toStdString());
    } catch (const std::exception&) {
        return;
    }
    txtPreviewSampleChange();
}

void PreviewPlayer::slotChanged(int slot)
{
    if (txtPreviewSample_->currentText() == QString::number(slot))
        txtPreviewSampleChange();
}

void PreviewPlayer::showSlot(int slot)
{
    txtPreviewSample_->setEditText(QString::number(slot));
}

void PreviewPlayer::previewSlot(int slot)
{
    const QString text = QString::number(slot);
    if (txtPreviewSample_->currentText() != text)
        showSlot(slot); // a playback under way switches to it
    else if (output_.status() != DXAudioOut::Status::Idle)
        txtPreviewSampleChange(); // the same slot again: from its beginning
    if (btnPlaySample_->isEnabled() && output_.status() == DXAudioOut::Status::Idle)
        btnPlaySampleClick();
}

void PreviewPlayer::btnPlaySampleClick()
{
    switch (output_.status()) {
    case DXAudioOut::Status::Idle: {
        // Without a device a playback could not start: say so instead.
        const bool noDevice = QMediaDevices::audioOutputs().isEmpty();
        lblNoDevice_->setVisible(noDevice);
        sampleTrack_->setVisible(!noDevice);
        if (noDevice)
            break;
        output_.start();
        btnPlaySample_->setText(QStringLiteral("Pause"));
        sampleTrack_->setEnabled(true);
        break;
    }
    case DXAudioOut::Status::Playing:
        output_.pause();
        btnPlaySample_->setText(QStringLiteral("Play"));
        break;
    case DXAudioOut::Status::Paused:
        output_.resume();
        btnPlaySample_->setText(QStringLiteral("Pause"));
        break;
    }
}

void PreviewPlayer::btnStopSampleClick()
{
    output_.stop();
}

void PreviewPlayer::DXAudioOutDone()
{
    btnPlaySample_->setText(QStringLiteral("Play"));
    sampleTrack_->setEnabled(false);
}

void PreviewPlayer::DXAudioOutProgress(int percent)
{
    sampleTrack_->setValue(std::clamp(percent, sampleTrack_->minimum(), sampleTrack_->maximum()));
}

void PreviewPlayer::DXAudioOutInputOpened(bool valid)
{
    if (!valid)
        setPlayStopEnabled(false);
}

void PreviewPlayer::sampleTrackScroll(int, int scrollPos)
{
    output_.jumpTo(scrollPos);
}

void PreviewPlayer::volumeTrackChange()
{
    output_.setVolume(volumeTrack_->value() - VolumeFull);
}
