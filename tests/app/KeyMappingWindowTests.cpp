// The key mapping page inside the main window: a preset picked on the page is
// the map that "Convert now" converts with.
#include "app/TfrmMain.h"
#include "formats/OjnReader.h"
#include "support/TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// Confirms every message box that opens while it lives, keeping their texts.
class BoxCloser {
public:
    BoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start(10);
    }
    QStringList texts;

private:
    QTimer timer_;
};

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
    window.findChild<QLineEdit*>("txtNXNotechart")->setText(QString::fromStdString((dir / "p2.bms").string()));
    window.findChild<QLineEdit*>("txtOutput")->setText(QString::fromStdString(dir.path().string()));
    auto* convert = window.findChild<QPushButton*>("btnConvert");
    auto* presets = window.findChild<QComboBox*>("keyPresets");
    ASSERT_TRUE(convert && presets);
    const std::filesystem::path ojn = dir / "o2ma4321.ojn";

    // The page as the window shows it.
    auto* tabs = window.findChild<QTabWidget*>("Tabs");
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentWidget(window.findChild<QWidget*>("Tab3"));
    const QString folder = QStringLiteral(TARNWELL_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(window.grab().save(folder + "/KeyMappingTab.png"));

    auto runConversion = [&] {
        BoxCloser boxes;
        QSignalSpy finished(&window, &TfrmMain::conversionFinished);
        convert->click();
        EXPECT_TRUE(finished.wait(60000));
        EXPECT_EQ(boxes.texts, QStringList{"Done!"});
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
