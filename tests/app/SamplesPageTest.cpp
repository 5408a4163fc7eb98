// The Samples page on its own, driven like a user drives it: real sample
// files and charts on disk, the real list offscreen, marks read as pixels.
#include "app/SamplesBoxView.h"
#include "app/SamplesModel.h"
#include "app/SamplesPage.h"
#include "app/PreviewPlayer.h"
#include "MainWindowHelpers.h"
#include "core/LogSink.h"
#include "formats/M30Reader.h"
#include "convert/PackSamples.h"
#include "formats/M30Writer.h"
#include "formats/SampleRegistry.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tarnwell::SampleRegistry;
using tarnwell::test::cell;
using tarnwell::test::qpath;
using tarnwell::test::rowColour;
using tarnwell::test::Silver;
using tarnwell::test::TempDir;
using tarnwell::test::Yellow;

namespace {

// Each test builds the Samples page on its own registry and replaces its file, chart and BMS
// pickers with lambdas that read the fixture's fields, so a test answers a dialog by setting
// nextSample, chartFields or customChart before the action.
class SamplesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<SamplesPage>(registry);
        page->resize(716, 337);
        // An empty nextSample acts as a cancelled dialog, as the import test shows.
        page->setSampleFilePicker([this] { return nextSample; });
        // operator[] inserts an empty QString for a difficulty no test set, so an unset chart
        // field reads as empty.
        page->setChartPathProvider([this](int difficulty) { return chartFields[difficulty]; });
        page->setBmsFilePicker([this] { return customChart; });
        // Warnings from batch imports land in log.lines, which the batch tests count.
        page->setLogSink(&log);
        list = page->samplesBox();
        page->show();
        // The page must be exposed so grabs, clicks and tooltips use its real geometry.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    void TearDown() override
    {
        // Every message box a test causes must be taken with takeBoxes, or this check fails.
        EXPECT_TRUE(answerer.boxes.empty()) << "a box was shown that the test did not look at";
        // The page is destroyed here, before the registry, log and answerer it was given.
        page.reset();
    }

    // The boxes shown (and confirmed) since the last call.
    std::vector<tarnwell::test::ShownBox> takeBoxes()
    {
        std::vector<tarnwell::test::ShownBox> boxes;
        // Swapping leaves the answerer's list empty, so the next call returns only boxes shown
        // later.
        boxes.swap(answerer.boxes);
        return boxes;
    }

