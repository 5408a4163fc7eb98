#include "audio/qt/DXAudioOut.h"

#include "audio/qt/PostedCall.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <utility>
#include <vector>

namespace tarnwell {

namespace {

// How often the playback thread tops up the sink and reports progress.
constexpr int PollingIntervalMs = 20;
// Frames decoded in one go: a few milliseconds of work at most.
constexpr long BlockFrames = 4096;


double gainOf(int hundredthsOfDecibel)
{
    return QAudio::convertVolume(hundredthsOfDecibel / 100.0, QAudio::DecibelVolumeScale, QAudio::LinearVolumeScale);
}

} // namespace

// Lives on the output's playback thread: owns the input being played and the
// sink, and feeds the one from the other. Every use of the input happens here.
class PlaybackWorker : public QObject {
public:
    explicit PlaybackWorker(DXAudioOut& out) : out_(out) {}

    bool event(QEvent* event) override { return RunPostedCall(this, event) || QObject::event(event); }

    ~PlaybackWorker() override
    {
        delete sink_;
        delete idleSink_;
    }

    // Opens a newly set input ahead of its playback, so that the window
    // learns whether it plays without opening it itself.
    void open(quint64 serial, const std::shared_ptr<AudioInput>& input)
    {
        const bool valid = input && input->valid();
        DXAudioOut* out = &out_;
        PostCall(out, [out, serial, valid] { out->deliverOpened(serial, valid); });
    }

    void begin(quint64 session, std::shared_ptr<AudioInput> input, const QAudioDevice& device, double gain)
    {
        if (sink_)
            finish();
        session_ = session;
        input_ = std::move(input);
        paused_ = false;
        eof_ = false;
        lastProgress_ = -2;
        bool stopped;
        {
            std::lock_guard lock(out_.mutex_);
            stopped = out_.stopRequested_ >= session;
        }
        if (stopped) {
            finish();
            return;
        }
        if (!input_ || device.isNull() || !input_->rewind() || input_->channels() < 1) {
            finish();
            return;
        }
        QAudioFormat format;
        format.setSampleRate(input_->sampleRate());
        format.setChannelCount(input_->channels());
        format.setSampleFormat(QAudioFormat::Int16);
        frameBytes_ = format.bytesPerFrame();
        rate_ = format.sampleRate();
        total_ = input_->totalFrames();
        block_.assign(std::size_t(BlockFrames) * std::size_t(input_->channels()), 0);

        // A stopped sink of the same device and format is started again:
        // see retire().
        if (idleSink_ && idleDevice_ == device && idleSink_->format() == format) {
            sink_ = idleSink_;
        } else {
            delete idleSink_;
            sink_ = new QAudioSink(device, format);
            sink_->setBufferSize(DXAudioOut::FramesInBuffer * frameBytes_);
            idleDevice_ = device;
        }
        idleSink_ = nullptr;
        sink_->setVolume(gain);
        out_.appliedGain_ = gain;
        device_ = sink_->start();
        if (!device_ || sink_->error() != QAudio::NoError) {
            finish();
            return;
        }
        base_ = 0;
        written_ = 0;
        reportedHeard_ = 0;
        reports_ = {};
        flushPending_ = false;
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(PollingIntervalMs);
            QObject::connect(timer_, &QTimer::timeout, this, [this] { tick(); });
        }
        timer_->start();
        tick();
    }

    // A pause ends the sink's stream where it is heard and a resume starts a
    // new one from there: the sink's own suspend and resume race with its
    // sound server callbacks on Qt 6.4.
    void pause(quint64 session)
    {
        if (!sink_ || session != session_ || paused_)
            return;
        paused_ = true;
        pausedAt_ = heardFrame();
        reportedHeard_ = pausedAt_;
        sink_->stop();
        device_ = nullptr;
    }

    void resume(quint64 session)
    {
        if (!sink_ || session != session_ || !paused_)
            return;
        paused_ = false;
        // The place heard when paused, or the one a jump made while paused moved to.
        input_->jumpFrom(pausedAt_, 0);
        flushPending_ = false;
        if (restartStream())
            tick();
        else
            finish();
    }

    void stop(quint64 session)
    {
        if (sink_ && session == session_)
            finish();
    }

