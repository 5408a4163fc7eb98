#pragma once
// The sample preview player: the tab control `TabsPreview` with its single tab
// "Preview" on the Samples page. It plays the file of a registered slot (MP3,
// Ogg Vorbis, WAV or WMA) and never changes the registry.
#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"
#include "audio/qt/DXAudioOut.h"
#include "formats/SampleRegistry.h"

#include <QTabWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QSlider;

class PreviewPlayer : public QTabWidget {
    Q_OBJECT
public:
    explicit PreviewPlayer(const tarnwell::SampleRegistry& registry, QWidget* parent = nullptr);
    ~PreviewPlayer() override;

    // Stops the output and waits for its playback thread; no signal of the
    // playback follows. The window calls this when it closes.
    void shutdown();

    tarnwell::DXAudioOut& output() { return output_; }

    // With the lookup by other extensions on, a slot whose registered file is
    // missing plays the file found in its place, decoded by that file's type.
    // The slot shown is chosen again, as if its number had been typed anew.
    void setFindByOtherExtensions(bool on);

public slots:
    void txtPreviewSampleChange();
    void btnPlaySampleClick();
    void btnStopSampleClick();
    void DXAudioOutDone();
    void DXAudioOutProgress(int percent);
    // `scrollCode` is the QAbstractSlider action; `scrollPos` the position,
    // 0 to 100, that the bar moves to.
    void sampleTrackScroll(int scrollCode, int scrollPos);
    void volumeTrackChange();

private:
    tarnwell::AudioInput* decoderFor(const std::string& type);
    void noUsableSlot();
    void setPlayStopEnabled(bool enabled);

    const tarnwell::SampleRegistry& registry_;
    bool findByOtherExtensions_ = false;

    tarnwell::VorbisIn vorbisIn_;
    tarnwell::WaveIn waveIn_;
    tarnwell::MP3In mp3In_;
    tarnwell::WMIn wmIn_;
    // Declared after the decoders: it is destroyed, and stopped, first.
    tarnwell::DXAudioOut output_;

    QComboBox* txtPreviewSample_ = nullptr;
    QLabel* lblVolume_ = nullptr;
    QSlider* volumeTrack_ = nullptr;
    QScrollBar* sampleTrack_ = nullptr;
    QPushButton* btnPlaySample_ = nullptr;
    QPushButton* btnStopSample_ = nullptr;
};
