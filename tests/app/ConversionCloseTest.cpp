// Closing the window during a conversion of a large song stops the run at its
// next sample: the container being written is abandoned, the earlier one stays,
// and no box follows. (bench_close_during_conversion prints how long it takes.)
#include "MainWindowHelpers.h"
#include "support/AudioFiles.h"
#include "support/TestFiles.h"

#include "app/TfrmMain.h"
#include "core/OutputFolderLock.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::ModalAnswerer;
using tarnwell::test::qpath;
using tarnwell::test::TempDir;

namespace {

// Samples that are converted to Ogg Vorbis as they are packed: a second of
// stereo sound each, so that the whole run takes far longer than its stop.
constexpr int LargeSongSamples = 300;

TEST(ConversionClose, ClosingDuringALargeSongStopsTheRunAtTheNextSample)
{
    TempDir dir;
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int slot = 1; slot <= LargeSongSamples; ++slot) {
        const fs::path file = dir / ("s" + std::to_string(slot) + ".wav");
        tarnwell::test::makeWav(file, 2, 44100);
        window.sampleRegistry().registerSample(slot, file.string());
    }
    child<QCheckBox>(&window, "chkConvertSamples")->click();
    fs::create_directory(dir / "out");
    tarnwell::test::writeText(dir / "out" / "o2ma77.ojm", "the earlier container");
    child<QLineEdit>(&window, "txtID")->setText("77");
    child<QLineEdit>(&window, "txtOutput")->setText(qpath(dir / "out"));

    ModalAnswerer answerer;
    auto* bar = child<QProgressBar>(&window, "progressConvert");
    QTest::mouseClick(child<QPushButton>(&window, "btnConvert"), Qt::LeftButton);
    // Well into the packing: the charts (3 steps) and a few samples are done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 3 + 5; }, 120000));
    ASSERT_LT(bar->value(), bar->maximum() / 2) << "the run must still be far from its end";
    ASSERT_EQ(answerer.boxes.size(), 1u) << "asked whether to replace o2ma77";
    answerer.boxes.clear();

    QElapsedTimer clock;
    clock.start();
    window.close();
    // A bound that only catches a run left to finish or a hang: the run
    // stops at its next sample, well under a second.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(tarnwell::test::readText(dir / "out" / "o2ma77.ojm"), "the earlier container");
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        EXPECT_TRUE(entry.path().filename() == "o2ma77.ojm" || entry.path().filename() == "o2ma77.ojn"
                    || entry.path().filename() == tarnwell::OutputFolderLockName)
            << "left behind: " << entry.path();
    QCoreApplication::processEvents();
    EXPECT_TRUE(answerer.boxes.empty()) << "a closed window shows no boxes";
}

} // namespace
