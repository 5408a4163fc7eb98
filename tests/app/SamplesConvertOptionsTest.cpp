// The "OJM Output" group's sample options in the real window: their start-up
// state and place on the page, the row marks and cells they change (read as
// pixels of the painted list), the file the preview plays, and a conversion
// that packs what they promise.
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include "app/OutputPage.h"
#include "app/PreviewPlayer.h"
#include "app/SamplesBoxView.h"
#include "app/SamplesModel.h"
#include "app/SamplesPage.h"
#include "app/TfrmMain.h"
#include "formats/M30Reader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tarnwell::test::cell;
using tarnwell::test::child;
using tarnwell::test::qpath;
using tarnwell::test::rowColour;
using tarnwell::test::Silver;
using tarnwell::test::Yellow;

namespace {

// The colour expected on a row whose sample the conversion will turn into Ogg Vorbis, the "Light
// green" of the mark list checked below.
const QColor LightGreen(144, 238, 144);

// Each test gets a real main window, shown and switched to the Samples tab, with the page, its
// sample list and both option boxes looked up once so the tests can click them.
class SamplesConvertOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        // A fatal failure in SetUp ends the test before its body runs, so no test touches a window
        // that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The sample page must be the current tab; otherwise its controls are not visible and the
        // geometry and pixel checks would read an unshown page.
        child<QTabWidget>(&window, "Tabs")->setCurrentIndex(1);
        page = window.samplesPage();
        list = page->samplesBox();
        convert = child<QCheckBox>(page, "chkConvertSamples");
        find = child<QCheckBox>(page, "chkFindSamples");
        ASSERT_NE(convert, nullptr);
        ASSERT_NE(find, nullptr);
    }

    // Sets a box the way a user does, by clicking it.
    static void setChecked(QCheckBox* box, bool on)
    {
        // A click toggles the box, so the box is clicked only when its state differs; clicking one
        // already in the wanted state would undo it.
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        // This assertion only returns from the helper, so the calling test goes on and gtest
        // records the failure.
        ASSERT_EQ(box->isChecked(), on);
    }

    TfrmMain window;
    // Holds the sample files and output folder each test writes; paths are built from it with
    // operator/.
    tarnwell::test::TempDir dir;
    SamplesPage* page = nullptr;
    SamplesBoxView* list = nullptr;
    QCheckBox* convert = nullptr;
    QCheckBox* find = nullptr;
};

TEST_F(SamplesConvertOptions, StartOffAndEveryControlOfTheLeftPanelStaysWholeInsideThePage)
{
    EXPECT_EQ(convert->text(), "Convert other formats to OGG");
    EXPECT_EQ(find->text(), "Find samples by other extensions");
    EXPECT_FALSE(convert->isChecked());
    EXPECT_FALSE(find->isChecked());
    // A default-built SampleOptions is the start-up state, so both options are off and the quality
    // is the default below.
    EXPECT_EQ(page->sampleOptions(), tarnwell::SampleOptions{});
    EXPECT_FLOAT_EQ(page->sampleOptions().quality, 0.5f);

    auto* ojm = child<QGroupBox>(page, "groupOJMOutput");
    ASSERT_EQ(convert->parentWidget(), ojm);
    ASSERT_EQ(find->parentWidget(), ojm);

    // The groups and the player lie inside the page, one below the other.
    const QRect pageRect = page->rect();
    // Each block is checked against every block placed before it, so three blocks make three
    // pairwise overlap checks.
    std::vector<QRect> blocks;
    for (const char* name : {"groupOJMOutput", "groupLoadSamples", "TabsPreview"}) {
        QWidget* block = child<QWidget>(page, name);
        ASSERT_NE(block, nullptr) << name;
        // The block's top-left is mapped into page coordinates because the blocks may sit inside
        // other panels, where their own geometry would be relative to that panel.
        const QRect onPage(block->mapTo(page, QPoint(0, 0)), block->size());
        EXPECT_TRUE(pageRect.contains(onPage)) << name << " leaves the page " << pageRect.height();
        // The right edge must lie strictly left of the list's left edge, so a block that merely
        // touches the list also fails.
        EXPECT_TRUE(onPage.right() < list->mapTo(page, QPoint(0, 0)).x()) << name << " reaches the list";
        for (const QRect& above : blocks)
            EXPECT_FALSE(above.intersects(onPage)) << name;
        blocks.push_back(onPage);
    }

    // In each group, every control lies below the title and inside the frame,
    // apart from the others.
    for (const char* name : {"groupOJMOutput", "groupLoadSamples"}) {
        auto* group = child<QGroupBox>(page, name);
        // The usable area is the group's rect shrunk by 1 pixel left, right and bottom and by one
        // font line at the top for the title; with a 102-high group and 13-pixel font the controls
        // must lie between y 13 and y 100.
        const QRect inside = group->rect().adjusted(1, group->fontMetrics().height(), -1, -1);
        std::vector<QRect> placed;
        // Only direct children are checked, since their geometry is relative to this group, while
        // grandchildren's geometry is relative to their own parent.
        for (QWidget* control : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // The object name labels the failure; an unnamed control falls back to its class name.
            const QString what = control->objectName().isEmpty() ? control->metaObject()->className()
                                                                 : control->objectName();
            EXPECT_TRUE(inside.contains(control->geometry())) << name << ": " << what.toStdString();
            // Captions beside the lists and the check boxes show their whole text.
            if (qobject_cast<QLabel*>(control) || qobject_cast<QCheckBox*>(control)) {
                // A width or height below the size hint would clip the caption or check box text.
                EXPECT_GE(control->width(), control->sizeHint().width()) << what.toStdString() << " is clipped";
                EXPECT_GE(control->height(), control->sizeHint().height()) << what.toStdString() << " is clipped";
            }
            for (const QRect& other : placed)
                EXPECT_FALSE(other.intersects(control->geometry())) << what.toStdString();
            placed.push_back(control->geometry());
        }
    }
    EXPECT_TRUE(convert->isVisible());
    EXPECT_TRUE(find->isVisible());

    // The mark list ends with the three marks, the conversion's last.
    const QStringList memo = child<QPlainTextEdit>(page, "memoInfo")->toPlainText().split('\n');
    // Four lines are needed so that index memo.size() - 4 is in range.
    ASSERT_GE(memo.size(), 4);
    EXPECT_EQ(memo[memo.size() - 4], "The marks:");
    EXPECT_EQ(memo[memo.size() - 3], "- Yellow: file not found; left out.");
    EXPECT_EQ(memo[memo.size() - 2], "- Gray: not Ogg Vorbis; left out.");
    EXPECT_EQ(memo[memo.size() - 1], "- Light green: converted to Ogg Vorbis.");

    EXPECT_TRUE(tarnwell::test::saveScreenshot(window.grab(), "samples-convert-options.png"));
}