    // Moves the input by `percent` of its length from the frame of report
    // number `report`, the progress the window saw (the latest heard frame
    // when that report is no longer known), or, while paused, from where the
    // pause holds it.
    void jump(quint64 session, std::uint32_t report, double percent)
    {
        if (!sink_ || session != session_)
            return;
        if (paused_) {
            input_->jumpFrom(pausedAt_, percent);
            pausedAt_ = input_->position();
            return;
        }
        const ReportedFrame& reported = reports_[report % reports_.size()];
        input_->jumpFrom(report != 0 && reported.report == report ? reported.frame : reportedHeard_, percent);
        // What the sink holds is dropped at the next feed so that the new
        // place is heard at once. The feed is queued behind any further
        // command, so that jumps in a row restart the sink's stream once.
        flushPending_ = true;
        QMetaObject::invokeMethod(this, [this] { tick(); }, Qt::QueuedConnection);
    }

    void applyGain(double gain)
    {
        if (sink_) {
            sink_->setVolume(gain);
            out_.appliedGain_ = gain;
            // The sink applies its volume as data is written: what it holds
            // already is replayed from the place being heard, so that the
            // change is heard at once.
            if (!paused_ && !flushPending_ && input_->jumpFrom(heardFrame(), 0))
                flushPending_ = true;
            tick();
        }
    }

    void tick()
    {
        if (!sink_)
            return;
        const QAudio::Error error = sink_->error();
        if (error == QAudio::OpenError || error == QAudio::IOError || error == QAudio::FatalError) {
            finish();
            return;
        }
        if (paused_ || !feed())
            return;
        const std::int64_t heard = heardFrame();
        const std::int64_t queued = queuedFrames();
        reportedHeard_ = heard;
        report(heard);
        if (eof_) {
            // The sink has played what it was given when its buffer runs dry
            // (or, should it never say so, after a buffer's length of time).
            const qint64 bufferMs = qint64(DXAudioOut::FramesInBuffer) * 1000 / std::max<std::int64_t>(1, rate_);
            if (queued == 0 || sink_->state() == QAudio::IdleState || eofClock_.elapsed() > bufferMs + 1000) {
                if (total_ >= 0)
                    report(std::max(heard, total_));
                finish();
            }
        }
    }

private:
    // Tops up the sink; false when the playback has ended.
    bool feed()
    {
        for (;;) {
            if (flushPending_) {
                flushPending_ = false;
                if (!restartStream()) {
                    finish();
                    return false;
                }
            }
            // The sink takes what it is given; the output keeps it about one
            // buffer ahead of what has been played.
            const long room = long(std::min<std::int64_t>(BlockFrames, DXAudioOut::FramesInBuffer - queuedFrames()));
            if (eof_ || room <= 0)
                return true;
            const long got = input_->read(block_.data(), room);
            if (got < 0) {
                // A decoding error breaks the playback off; it ends like a finished one.
                finish();
                return false;
            }
            if (got == 0) {
                eof_ = true;
                eofClock_.start();
                return true;
            }
            const qint64 bytes = qint64(got) * frameBytes_;
            qint64 done = 0;
            while (done < bytes) {
                const qint64 w = device_->write(reinterpret_cast<const char*>(block_.data()) + done, bytes - done);
                if (w <= 0)
                    break;
                done += w;
            }
            written_ += got;
        }
    }

    // Frames of the current stream that the device has played. The sink's
    // free space is no guide on PulseAudio, which asks for data in bursts;
    // its clock is.
    std::int64_t playedFrames() const
    {
        const std::int64_t played = sink_->processedUSecs() * rate_ / 1'000'000;
        return std::clamp<std::int64_t>(played, 0, written_);
    }

    std::int64_t queuedFrames() const { return written_ - playedFrames(); }

    // The input's frame being heard.
    std::int64_t heardFrame() const { return base_ + playedFrames(); }

    // A new stream from the input's position.
    bool restartStream()
    {
        sink_->stop();
        device_ = sink_->start();
        base_ = input_->position();
        written_ = 0;
        eof_ = false;
        return device_ != nullptr && sink_->error() == QAudio::NoError;
    }

