// How long closing the window takes while a conversion of a large song runs:
// 300 one-second WAV samples converted to Ogg Vorbis as they are packed. The
// close stops the run at its next sample; goal: under half a second. Prints
// the median of a few closes; exits non-zero when the longest misses the goal.
#include "BenchSupport.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

#include "app/TfrmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    constexpr double GoalMs = 500.0;
    constexpr int Samples = 300;
    constexpr int Rounds = 5;

    tarnwell::test::TempDir dir;
    for (int slot = 1; slot <= Samples; ++slot)
        tarnwell::test::makeWav(dir / ("s" + std::to_string(slot) + ".wav"), 2, 44100);

    std::vector<double> closes;
    for (int round = 0; round < Rounds; ++round) {
        const fs::path out = dir / ("out" + std::to_string(round));
        fs::create_directory(out);
        TfrmMain window;
        window.show();
        for (int slot = 1; slot <= Samples; ++slot)
            window.sampleRegistry().registerSample(slot, (dir / ("s" + std::to_string(slot) + ".wav")).string());
        window.findChild<QCheckBox*>("chkConvertSamples")->click();
        window.findChild<QLineEdit*>("txtOutput")->setText(QString::fromStdString(out.string()));
        auto* bar = window.findChild<QProgressBar*>("progressConvert");
        window.findChild<QPushButton*>("btnConvert")->click();
        // Close once the packing is under way, at a different point each round.
        QElapsedTimer waiting;
        waiting.start();
        while (bar->value() < 3 + 5 + 7 * round && waiting.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        if (bar->value() < 3 + 5 + 7 * round) {
            std::printf("the conversion did not start\n");
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        window.close();
        closes.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    double worst = 0;
    for (double ms : closes)
        worst = std::max(worst, ms);
    const double median = tarnwell::bench::median(closes);
    std::printf("closing the window during a conversion of %d samples: median %.1f ms, longest %.1f ms "
                "over %d closes (goal: under %.0f ms; load %s)\n",
                Samples, median, worst, Rounds, GoalMs, tarnwell::bench::loadAverage().c_str());
    return worst < GoalMs ? 0 : 1;
}