TEST_F(SamplesConvertOptions, MarksAndCellsFollowTheFileThatWillBeUsed)
{
    // The second argument is the channel count and the third the frame count, as the stereo WAV in
    // the conversion test shows.
    tarnwell::test::makeWav(dir / "hat.wav", 1, 400);
    tarnwell::test::makeOggVorbis(dir / "kick.ogg", 1, 400);
    tarnwell::test::makeOggVorbis(dir / "snare.ogg", 1, 400);
    tarnwell::SampleRegistry& registry = window.sampleRegistry();
    registry.registerSample(1, (dir / "hat.wav").string());
    // With "find by other extensions" off this slot has no file; with it on, the lookup takes
    // kick.ogg and the cells switch to its name and type.
    registry.registerSample(2, (dir / "KICK.WAV").string()); // only kick.ogg is on disk
    registry.registerSample(3, (dir / "snare.ogg").string());
    // No file of this name exists under any extension, so this slot stays yellow in every case.
    registry.registerSample(4, (dir / "gone.wav").string()); // nothing of that name
    // A selected row would be painted with the selection colour and hide its mark.
    list->clearSelection();
    // Slot 10 has no sample, so its painted colour is the unmarked background the other rows are
    // compared with.
    const QColor normal = rowColour(*list, list->viewport()->grab().toImage(), 10);

    struct Case {
        bool convert, find;
        std::vector<QColor> marks; // slots 1 to 4
        QString kickFile, kickType;
    };
    // Convert only turns the WAV's Silver into LightGreen; find only resolves KICK to kick.ogg,
    // clearing its Yellow and changing its cells; snare is an Ogg file and stays unmarked
    // throughout; the last case proves both toggles undo.
    const std::vector<Case> cases = {
        {false, false, {Silver, Yellow, normal, Yellow}, "KICK", "WAV"},
        {true, false, {LightGreen, Yellow, normal, Yellow}, "KICK", "WAV"},
        {false, true, {Silver, normal, normal, Yellow}, "kick", "OGG"},
        {true, true, {LightGreen, normal, normal, Yellow}, "kick", "OGG"},
        {false, false, {Silver, Yellow, normal, Yellow}, "KICK", "WAV"}, // back to as before
    };
    for (const Case& c : cases) {
        // Failures are labelled with the two box states, such as "1 0".
        SCOPED_TRACE(std::to_string(c.convert) + " " + std::to_string(c.find));
        // The list counts how often it asks for row marks; a rise after the clicks shows the list
        // repainted.
        const long long queriesBefore = list->markQueries();
        setChecked(convert, c.convert);
        setChecked(find, c.find);
        // The toggle alone repaints the list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->markQueries() > queriesBefore; }, 2000));
        const QImage image = list->viewport()->grab().toImage();
        for (int slot = 1; slot <= 4; ++slot)
            EXPECT_EQ(rowColour(*list, image, slot), c.marks[std::size_t(slot - 1)]) << "slot " << slot;
        EXPECT_EQ(cell(*list, 2, SamplesModel::ColumnFile), c.kickFile);
        EXPECT_EQ(cell(*list, 2, SamplesModel::ColumnType), c.kickType);
        // The missing file keeps its registered name whatever the options, since no other
        // extension matches.
        EXPECT_EQ(cell(*list, 4, SamplesModel::ColumnFile), "gone");
        // The page's options follow the boxes' states.
        EXPECT_EQ(page->sampleOptions().convertOtherFormats, c.convert);
        EXPECT_EQ(page->sampleOptions().findByOtherExtensions, c.find);
        if (c.convert && c.find) {
            EXPECT_TRUE(tarnwell::test::saveScreenshot(window.grab(), "samples-convert-options-marks.png"));
        }
    }
    // Finding by another extension changes only what the page shows; slot 2 still records the
    // upper-case WAV path.
    EXPECT_EQ(registry.findSlot(2)->path, (dir / "KICK.WAV").string()) << "the registry is never changed";
}