    template <typename T>
    T* child(const char* name)
    {
        T* widget = page->findChild<T*>(QString::fromLatin1(name));
        // Non-fatal, so the caller still gets nullptr and the test continues with the name in the
        // failure.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Slot n sits in row n - 1, as the checks through index(1, ...) for slot 2 show.
    void selectSlot(int slot) { list->selectRow(SamplesModel::rowOfSlot(slot)); }

    // The import goes to the selected row, so the slot is selected before the file is set and the
    // import runs.
    void importInto(int slot, const fs::path& file)
    {
        selectSlot(slot);
        nextSample = qpath(file);
        page->popImportSampleClick();
    }

    QImage grabList() const { return list->viewport()->grab().toImage(); }

    // Iterating the registry gives the order in which slots were first filled, which is the order
    // the OJM packs them.
    std::vector<int> registryOrder() const
    {
        std::vector<int> order;
        for (const tarnwell::TSample& sample : registry)
            order.push_back(sample.id);
        return order;
    }

    TempDir dir;
    tarnwell::test::ModalAnswerer answerer;
    SampleRegistry registry;
    tarnwell::VectorLogSink log;
    std::unique_ptr<SamplesPage> page;
    SamplesBoxView* list = nullptr;
    QString nextSample;
    std::map<int, QString> chartFields;
    QString customChart;
};

TEST_F(SamplesPageTest, StartsWithEmptySlotsAndTheFixedControls)
{
    ASSERT_EQ(list->objectName(), "SamplesBox");
    // One row per slot, so 999 rows with the slot number in the ID column.
    ASSERT_EQ(list->model()->rowCount(), 999);
    EXPECT_EQ(cell(*list, 1, SamplesModel::ColumnId), "1");
    EXPECT_EQ(cell(*list, 999, SamplesModel::ColumnId), "999");
    // An empty slot's cell holds no data at all, not an empty string.
    EXPECT_TRUE(list->model()->index(0, SamplesModel::ColumnFile).data().isNull());

    const QHeaderView* header = list->horizontalHeader();
    const std::vector<std::pair<QString, int>> columns = {{"ID", 35}, {"File", 151}, {"Type", 43}};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(), columns[column].first);
        EXPECT_EQ(header->sectionSize(column), columns[column].second);
    }
    EXPECT_EQ(header->sectionResizeMode(SamplesModel::ColumnId), QHeaderView::Fixed);
    // Each column keeps its own minimum when the user drags it narrower.
    list->horizontalHeader()->resizeSection(SamplesModel::ColumnFile, 10);
    list->horizontalHeader()->resizeSection(SamplesModel::ColumnType, 10);
    EXPECT_EQ(header->sectionSize(SamplesModel::ColumnFile), 40);
    EXPECT_EQ(header->sectionSize(SamplesModel::ColumnType), 43);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(list->showGrid());

    // In the window's page at its starting size (710 wide) the list is 250
    // wide; a wider page widens the list alone.
    page->resize(710, 337);
    QCoreApplication::processEvents();
    EXPECT_EQ(child<QWidget>("panelRight")->width(), 520);
    EXPECT_EQ(list->width(), 250);
    // Growing the page by 100 pixels adds all 100 to the list, from 250 to 350, while the left
    // panel keeps 190.
    page->resize(810, 337);
    QCoreApplication::processEvents();
    EXPECT_EQ(list->width(), 350);
    EXPECT_EQ(child<QWidget>("panelLeft")->width(), 190);
    EXPECT_EQ(child<QWidget>("SampleInfo")->width(), 270);
    EXPECT_EQ(child<QWidget>("memoInfo")->geometry(), QRect(10, 10, 251, 316));
    EXPECT_EQ(child<QWidget>("groupLoadSamples")->geometry(), QRect(0, 112, 188, 102));
    EXPECT_EQ(child<QWidget>("TabsPreview")->geometry(), QRect(0, 218, 166, 126));

    // The help text tells what the program does with other formats, naming
    // the check boxes as they read, and explains the marks and the mouse.
    const QString memo = child<QPlainTextEdit>("memoInfo")->toPlainText();
    EXPECT_FALSE(memo.contains("upcoming", Qt::CaseInsensitive));
    EXPECT_FALSE(memo.contains("placeholder", Qt::CaseInsensitive));
    EXPECT_FALSE(memo.contains("manually", Qt::CaseInsensitive));
    for (const char* box : {"chkConvertSamples", "chkFindSamples"})
        EXPECT_TRUE(memo.contains('"' + child<QCheckBox>(box)->text() + '"')) << box;
    for (const char* words : {"MP3, WAV and WMA", "Yellow", "Gray", "Light green", "double-click"})
        EXPECT_TRUE(memo.contains(QString::fromLatin1(words))) << words;
    EXPECT_TRUE(child<QPlainTextEdit>("memoInfo")->isReadOnly());

    auto* type = child<QComboBox>("comboOJMType");
    // The OJM type is fixed at M30 and cannot be changed.
    EXPECT_FALSE(type->isEnabled());
    EXPECT_EQ(type->currentText(), "M30");
    auto* encryption = child<QComboBox>("comboOJMEncryption");
    ASSERT_EQ(encryption->count(), 2);
    EXPECT_EQ(encryption->itemText(0), "None");
    EXPECT_EQ(encryption->itemText(1), "Qorv");
    // scrambleIndex follows the encryption combo's index: 0 for "None", 1 for "Qorv".
    EXPECT_EQ(page->scrambleIndex(), 0);
    encryption->setCurrentIndex(1);
    EXPECT_EQ(page->scrambleIndex(), 1);

    EXPECT_EQ(child<QGroupBox>("groupOJMOutput")->title(), "OJM Output");
    EXPECT_EQ(child<QGroupBox>("groupLoadSamples")->title(), "Batch Load Samples From");
    EXPECT_EQ(child<QPushButton>("btnLoadSamples")->text(), "OK");
    EXPECT_TRUE(child<QRadioButton>("radioBMSSamples")->isChecked());
    // The folder source is disabled, so the chart source is the only batch choice.
    EXPECT_FALSE(child<QRadioButton>("radioFolderSamples")->isEnabled());
    EXPECT_EQ(child<QComboBox>("comboLoadFrom")->currentText(), "Easy");
    // Indices 0 to 2 pick the three chart fields and index 3 is "Custom...", as the batch tests
    // use them.
    EXPECT_EQ(child<QComboBox>("comboLoadFrom")->count(), 4);

    const QList<QAction*> popup = page->samplesPopup()->actions();
    ASSERT_EQ(popup.size(), 3);
    EXPECT_EQ(popup[0]->text(), "&Import...");
    EXPECT_TRUE(popup[1]->isSeparator());
    EXPECT_EQ(popup[2]->text(), "&Delete");
    // With no row selected, the popup's Delete is disabled.
    EXPECT_FALSE(popup[2]->isEnabled());
}

