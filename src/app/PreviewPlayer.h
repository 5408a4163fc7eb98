#pragma once
// The sample preview player: the tab control `TabsPreview` with its single tab
// "Preview" on the Samples page. It plays the file of a registered slot (MP3,
// Ogg Vorbis, WAV or WMA) and never changes the registry.
#include "audio/FFmpegIn.h"
#include "audio/VorbisIn.h"
#include "audio/qt/DXAudioOut.h"
#include "formats/SampleRegistry.h"

#include <QTabWidget>

#include <memory>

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

    // The registry's change notification: when `slot` is the slot shown, it
    // is chosen again (a sample imported into it can be played at once).
    void slotChanged(int slot);
    // Chooses slot `slot` as if its number had been typed.
    void showSlot(int slot);
    // Chooses slot `slot` and plays it from its beginning (when it can be played).
    void previewSlot(int slot);

    // What Play shows when there is no sound output device.
    static constexpr const char* NoDeviceText = "No sound output device.";

public slots:
    void txtPreviewSampleChange();
    void btnPlaySampleClick();
    void btnStopSampleClick();
    void DXAudioOutDone();
    void DXAudioOutProgress(int percent);
    void DXAudioOutInputOpened(bool valid);
    // `scrollCode` is the QAbstractSlider action; `scrollPos` the position,
    // 0 to 100, that the bar moves to.
    void sampleTrackScroll(int scrollCode, int scrollPos);
    void volumeTrackChange();

protected:
    void changeEvent(QEvent* event) override;

private:
    void placeVolume();
    // A new decoder of the type's class, or null for a type without one.
    static std::shared_ptr<tarnwell::AudioInput> decoderFor(const std::string& type);
    void noUsableSlot();
    void setPlayStopEnabled(bool enabled);

    const tarnwell::SampleRegistry& registry_;
    bool findByOtherExtensions_ = false;

    // Each slot chosen gets a decoder of its own, which the output's playback
    // thread opens and plays: the window never opens or decodes a file.
    tarnwell::DXAudioOut output_;

    QComboBox* txtPreviewSample_ = nullptr;
    QLabel* lblVolume_ = nullptr;
    QLabel* lblNoDevice_ = nullptr;
    QSlider* volumeTrack_ = nullptr;
    QScrollBar* sampleTrack_ = nullptr;
    QPushButton* btnPlaySample_ = nullptr;
    QPushButton* btnStopSample_ = nullptr;
};
