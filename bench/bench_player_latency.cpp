// The window's event-loop latency while the preview player plays a sample,
// switches slots, pauses and seeks (a seek every 50 ms, as a dragged bar
// does). Prints the largest and the average delay of a 1 ms timer: the
// longest time the event loop was blocked; exits non-zero when it reaches 20 ms.
// Without a sound server it starts a private PulseAudio daemon with a null
// sink, as the test script does.
#include "app/PreviewPlayer.h"
#include "formats/SampleRegistry.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QAudioDevice>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Starts a private PulseAudio daemon with a null sink only when `pactl info` cannot reach a sound
// server; the destructor stops the daemon it started and deletes the runtime folder it made.
struct PrivateSoundServer {
    std::string runtime;
    bool started = false;

    PrivateSoundServer()
    {
        // A reachable server leaves `runtime` empty and `started` false, so the destructor then
        // does nothing.
        if (std::system("pactl info >/dev/null 2>&1") == 0)
            return;
        // mkdtemp replaces the trailing XXXXXX in this writable array, which is why it is a char
        // array and not a literal pointer.
        char folder[] = "/tmp/tarnwell-bench-xdg.XXXXXX";
        if (!mkdtemp(folder))
            return;
        runtime = folder;
        // Set before QApplication exists (the server is built first in main), so both the daemon
        // and Qt's audio client use the socket in this folder.
        setenv("XDG_RUNTIME_DIR", folder, 1);
        // The null sink gives playback an output without hardware; an exit idle time of -1 keeps
        // the daemon alive between playbacks.
        started = std::system("pulseaudio -D --exit-idle-time=-1 -n --disallow-exit=no "
                              "--load='module-null-sink sink_name=tarnwell_null' "
                              "--load=module-native-protocol-unix >/dev/null 2>&1") == 0;
        // Polls up to 50 times at 0.1 s, about 5 s in all, and goes on even if the daemon never
        // answers.
        for (int i = 0; started && i < 50 && std::system("pactl info >/dev/null 2>&1") != 0; ++i)
            std::system("sleep 0.1");
    }
    ~PrivateSoundServer()
    {
        if (started)
            std::system("pactl exit >/dev/null 2>&1");
        if (!runtime.empty())
            std::system(("rm -rf '" + runtime + "'").c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Offscreen lets the window run without a display, but a platform chosen by the caller is
    // kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    PrivateSoundServer server;
    QApplication app(argc, argv);
    constexpr double GoalMs = 20.0;

    tarnwell::test::TempDir dir;
    tarnwell::SampleRegistry registry;
    tarnwell::test::makeOggVorbis(dir / "a.ogg", 2, 20 * 44100, 44100, 0.4f);
    tarnwell::test::makeMp3(dir / "b.mp3", 2, 20 * 44100);
    tarnwell::test::makeWma(dir / "c.wma", 2, 20 * 44100);
    registry.registerSample(1, (dir / "a.ogg").string());
    registry.registerSample(2, (dir / "b.mp3").string());
    registry.registerSample(3, (dir / "c.wma").string());

    // Only read for the printout: with no output device, playbacks end at once.
    const bool device = !QMediaDevices::audioOutputs().isEmpty();
    PreviewPlayer player(registry);
    auto* slotBox = player.findChild<QComboBox*>("txtPreviewSample");
    auto* play = player.findChild<QPushButton*>("btnPlaySample");
    auto* track = player.findChild<QScrollBar*>("sampleTrack");
    slotBox->setEditText("1");
    play->click();

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0, total = 0, ticks = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    // The delay is the gap between ticks minus the 1 ms interval: ticks at 0 and 21 ms give 20 ms,
    // which fails the goal. Negative delays can set `worst` but add nothing to `total`.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // The first tick only records its time, because it has no earlier tick to measure from.
        if (last) {
            const qint64 delay = now - last - 1'000'000;
            worst = std::max(worst, delay);
            total += std::max<qint64>(0, delay);
            ++ticks;
        }
        last = now;
    });
    probe.start();

    // While it plays: switch slots, seek, pause and resume, as a user would.
    int step = 0;
    QTimer actions;
    actions.setInterval(250);
    const char* names[6] = {"switch to MP3", "seek to 50 %", "switch to WMA", "pause", "resume", "switch to Ogg"};
    double slowest[6] = {};
    QObject::connect(&actions, &QTimer::timeout, [&] {
        QElapsedTimer took;
        took.start();
        // Taken before `step++` so that `slowest` is charged to the action just run; at 250 ms per
        // action, the 4 s run makes about 16 actions.
        const int kind = step % 6;
        switch (step++ % 6) {
        case 0: slotBox->setEditText("2"); break;
        case 1: track->setSliderPosition(50); track->triggerAction(QAbstractSlider::SliderMove); break;
        case 2: slotBox->setEditText("3"); break;
        // Pause and resume are the same button clicked twice, so they alternate only while the
        // cycle stays in step.
        case 3: play->click(); break;
        case 4: play->click(); break;
        case 5: slotBox->setEditText("1"); break;
        }
        slowest[kind] = std::max(slowest[kind], double(took.nsecsElapsed()) / 1e6);
    });
    actions.start();
    // A seek every 50 ms, back and forth over the sample.
    int seeks = 0;
    double slowestSeek = 0;
    QTimer seeking;
    seeking.setInterval(50);
    QObject::connect(&seeking, &QTimer::timeout, [&] {
        QElapsedTimer took;
        took.start();
        // Steps of 37 modulo 100 give 0, 37, 74, 11, 48, so each seek jumps across the sample
        // instead of moving steadily.
        track->setSliderPosition((seeks++ * 37) % 100);
        track->triggerAction(QAbstractSlider::SliderMove);
        slowestSeek = std::max(slowestSeek, double(took.nsecsElapsed()) / 1e6);
    });
    seeking.start();
    // Ends the event loop after 4 s; every timer before this only runs inside `app.exec()`.
    QTimer::singleShot(4000, &app, &QApplication::quit);
    app.exec();
    // Stops playback after the loop ends and before the figures are printed.
    player.shutdown();

    const double worstMs = double(worst) / 1e6;
    // With no ticks the average is 0, which avoids a division by zero.
    const double averageMs = ticks ? double(total) / double(ticks) / 1e6 : 0.0;
    std::printf("sound device: %s\n", device ? "yes" : "none (playbacks end at once)");
    std::printf("event-loop latency while playing and seeking every 50 ms: longest block %.2f ms, average %.3f ms over %lld ticks (goal: under %.0f ms)\n",
                worstMs, averageMs, ticks, GoalMs);
    for (int i = 0; i < 6; ++i)
        std::printf("  %-14s slowest %.2f ms on the window thread\n", names[i], slowest[i]);
    std::printf("  %d seeks every 50 ms: slowest %.2f ms on the window thread\n", seeks, slowestSeek);
    return worstMs < GoalMs ? 0 : 1;
}