TEST_F(SamplesPageTest, ImportsReplacesDeletesAndPacksInFirstFilledOrder)
{
    // Frame counts tell the packed samples apart.
    const std::vector<std::pair<std::string, long>> files = {
        {"a.ogg", 1000}, {"b.ogg", 2000}, {"c.ogg", 3000}, {"d.ogg", 4000}};
    // Each file has a different frame count, so the packed bytes identify which file went where.
    for (const auto& [name, frames] : files)
        tarnwell::test::makeOggVorbis(dir / name, 1, frames);

    // The menu's import fills the first free slot even with a row selected.
    for (const char* name : {"a.ogg", "b.ogg", "c.ogg"}) {
        // Slot 7 is empty and selected, yet the menu import still fills slots 1, 2 and 3 in turn.
        selectSlot(7);
        nextSample = qpath(dir / name);
        page->menuSampleClick();
    }
    EXPECT_EQ(registryOrder(), (std::vector<int>{1, 2, 3}));
    // The menu import leaves no row selected.
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_EQ(cell(*list, 2, SamplesModel::ColumnFile), "b");
    EXPECT_EQ(cell(*list, 2, SamplesModel::ColumnType), "OGG");

    // Replacing slot 1 keeps it first in the registry order.
    importInto(1, dir / "d.ogg"); // replaces slot 1 in its place
    EXPECT_EQ(cell(*list, 1, SamplesModel::ColumnFile), "d");

    selectSlot(2);
    page->popDeleteSampleClick();
    EXPECT_EQ(registry.findSlot(2), nullptr);
    EXPECT_TRUE(list->model()->index(1, SamplesModel::ColumnFile).data().isNull());
    EXPECT_TRUE(list->model()->index(1, SamplesModel::ColumnType).data().isNull());

    // A double-click on a row imports into that row.
    nextSample = qpath(dir / "b.ogg");
    const QRect row2 = list->visualRect(list->model()->index(1, SamplesModel::ColumnFile));
    // Slot 2 was emptied, so the double-click imports b.ogg into it; the refilled slot goes to the
    // end of the order, giving 1, 3, 2.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row2.center());
    EXPECT_EQ(cell(*list, 2, SamplesModel::ColumnFile), "b");
    EXPECT_EQ(registryOrder(), (std::vector<int>{1, 3, 2}));

    // Cancelling the dialog changes nothing.
    nextSample.clear();
    page->menuSampleClick();
    EXPECT_EQ(registry.count(), 3);

    // The OJM is named from the ID "7" and written from the registry's order.
    tarnwell::WriteM30(dir.path().string(), "7", 0, registry);
    const tarnwell::M30File ojm = tarnwell::ReadM30((dir / "o2ma7.ojm").string());
    ASSERT_EQ(ojm.samples.size(), 3u);
    // Records follow the registry order 1, 3, 2, and each reference is the slot number minus one:
    // slot 1 holds d (0), slot 3 holds c (2), slot 2 holds b (1).
    const std::vector<std::pair<int, std::string>> expected = {{0, "d"}, {2, "c"}, {1, "b"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ojm.samples[i].reference, expected[i].first);
        EXPECT_EQ(ojm.samples[i].name, expected[i].second);
        // Ogg files are packed byte for byte as they are on disk.
        EXPECT_EQ(ojm.samples[i].data, tarnwell::test::readFile(dir / (expected[i].second + ".ogg")));
    }
}

