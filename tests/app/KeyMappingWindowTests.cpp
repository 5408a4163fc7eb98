// The key mapping page inside the main window: a preset picked on the page is
// the map that "Convert now" converts with.
#include "MainWindowHelpers.h"
#include "app/TfrmMain.h"
#include "formats/OjnReader.h"
#include "support/TestFiles.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

using tarnwell::test::qpath;

// Lane (O2Jam channel) -> number of notes in the NX section of the OJN.
std::map<int, int> notesByLane(const std::filesystem::path& ojn)
{
    const tarnwell::OjnFile file = tarnwell::ReadOjn(ojn.string());
    std::map<int, int> notes;
    for (const tarnwell::OjnPackage& package : file.packages[1]) {
        if (package.channel < 2 || package.channel > 8)
            continue;
        for (std::size_t cell = 0; cell < package.cells.size(); ++cell)
            if (package.sampleAt(cell) != 0)
                ++notes[package.channel];
    }
    return notes;
}

TEST(KeyMappingWindow, ConversionUsesThePresetPickedOnThePage)
{
    tarnwell::test::TempDir dir;
    // Player 2 only: keys "1" (channel 21) and "5" (channel 25).
    tarnwell::test::writeText(dir / "p2.bms", "#BPM 120\n"
                                              "#WAV01 kick.ogg\n"
                                              "#00121:01010101\n"
                                              "#00225:0101\n");
    TfrmMain window;
    window.show();
    window.findChild<QLineEdit*>("txtID")->setText("4321");
    window.findChild<QLineEdit*>("txtNXNotechart")->setText(qpath(dir / "p2.bms"));
    window.findChild<QLineEdit*>("txtOutput")->setText(qpath(dir.path()));
    auto* convert = window.findChild<QPushButton*>("btnConvert");
    auto* presets = window.findChild<QComboBox*>("keyPresets");
    ASSERT_TRUE(convert && presets);
    const std::filesystem::path ojn = dir / "o2ma4321.ojn";

    // The page as the window shows it.
    auto* tabs = window.findChild<QTabWidget*>("Tabs");
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentWidget(window.findChild<QWidget*>("Tab3"));
    ASSERT_TRUE(tarnwell::test::saveScreenshot(window.grab(), "KeyMappingTab.png"));

    auto runConversion = [&] {
        tarnwell::test::ModalAnswerer answerer;
        // The chart's sample is not imported; the second run replaces the first's song.
        answerer.onQuestion = tarnwell::test::declineSampleImport;
        EXPECT_TRUE(tarnwell::test::convertAndWait(window));
        EXPECT_EQ(answerer.notices(), std::vector<QString>{"Done!"});
    };

    // The start-up map drops every player 2 key.
    EXPECT_EQ(presets->currentText(), "Scratchy");
    runConversion();
    EXPECT_TRUE(notesByLane(ojn).empty());

    // "Default P2": keys "1" and "5" go to lanes "S" (2) and "J" (6).
    const int defaultP2 = presets->findText("Default P2");
    presets->setCurrentIndex(defaultP2);
    emit presets->activated(defaultP2);
    runConversion();
    EXPECT_EQ(notesByLane(ojn), (std::map<int, int>{{2, 4}, {6, 2}}));
}

} // namespace