TEST_F(SamplesConvertOptions, ConversionThroughTheWindowPacksTheConvertedAndTheFoundSamples)
{
    tarnwell::test::makeWav(dir / "hat.wav", 2, 4410);
    tarnwell::test::makeOggVorbis(dir / "kick.ogg", 1, 400);
    window.sampleRegistry().registerSample(1, (dir / "hat.wav").string());
    window.sampleRegistry().registerSample(2, (dir / "KICK.WAV").string());
    // The ID names the output file, which is read back below as o2ma31.ojm.
    child<QLineEdit>(&window, "txtID")->setText("31");
    child<QLineEdit>(&window, "txtEXNotechart")->setText(qpath(tarnwell::test::demoDir() / "demo_ex.bms"));
    const fs::path out = dir / "out";
    // The output folder is created before the conversion writes into it.
    fs::create_directory(out);
    child<QLineEdit>(&window, "txtOutput")->setText(qpath(out));
    setChecked(convert, true);
    setChecked(find, true);

    // The log length is recorded first so only the lines this conversion adds are searched through
    // mid(before).
    const qsizetype before = window.outputPage()->logLines().size();
    // The answerer must exist before the conversion so it confirms the modal box and records its
    // text.
    tarnwell::test::ModalAnswerer answerer;
    ASSERT_TRUE(tarnwell::test::convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});

    // Of the two samples, one is converted and one is packed as found, and neither is counted as
    // missing or unsupported.
    EXPECT_TRUE(window.outputPage()->logLines().mid(before).contains(
        "    Samples: 1 packed, 1 converted, 0 not found, 0 unsupported"));
    const tarnwell::M30File ojm = tarnwell::ReadM30((out / "o2ma31.ojm").string());
    ASSERT_EQ(ojm.samples.size(), 2u);
    for (const tarnwell::M30SampleRecord& record : ojm.samples) {
        ASSERT_GE(record.data.size(), 4u);
        // Every record begins with the Ogg page marker "OggS", so both the converted WAV and the
        // found Ogg file are stored as Ogg data.
        EXPECT_EQ(std::string(record.data.begin(), record.data.begin() + 4), "OggS");
    }
    // The converted WAV keeps its length: 4410 stereo frames of 16 bits.
    EXPECT_EQ(ojm.samples[0].decodedBytes, 4410 * 2 * 2);
    // The converted data goes into the OJM; the source WAV is left on disk.
    EXPECT_TRUE(fs::exists(dir / "hat.wav")) << "the original is never changed";
}

TEST_F(SamplesConvertOptions, PreviewPlaysTheFileFoundByAnotherExtensionWithItsDecoder)
{
    tarnwell::test::makeOggVorbis(dir / "kick.ogg", 1, 4410);
    window.sampleRegistry().registerSample(1, (dir / "KICK.WAV").string()); // only kick.ogg is on disk
    auto* slotBox = child<QComboBox>(page, "txtPreviewSample");
    auto* play = child<QPushButton>(page, "btnPlaySample");
    // Typing the slot number picks slot 1 for the preview.
    slotBox->setEditText("1");
    // With find off, the registered KICK.WAV has no file, so there is nothing to play.
    EXPECT_FALSE(play->isEnabled()) << "the registered WAV file is missing";

    setChecked(find, true);
    // Turning find on enables Play at once, because the preview now resolves to kick.ogg.
    ASSERT_TRUE(play->isEnabled());
    tarnwell::DXAudioOut& output = page->previewPlayer()->output();
    ASSERT_NE(dynamic_cast<tarnwell::VorbisIn*>(output.input()), nullptr) << "chosen by the type of the file used";
    // The decoder reads the found file, not the registered path.
    EXPECT_EQ(output.input()->fileName(), dir / "kick.ogg");
    // The spy is connected before the click so the done signal cannot be missed.
    QSignalSpy done(&output, &tarnwell::DXAudioOut::done);
    QTest::mouseClick(play, Qt::LeftButton);
    // The 4410-frame sample must finish and signal done exactly once within 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 10000));
    EXPECT_EQ(play->text(), "Play");

    setChecked(find, false);
    // Turning find off makes the slot unplayable again.
    EXPECT_FALSE(play->isEnabled());
}

} // namespace