TEST_F(SamplesPageTest, ARowClickedIsThePreviewsSlotAndADoubleClickPlaysIt)
{
    // Playback needs a real audio output device.
    ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty()) << "needs the sound output of scripts/run-tests";
    // Twenty seconds of audio keeps the kick playing through the later status checks.
    tarnwell::test::makeOggVorbis(dir / "kick.ogg", 1, 20 * 44100);
    tarnwell::test::makeOggVorbis(dir / "snare.ogg", 1, 44100);
    importInto(3, dir / "kick.ogg");
    auto* slotBox = child<QComboBox>("txtPreviewSample");
    auto* play = child<QPushButton>("btnPlaySample");
    PreviewPlayer* player = page->previewPlayer();
    // The centre of a slot's File cell, where the mouse clicks land.
    const auto rowCentre = [&](int slot) {
        return list->visualRect(list->model()->index(SamplesModel::rowOfSlot(slot), SamplesModel::ColumnFile))
            .center();
    };
    // Waits up to 15 seconds until the output has finished opening its input, which Play needs.
    const auto opened = [&] {
        return QTest::qWaitFor([&] { return !player->output().inputOpenPending(); }, 15000);
    };

    // The row chosen for the import is the preview's, and its new sample can be played at once.
    EXPECT_EQ(slotBox->currentText(), "3");
    ASSERT_TRUE(opened());
    EXPECT_TRUE(play->isEnabled());
    // The selection is cleared and the slot box set to 1 so the click must change both.
    list->clearSelection();
    slotBox->setEditText("1");
    // A click on a row holding a sample makes it the preview's, ready to play.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(3));
    EXPECT_EQ(slotBox->currentText(), "3");
    ASSERT_TRUE(opened());
    EXPECT_TRUE(play->isEnabled());
    // An empty row: nothing to play.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(5));
    EXPECT_EQ(slotBox->currentText(), "5");
    EXPECT_FALSE(play->isEnabled());
    // Moving the selection with the keys does the same.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    // Two presses move the selection up from slot 5 to slot 3.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->selectedRow(), SamplesModel::rowOfSlot(3));
    EXPECT_EQ(slotBox->currentText(), "3");
    ASSERT_TRUE(opened());

    // A double-click on it plays it, and imports nothing.
    nextSample = qpath(dir / "snare.ogg");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->output().status() == tarnwell::DXAudioOut::Status::Playing; },
                                5000));
    EXPECT_EQ(play->text(), "Pause");
    EXPECT_EQ(cell(*list, 3, SamplesModel::ColumnFile), "kick");
    EXPECT_EQ(registry.count(), 1);
    // Double-clicking it again starts it again from its beginning; it keeps playing.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(3));
    // Checked at once: the restart does not stop playback even briefly as far as the status shows.
    EXPECT_EQ(player->output().status(), tarnwell::DXAudioOut::Status::Playing);

    // A double-click on an empty row imports into it, as before.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(6));
    EXPECT_EQ(cell(*list, 6, SamplesModel::ColumnFile), "snare");
    EXPECT_EQ(registry.count(), 2);
    // Playback is stopped before the fixture destroys the page.
    player->shutdown();
}

TEST_F(SamplesPageTest, LongNamesAreElidedInTheMiddleWithTheWholeNameAsTooltip)
{
    const std::string name = "a_very_long_sample_name_for_the_kick_drum_of_the_second_chorus_take_07";
    tarnwell::test::makeOggVorbis(dir / (name + ".ogg"), 1, 1000);
    importInto(2, dir / (name + ".ogg"));
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    const QModelIndex file = list->model()->index(SamplesModel::rowOfSlot(2), SamplesModel::ColumnFile);
    ASSERT_EQ(file.data().toString(), QString::fromStdString(name));
    // The name must be wider than the File column, or the elision and tooltip would test nothing.
    EXPECT_GT(list->fontMetrics().horizontalAdvance(QString::fromStdString(name)), list->columnWidth(1))
        << "the name must be too long for its cell";
    EXPECT_EQ(file.data(Qt::ToolTipRole).toString(), QString::fromStdString(name));
    // Only the File cell of a filled slot has a tooltip; the Type cell and an empty slot's File
    // cell have none.
    EXPECT_TRUE(list->model()->index(SamplesModel::rowOfSlot(2), SamplesModel::ColumnType).data(Qt::ToolTipRole).isNull());
    EXPECT_TRUE(list->model()->index(SamplesModel::rowOfSlot(4), SamplesModel::ColumnFile).data(Qt::ToolTipRole).isNull());

    // Resting the mouse on the cell shows the whole name.
    const QPoint at = list->visualRect(file).center();
    // A ToolTip help event at the cell centre, with its global position from mapToGlobal, stands
    // for the mouse resting there.
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &help);
    // The tooltip may appear asynchronously, so the test waits up to 3 seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 3000));
    EXPECT_EQ(QToolTip::text(), QString::fromStdString(name));
    // Hiding it keeps the tooltip from lasting into later tests.
    QToolTip::hideText();
}