    void report(std::int64_t heard)
    {
        int percent;
        if (total_ < 0)
            percent = -1;
        else if (total_ == 0)
            percent = 0;
        else
            percent = int(std::clamp<std::int64_t>((heard * 100 + total_ / 2) / total_, 0, 100));
        if (percent == lastProgress_)
            return;
        lastProgress_ = percent;
        const std::uint32_t report = ++reportCount_ == 0 ? ++reportCount_ : reportCount_;
        reports_[report % reports_.size()] = {report, heard};
        out_.published_ = (std::uint64_t(report) << 32) | std::uint32_t(percent);
        DXAudioOut* out = &out_;
        const quint64 session = session_;
        PostCall(out, [out, session, percent] { out->deliverProgress(session, percent); });
    }

    void finish()
    {
        if (timer_)
            timer_->stop();
        if (sink_) {
            sink_->stop();
            retire(sink_);
            sink_ = nullptr;
            device_ = nullptr;
        }
        // The input is let go here, so that the last owner closes it on this thread.
        input_.reset();
        DXAudioOut* out = &out_;
        const quint64 session = session_;
        PostCall(out, [out, session] { out->deliverDone(session); });
        // Notified under the lock: stopAndWait may return, and the output be
        // destroyed, as soon as the lock is let go.
        std::lock_guard lock(out_.mutex_);
        out_.finished_ = std::max(out_.finished_, session_);
        out_.stopped_.notify_all();
    }

    // A stopped sink is kept for the next playback rather than deleted: on
    // Qt 6.4 with PulseAudio, deleting sinks while others start and stop
    // (a playback switched while seeks restart the stream) corrupts the heap
    // now and then.
    void retire(QAudioSink* sink)
    {
        delete idleSink_;
        idleSink_ = sink;
    }

    QAudioSink* idleSink_ = nullptr;
    QAudioDevice idleDevice_;

    DXAudioOut& out_;
    quint64 session_ = 0;
    std::shared_ptr<AudioInput> input_;
    QAudioSink* sink_ = nullptr;
    QIODevice* device_ = nullptr;
    QTimer* timer_ = nullptr;
    std::vector<std::int16_t> block_;
    int frameBytes_ = 4;
    std::int64_t rate_ = 44100;
    std::int64_t total_ = -1;
    std::int64_t base_ = 0;     // the input's frame at the start of the sink's stream
    std::int64_t written_ = 0;  // frames written into the sink's stream
    std::int64_t pausedAt_ = 0; // the input's frame that a resume plays from
    std::int64_t reportedHeard_ = 0; // the heard frame of the latest tick
    // The heard frames of the latest progress reports, by report number.
    struct ReportedFrame {
        std::uint32_t report = 0;
        std::int64_t frame = 0;
    };
    std::array<ReportedFrame, 64> reports_{};
    std::uint32_t reportCount_ = 0;
    bool flushPending_ = false;      // the input has jumped: the sink's stream restarts
    bool paused_ = false;
    bool eof_ = false;
    int lastProgress_ = -2;
    QElapsedTimer eofClock_;
};

template <class Call>
void DXAudioOut::toWorker(Call call)
{
    // The lambda runs on the playback thread and touches no member of this
    // object: the worker's address is copied here.
    PlaybackWorker* worker = worker_;
    PostCall(worker, [worker, call = std::move(call)] { call(*worker); });
}

DXAudioOut::DXAudioOut(QObject* parent)
    : QObject(parent)
{
    // The audio back end is set up here, on the window thread, before the
    // playback thread first touches it.
    QMediaDevices::audioOutputs();
    thread_.setObjectName(QStringLiteral("DXAudioOut"));
    worker_ = new PlaybackWorker(*this);
    worker_->moveToThread(&thread_);
    // Nothing is posted to the playback thread before its event queue exists.
    // Qt makes that queue on the new thread before "started" and publishes it
    // under a lock of its own, which ThreadSanitizer cannot see; it sees this wait.
    std::promise<void> running;
    const QMetaObject::Connection started =
        connect(&thread_, &QThread::started, [&running] { running.set_value(); });
    thread_.start();
    if (thread_.isRunning())
        running.get_future().wait();
    disconnect(started);
}

