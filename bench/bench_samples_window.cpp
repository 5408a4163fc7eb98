// Painting the samples list with "Find samples by other extensions" on, in
// the song folder that makes it slowest: 999 slots registered as "Snn.WAV"
// (as charts write them) beside 999 files "snn.ogg", so that every row's
// registered file is looked up case-insensitively, missed, and found under
// another extension (once a paint, for its mark and its File and Type cells).
// Prints the time of one paint of the visible rows with the options off and
// on, and exits non-zero when a paint with them on takes more than the goal
// of processor time: a tenth of a second, past which scrolling stutters.
#include "BenchSupport.h"
#include "app/SamplesBoxView.h"
#include "app/SamplesPage.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int Paints = 20;
constexpr double GoalMs = 100.0;

double processorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Figures {
    double wallMs;
    double processorMs;
};

// The median of `Paints` paints, each of a different stretch of the list.
Figures medianPaint(SamplesBoxView* list)
{
    std::vector<double> wall, processor;
    QScrollBar* bar = list->verticalScrollBar();
    for (int i = 0; i < Paints; ++i) {
        bar->setValue(bar->maximum() * i / Paints);
        const double processorStart = processorMs();
        const auto start = std::chrono::steady_clock::now();
        list->viewport()->grab();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        processor.push_back(processorMs() - processorStart);
    }
    return {tarnwell::bench::median(wall), tarnwell::bench::median(processor)};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    tarnwell::test::TempDir dir;
    tarnwell::test::makeOggVorbis(dir / "model.ogg", 1, 100);
    const auto bytes = tarnwell::test::readFile(dir / "model.ogg");
    tarnwell::SampleRegistry registry;
    for (int slot = 1; slot <= tarnwell::SampleRegistry::SlotCount; ++slot) {
        const std::string stem = std::to_string(slot);
        tarnwell::test::writeFile(dir / ("s" + stem + ".ogg"), bytes);
        registry.registerSample(slot, (dir / ("S" + stem + ".WAV")).string());
    }

    SamplesPage page(registry);
    page.resize(716, 351);
    page.show();
    SamplesBoxView* list = page.samplesBox();
    auto* find = page.findChild<QCheckBox*>(QStringLiteral("chkFindSamples"));
    auto* convert = page.findChild<QCheckBox*>(QStringLiteral("chkConvertSamples"));

    const Figures off = medianPaint(list);
    find->setChecked(true);
    convert->setChecked(true);
    const Figures on = medianPaint(list);

    std::printf("samples list, %d visible rows, 999 files in the folder, median of %d paints\n",
                list->viewport()->height() / 17 + 1, Paints);
    std::printf("  options off: %.2f ms elapsed, %.2f ms processor\n", off.wallMs, off.processorMs);
    std::printf("  find by other extensions and convert on: %.2f ms elapsed, %.2f ms processor (goal %.0f ms)\n",
                on.wallMs, on.processorMs, GoalMs);
    if (on.processorMs > GoalMs) {
        std::printf("GOAL MISSED\n");
        return 1;
    }
    return 0;
}