TEST_F(SamplesPageTest, MarksFollowTheFilesOnDiskAtEveryPaint)
{
    tarnwell::test::makeOggVorbis(dir / "kick.ogg", 1, 500);
    tarnwell::test::makeOggVorbis(dir / "snare.ogg", 1, 500);
    tarnwell::test::makeWav(dir / "hat.wav", 1, 500);
    // A file with no extension has an empty type, which is not Ogg Vorbis, so it is marked Silver.
    tarnwell::test::writeText(dir / "noext", "x");
    // A directory with an Ogg name, which must still be marked missing.
    fs::create_directory(dir / "folder.ogg");
    const std::string folder = dir.path().string() + "/";

    struct Row {
        int slot;
        std::string path;
        QColor mark; // invalid: the normal background
    };
    const std::vector<Row> rows = {
        {1, folder + "kick.ogg", {}},
        {2, folder + "hat.wav", Silver},
        {3, folder + "missing.ogg", Yellow},
        {4, folder + "missing.wav", Yellow}, // missing wins over the type
        {5, folder + "SNARE.OGG", {}},       // found ignoring case, as a chart names it
        {6, folder + "noext", Silver},       // type ""
        {7, folder + "folder.ogg", Yellow},  // a folder is no file
    };
    for (const Row& row : rows)
        registry.registerSample(row.slot, row.path);

    // Slot 10 is never registered, so its colour is the unmarked background.
    const int emptySlot = 10;
    QImage image = grabList();
    const QColor normal = rowColour(*list, image, emptySlot);
    // The normal colour must differ from both marks, or unmarked rows would pass any check.
    ASSERT_NE(normal, Yellow);
    ASSERT_NE(normal, Silver);
    for (const Row& row : rows)
        EXPECT_EQ(rowColour(*list, image, row.slot), row.mark.isValid() ? row.mark : normal) << "slot " << row.slot;

    // A file deleted and restored while the page is shown.
    const std::vector<std::uint8_t> kick = tarnwell::test::readFile(dir / "kick.ogg");
    fs::remove(dir / "kick.ogg");
    // Each grab repaints, so a removal on disk shows on the next paint with no other event.
    EXPECT_EQ(rowColour(*list, grabList(), 1), Yellow);
    tarnwell::test::writeFile(dir / "kick.ogg", kick);
    EXPECT_EQ(rowColour(*list, grabList(), 1), normal);

    // Emptying a marked slot gives back the normal background.
    registry.remove(3);
    EXPECT_EQ(rowColour(*list, grabList(), 3), normal);
}

