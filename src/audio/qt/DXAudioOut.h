#pragma once
// The preview player's sound output: plays an AudioInput on the first output
// device through QAudioSink. The input, the decoding and the sink belong to a
// playback thread of their own: opening, starting, switching and seeking are
// commands queued to it, so the calls below are made on the window thread and
// return at once, never waiting on a file or a decode (stopAndWait waits only
// for that thread, which never waits for the window). Progress, completion and
// the outcome of opening an input arrive as queued signals in the order in
// which the playback thread raised them.
#include "audio/AudioInput.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarnwell {

class PlaybackWorker;

class DXAudioOut : public QObject {
    Q_OBJECT
public:
    enum class Status { Idle, Playing, Paused };

    // The sink's buffer, in sample frames.
    static constexpr int FramesInBuffer = 65536;

    explicit DXAudioOut(QObject* parent = nullptr);
    ~DXAudioOut() override;

    Status status() const { return status_; }

    // The decoder that the next start plays; from here on only the playback
    // thread uses it (the caller may still read its file name). It is opened
    // there at once, and inputOpened() tells whether it opens. Set while a
    // playback is under way, it switches the playback: the old one ends
    // without a signal and the new input starts from its beginning.
    void setInput(std::shared_ptr<AudioInput> input);
    // The same for a decoder that the caller keeps alive, and leaves alone,
    // for as long as it is this output's input.
    void setInput(AudioInput* input);
    AudioInput* input() const { return input_.get(); }
    // True from setInput until inputOpened() of that input has been delivered.
    bool inputOpenPending() const { return openPending_; }

    // Plays the input from its beginning; a playback that cannot start ends
    // through done().
    void start();
    void pause();
    void resume();
    // Ends the playback; done() follows once the output has stopped.
    void stop();
    // Ends the playback before it returns; no signal of that playback follows.
    void stopAndWait();

    // The heard position as a whole percentage of the input's length: 0 when
    // the length is 0, -1 when the input cannot tell its length.
    int progress() const { return int(std::int32_t(std::uint32_t(published_.load()))); }

    // Attenuation in hundredths of a decibel: 0 is full volume, -5000 is 50 dB
    // quieter. It holds for the playback under way and every later one.
    void setVolume(int hundredthsOfDecibel);
    int volume() const { return volume_; }
    // The linear gain that the sink plays at (for checks and display).
    double linearGain() const;

    // Moves the input by `percent` of its length, counted from the position
    // being heard (not from where the decoder has read ahead to): the one
    // that progress() reported last.
    void jump(double percent);
    // Moves the input to `percent` of its length: a jump by the distance from
    // the progress reported last, counted from the frame it was reported at.
    void jumpTo(int percent);

signals:
    void progressChanged(int percent);
    void done();
    // Whether the input last set opens (AudioInput::valid) on the playback thread.
    void inputOpened(bool valid);

protected:
    bool event(QEvent* event) override;

private:
    friend class PlaybackWorker;
    void deliverProgress(quint64 session, int percent);
    void deliverDone(quint64 session);
    void deliverOpened(quint64 serial, bool valid);
    // Queues `call` on the playback thread, where it runs with the worker
    // (a posted call: see PostedCall.h).
    // Whatever the call needs from this object it captures by value, here.
    template <class Call>
    void toWorker(Call call);

    std::shared_ptr<AudioInput> input_;
    quint64 openSerial_ = 0; // the latest input set
    bool openPending_ = false;
    Status status_ = Status::Idle;
    int volume_ = 0;
    quint64 session_ = 0;      // the latest playback started
    quint64 liveSession_ = 0;  // the playback whose signals are delivered
    // The progress last reported, in the low 32 bits, and the number of that
    // report, in the high ones: a jump names the report it counts from.
    std::atomic<std::uint64_t> published_{0};
    void jumpFromReport(std::uint64_t published, double percent);

    QThread thread_;
    PlaybackWorker* worker_ = nullptr;

    // Shared with the playback thread.
    std::mutex mutex_;
    std::condition_variable stopped_;
    quint64 stopRequested_ = 0; // playbacks up to this one are to end
    quint64 finished_ = 0;      // playbacks up to this one have ended
    std::atomic<double> appliedGain_{1.0};
};

} // namespace tarnwell