DXAudioOut::~DXAudioOut()
{
    stopAndWait();
    // The worker and its sink belong to the playback thread: they are
    // destroyed there, while that thread still runs its event loop.
    std::promise<void> deleted;
    PostCall(worker_, [worker = worker_, &deleted] {
        delete worker;
        // The playback thread ends its own event loop: the window thread does
        // not wake a thread that may be closing its event queue already.
        QThread::currentThread()->quit();
        deleted.set_value();
    });
    deleted.get_future().wait();
    worker_ = nullptr;
    thread_.wait();
}

void DXAudioOut::setInput(AudioInput* input)
{
    // Borrowed: the caller keeps it alive, so the owner deletes nothing.
    setInput(std::shared_ptr<AudioInput>(input, [](AudioInput*) {}));
}

void DXAudioOut::setInput(std::shared_ptr<AudioInput> input)
{
    const bool active = status_ != Status::Idle;
    if (active) {
        // The old playback ends on the playback thread without a signal: the
        // new one takes its place at once.
        liveSession_ = 0;
        stop();
        status_ = Status::Idle;
    }
    // The decoder this one replaces is let go on the playback thread too.
    toWorker([old = std::move(input_)](PlaybackWorker&) {});
    input_ = std::move(input);
    const quint64 serial = ++openSerial_;
    openPending_ = input_ != nullptr;
    if (input_)
        toWorker([serial, input = input_](PlaybackWorker& worker) { worker.open(serial, input); });
    if (active)
        start();
}

void DXAudioOut::start()
{
    if (status_ != Status::Idle)
        return;
    const quint64 session = ++session_;
    liveSession_ = session;
    status_ = Status::Playing;
    published_ = 0;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    toWorker([session, input = input_, device, gain = gainOf(volume_)](PlaybackWorker& worker) {
        worker.begin(session, input, device, gain);
    });
}

void DXAudioOut::pause()
{
    if (status_ != Status::Playing)
        return;
    status_ = Status::Paused;
    toWorker([session = session_](PlaybackWorker& worker) { worker.pause(session); });
}

void DXAudioOut::resume()
{
    if (status_ != Status::Paused)
        return;
    status_ = Status::Playing;
    toWorker([session = session_](PlaybackWorker& worker) { worker.resume(session); });
}

void DXAudioOut::stop()
{
    if (status_ == Status::Idle)
        return;
    const quint64 session = session_;
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = std::max(stopRequested_, session);
    }
    toWorker([session](PlaybackWorker& worker) { worker.stop(session); });
}

void DXAudioOut::stopAndWait()
{
    if (status_ == Status::Idle)
        return;
    // Signals of this playback that are still on their way are dropped.
    liveSession_ = 0;
    stop();
    const quint64 session = session_;
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [&] { return finished_ >= session; });
    status_ = Status::Idle;
}

void DXAudioOut::setVolume(int hundredthsOfDecibel)
{
    volume_ = hundredthsOfDecibel;
    toWorker([gain = gainOf(hundredthsOfDecibel)](PlaybackWorker& worker) { worker.applyGain(gain); });
}

double DXAudioOut::linearGain() const
{
    return appliedGain_;
}

void DXAudioOut::jump(double percent)
{
    jumpFromReport(published_, percent);
}

void DXAudioOut::jumpTo(int percent)
{
    const std::uint64_t published = published_;
    jumpFromReport(published, double(percent - int(std::int32_t(std::uint32_t(published)))));
}

void DXAudioOut::jumpFromReport(std::uint64_t published, double percent)
{
    if (status_ == Status::Idle || !input_)
        return;
    toWorker([session = session_, report = std::uint32_t(published >> 32), percent](PlaybackWorker& worker) {
        worker.jump(session, report, percent);
    });
}

bool DXAudioOut::event(QEvent* event)
{
    return RunPostedCall(this, event) || QObject::event(event);
}

void DXAudioOut::deliverProgress(quint64 session, int percent)
{
    if (session != liveSession_)
        return;
    emit progressChanged(percent);
}

void DXAudioOut::deliverOpened(quint64 serial, bool valid)
{
    if (serial != openSerial_)
        return;
    openPending_ = false;
    emit inputOpened(valid);
}

void DXAudioOut::deliverDone(quint64 session)
{
    if (session != liveSession_)
        return;
    liveSession_ = 0;
    status_ = Status::Idle;
    emit done();
}

} // namespace tarnwell