TEST_F(SamplesPageTest, DeleteIsOfferedOnlyForASelectedFilledSlot)
{
    // x.ogg is never created; a slot counts as filled by being registered, so Delete is still
    // offered.
    registry.registerSample(3, (dir / "x.ogg").string());
    QWidget* viewport = list->viewport();
    QMenu* popup = page->samplesPopup();
    QAction* deleteAction = popup->findChild<QAction*>("popDeleteSample");
    ASSERT_NE(deleteAction, nullptr);

    struct Case {
        int slot; // 0: open the menu with no row selected
        bool deleteEnabled;
    };
    // Slot 3 is filled, slot 4 empty, 0 means no selection, and slot 3 again shows Delete comes
    // back after being disabled.
    for (const Case& c : {Case{3, true}, Case{4, false}, Case{0, false}, Case{3, true}}) {
        // With no row selected the menu opens at (5, 5).
        QPoint pos(5, 5);
        if (c.slot) {
            pos = list->visualRect(list->model()->index(SamplesModel::rowOfSlot(c.slot), 1)).center();
            // A right-click selects the row under the mouse before the menu opens.
            QTest::mouseClick(viewport, Qt::RightButton, {}, pos);
            ASSERT_EQ(list->selectedRow(), SamplesModel::rowOfSlot(c.slot));
        } else {
            list->clearSelection();
        }
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QCoreApplication::sendEvent(viewport, &event);
        ASSERT_TRUE(popup->isVisible()) << "slot " << c.slot;
        EXPECT_EQ(deleteAction->isEnabled(), c.deleteEnabled) << "slot " << c.slot;
        EXPECT_TRUE(popup->findChild<QAction*>("popImportSample")->isEnabled());
        // The menu is closed so the next case opens it afresh.
        popup->close();
    }

    // "&Delete" empties the selected slot.
    selectSlot(3);
    // The popup is opened with slot 3 selected, as in the loop above, before Delete is triggered.
    page->SamplesBoxContextPopup();
    deleteAction->trigger();
    EXPECT_EQ(registry.count(), 0);
    EXPECT_TRUE(list->model()->index(2, SamplesModel::ColumnFile).data().isNull());
}

TEST_F(SamplesPageTest, ImportWithEverySlotInUseAndNoSelectionRegistersNothing)
{
    // Fills all 999 slots with names that need no file on disk.
    for (int slot = 1; slot <= SampleRegistry::SlotCount; ++slot)
        registry.registerSample(slot, "s" + std::to_string(slot) + ".ogg");
    nextSample = qpath(dir / "new.ogg");

    // No row is selected and no slot is free, so the import shows one box and registers nothing.
    page->menuSampleClick();
    const std::vector<tarnwell::test::ShownBox> boxes = takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tarnwell");
    EXPECT_EQ(boxes[0].text, "All 999 sample slots are in use.");
    EXPECT_EQ(registry.count(), 999);
    // The first and last slots keep their paths, so nothing was moved or replaced.
    EXPECT_EQ(registry.at(0).path, "s1.ogg");
    EXPECT_EQ(registry.at(998).path, "s999.ogg");

    // With a row selected the import still replaces that slot.
    importInto(500, dir / "new.ogg");
    EXPECT_EQ(registry.findSlot(500)->path, (dir / "new.ogg").string());
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(SamplesPageTest, BatchImportsFromEachChartFieldThroughTheOkButton)
{
    fs::create_directory(dir / "song");
    const std::string charts[3] = {"ex.bms", "nx.bms", "hx.bms"};
    for (int difficulty = 0; difficulty < 3; ++difficulty) {
        // "#WAV01" to "#WAV03" name slots 1 to 3, one per chart, while "#wav00" names slot 0,
        // which is out of range and draws a warning; lines end in CRLF.
        tarnwell::test::writeText(dir / "song" / charts[difficulty],
                                  "#TITLE x\r\n#WAV0" + std::to_string(difficulty + 1) + " kick" + std::to_string(difficulty)
                                      + ".ogg\r\n#wav00 nothing.wav\r\n");
        chartFields[difficulty] = qpath(dir / "song" / charts[difficulty]);
    }
    auto* combo = child<QComboBox>("comboLoadFrom");
    auto* ok = child<QPushButton>("btnLoadSamples");

    for (int difficulty = 0; difficulty < 3; ++difficulty) {
        combo->setCurrentIndex(difficulty);
        // OK imports from the chart field the combo picks.
        QTest::mouseClick(ok, Qt::LeftButton);
        const tarnwell::TSample* sample = registry.findSlot(difficulty + 1);
        ASSERT_NE(sample, nullptr) << charts[difficulty];
        // The registered name is the chart's name upper-cased, joined to the chart's folder.
        EXPECT_EQ(sample->path, (dir / "song").string() + "/KICK" + std::to_string(difficulty) + ".OGG");
        EXPECT_EQ(cell(*list, difficulty + 1, SamplesModel::ColumnFile), "KICK" + QString::number(difficulty));
        const std::vector<tarnwell::test::ShownBox> boxes = takeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
        EXPECT_EQ(boxes[0].caption, "Tarnwell");
        EXPECT_EQ(boxes[0].text, "Samples successfully imported!");
    }
    EXPECT_EQ(registryOrder(), (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(log.lines.size(), 3u); // one warning per chart for "#wav00"
    EXPECT_EQ(log.lines[0], "  Warning: #WAV line 3 names no sample slot 1 to 999.");

    // Enter that no control takes starts "OK" too.
    registry.remove(1);
    combo->setCurrentIndex(0);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_NE(registry.findSlot(1), nullptr);
    EXPECT_EQ(takeBoxes().size(), 1u);

    // A field naming no existing file, or a folder, does nothing, silently.
    for (const QString& field : {QString(), qpath(dir / "song" / "gone.bms"), qpath(dir / "song")}) {
        chartFields[0] = field;
        combo->setCurrentIndex(0);
        ok->click();
        EXPECT_TRUE(takeBoxes().empty());
    }
    // Three slots: the two kept from before and slot 1 refilled by the Return key.
    EXPECT_EQ(registry.count(), 3);
}

TEST_F(SamplesPageTest, CustomBatchImportUsesTheBmsPickerAndReportsUnreadableCharts)
{
    auto* combo = child<QComboBox>("comboLoadFrom");
    combo->setCurrentIndex(3);
    ASSERT_EQ(combo->currentText(), "Custom...");
    auto* ok = child<QPushButton>("btnLoadSamples");

    // An empty picker result is a cancelled dialog: no import and no box.
    customChart.clear(); // cancelled
    ok->click();
    EXPECT_EQ(registry.count(), 0);
    EXPECT_TRUE(takeBoxes().empty());

    // Base 36 slot names: "0Z" is 35 and "RR" is 27 × 36 + 27 = 999; lines end in plain LF.
    tarnwell::test::writeText(dir / "custom.bms", "#WAV0Z bass.wav\n#WAVRR last.ogg\n");
    customChart = qpath(dir / "custom.bms");
    ok->click();
    EXPECT_EQ(registryOrder(), (std::vector<int>{35, 999}));
    EXPECT_EQ(cell(*list, 999, SamplesModel::ColumnType), "OGG");
    EXPECT_EQ(takeBoxes().size(), 1u);

    // A chart that cannot be read: an error box with the reader's message, no success box.
    customChart = qpath(dir / "vanished.bms");
    // The custom menu entry takes the same path as OK with "Custom..." picked.
    page->menuSampleCustomClick();
    const std::vector<tarnwell::test::ShownBox> boxes = takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].caption, "Tarnwell");
    EXPECT_TRUE(boxes[0].text.contains("vanished.bms")) << boxes[0].text.toStdString();
    // The failed chart leaves the two samples from before.
    EXPECT_EQ(registry.count(), 2);
}

TEST_F(SamplesPageTest, MarksAreWorkedOutOnlyForPaintedRows)
{
    std::string chart;
    for (int slot = 1; slot <= SampleRegistry::SlotCount; ++slot) {
        // Each slot is written as two base-36 digits, slot / 36 then slot % 36; 999 gives 27, 27,
        // which is "RR".
        static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        chart += std::string("#WAV") + digits[slot / 36] + digits[slot % 36] + " s" + std::to_string(slot) + ".wav\n";
    }
    tarnwell::test::writeText(dir / "full.bms", chart);
    // Field 1 is the one menuSampleNormalClick imports from.
    chartFields[1] = qpath(dir / "full.bms");
    // Pending paints are flushed before the counter is read so they do not count against the
    // import.
    QCoreApplication::processEvents();

    const long long before = list->markQueries();
    page->menuSampleNormalClick();
    QCoreApplication::processEvents();
    ASSERT_EQ(registry.count(), 999);
    EXPECT_EQ(takeBoxes().size(), 1u);
    // The visible rows run from the row at the viewport's top pixel to the row at its bottom
    // pixel.
    const int visibleRows = list->rowAt(list->viewport()->height() - 1) - list->rowAt(0) + 1;
    ASSERT_GT(visibleRows, 5);
    // A range of 6 to 39 visible rows keeps the bound below far from 999.
    ASSERT_LT(visibleRows, 40);
    // At most a repaint or two of the visible rows, never all 999.
    EXPECT_LE(list->markQueries() - before, 2 * visibleRows);

    // One paint asks once per visible row, however many cells it draws.
    const long long beforeGrab = list->markQueries();
    grabList();
    // Three columns are drawn per row, yet the mark is asked for once per row.
    EXPECT_EQ(list->markQueries() - beforeGrab, visibleRows);

    list->scrollToBottom();
    const QImage bottom = grabList();
    // s999.wav does not exist, so the last row is marked missing after scrolling, and its name
    // shows upper-cased.
    EXPECT_EQ(rowColour(*list, bottom, 999), Yellow);
    EXPECT_EQ(cell(*list, 999, SamplesModel::ColumnFile), "S999");
}

TEST_F(SamplesPageTest, RealChartFillsTheListAndMarksItsFiles)
{
    const fs::path corpus = tarnwell::test::corpusDir() / "bms-rs" / "lilith_mx.bms";
    // The test needs the external chart corpus and is skipped without it.
    if (!fs::exists(corpus))
        GTEST_SKIP() << "no chart corpus";
    fs::create_directory(dir / "song");
    fs::copy_file(corpus, dir / "song" / "lilith_mx.bms");
    // The chart names "kick_002.wav" (slot 1); the import registers it upper-cased.
    tarnwell::test::makeWav(dir / "song" / "kick_002.wav", 1, 100);
    chartFields[2] = qpath(dir / "song" / "lilith_mx.bms");

    // Field 2 is the one menuSampleHardClick imports from.
    page->menuSampleHardClick();
    ASSERT_EQ(takeBoxes().size(), 1u);
    // 1282 "#WAV" lines: 995 name slots 1 to 999, 287 name slots above 999.
    EXPECT_EQ(registry.count(), 995);
    // Each of the 287 out-of-range lines writes one warning.
    EXPECT_EQ(log.lines.size(), 287u);
    EXPECT_EQ(cell(*list, 1, SamplesModel::ColumnFile), "KICK_002");
    EXPECT_EQ(cell(*list, 1, SamplesModel::ColumnType), "WAV");

    const QImage image = grabList();
    EXPECT_EQ(rowColour(*list, image, 1), Silver); // found ignoring case, not Ogg Vorbis
    EXPECT_EQ(rowColour(*list, image, 2), Yellow); // no file
}

TEST_F(SamplesPageTest, OpenSampleDialogStartsOnCompatibleFilesAndKeepsTheLastChoice)
{
    tarnwell::test::makeOggVorbis(dir / "one.ogg", 1, 300);
    tarnwell::test::makeOggVorbis(dir / "two.ogg", 1, 300);
    // An empty picker makes the page use its own file dialog.
    page->setSampleFilePicker({}); // the real dialog

    QFileDialog* dialog = page->sampleFileDialog();
    EXPECT_EQ(dialog->windowTitle(), "Import sample...");
    // The dialog starts in the application's folder.
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), SamplesPage::sampleFileFilters());
    EXPECT_EQ(dialog->selectedNameFilter(), "Compatible Sound Files (*.mp3 *.ogg *.wav *.wma)");

    QString filterOnOpen;
    // The hook runs when the dialog opens: it records the filter shown then, picks another filter,
    // moves to the file's folder and chooses the file; file and filter are captured by value
    // because the hook runs later.
    auto chooseWhenOpen = [&](const fs::path& file, const QString& filter) {
        answerer.onFileDialog = [&, file, filter](QFileDialog* open) {
            filterOnOpen = open->selectedNameFilter();
            open->selectNameFilter(filter);
            open->setDirectory(qpath(file.parent_path()));
            tarnwell::test::choose(qpath(file))(open);
        };
    };
    chooseWhenOpen(dir / "one.ogg", "Ogg Vorbis Files (*.ogg)");
    page->menuSampleClick();
    // The first opening shows the compatible-files filter.
    EXPECT_EQ(filterOnOpen, "Compatible Sound Files (*.mp3 *.ogg *.wav *.wma)");
    ASSERT_NE(registry.findSlot(1), nullptr);
    EXPECT_EQ(fs::path(registry.findSlot(1)->path), dir / "one.ogg");

    chooseWhenOpen(dir / "two.ogg", "Wave Files (*.wav)");
    page->menuSampleClick();
    // The second opening shows the filter picked the first time, so the dialog keeps the user's
    // last filter.
    EXPECT_EQ(filterOnOpen, "Ogg Vorbis Files (*.ogg)");
    ASSERT_NE(registry.findSlot(2), nullptr);
}

} // namespace
