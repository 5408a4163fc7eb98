// The main window driven by object name: start-up state, keystroke filters,
// pictures, conversions from the button and the menu, and their boxes.
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include "app/OutputPage.h"
#include "app/SongInfoPage.h"
#include "app/TarnwellApplication.h"
#include "app/TfrmMain.h"
#include "core/Error.h"
#include "core/Product.h"
#include "core/OutputFolderLock.h"
#include "convert/ConversionRun.h"
#include "formats/M30Reader.h"
#include "formats/OjnReader.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QTest>

#include <archive.h>
#include <gtest/gtest.h>
#include <vorbis/codec.h>
extern "C" {
#include <libavutil/avutil.h>
}

#include <memory>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::choose;
using tarnwell::test::convertAndWait;
using tarnwell::test::ModalAnswerer;
using tarnwell::test::NoSamplesQuestion;
using tarnwell::test::qpath;
using tarnwell::test::replaceQuestion;
using tarnwell::test::TempDir;

namespace {

// Shorthand for the line edits the tests look up by object name; tests that cannot go on without
// the field check the result against nullptr before using it.
QLineEdit* edit(QWidget* root, const char* name) { return child<QLineEdit>(root, name); }

// The log lines below the ones that were there before.
QStringList newLines(const TfrmMain& window, qsizetype before)
{
    // Returns the log from index `before` on, so a test that notes the line count before a run
    // sees only what that run appended; for example, with the five banner lines and `before` = 5,
    // only the run's own lines remain, and an unchanged log gives an empty list.
    return window.outputPage()->logLines().mid(before);
}

// Each test gets a fresh shown window and its own temporary folder, so no field text, picture, log
// line or output file carries over from one test to the next.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        // The window must be on screen before tests check isVisible on labels or grab pixels; if
        // it never gets exposed, the ASSERT in SetUp stops the test there.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    TfrmMain window;
    TempDir dir;
};

TEST_F(MainWindow, StartsWithBannerDefaultsAndDisabledItems)
{
    EXPECT_EQ(window.windowTitle(), "Tarnwell RC2 0.2.0");
    EXPECT_EQ(QCoreApplication::applicationName(), "Tarnwell");
    // The central area keeps a fixed 724 by 450 size at start-up.
    EXPECT_EQ(window.centralWidget()->size(), QSize(724, 450));

    // The banner is five lines: a blank line, three indented lines of text and another blank line;
    // the conversion test later checks that it stays at the top of the log.
    const QStringList banner{"", "  Tarnwell RC2 0.2.0", "  exclusive alpha release candidate",
                             "  BMS to OJN/OJM converter", ""};
    EXPECT_EQ(window.outputPage()->logLines(), banner);
    // By default the output folder is the program's own folder, written with the platform's
    // separators.
    EXPECT_EQ(edit(&window, "txtOutput")->text(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(child<QComboBox>(&window, "comboTextEncoding")->currentText(), "CP949");
    EXPECT_EQ(child<QComboBox>(&window, "comboTextEncoding")->count(), 4);

    auto* tabs = child<QTabWidget>(&window, "Tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentIndex(), 0);
    const QStringList captions{"Song Information", "Samples", "Key Mapping", "Output"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->tabText(i), captions[i]);
        // Pages are named Tab1 to Tab4 in tab order (index i gives "Tab" + (i + 1)), so the key
        // mapping page at index 2 is "Tab3".
        EXPECT_EQ(tabs->widget(i)->objectName(), QStringLiteral("Tab%1").arg(i + 1));
    }

    EXPECT_EQ(edit(&window, "txtID")->text(), "");
    EXPECT_EQ(edit(&window, "txtOJNVersion")->text(), "0.0");
    EXPECT_EQ(edit(&window, "txtOJNFormat")->text(), "2.9");
    // The OJN format field shows 2.9 and is disabled, so the user cannot edit it.
    EXPECT_FALSE(edit(&window, "txtOJNFormat")->isEnabled());
    EXPECT_EQ(child<QComboBox>(&window, "txtGenre")->currentText(), "Etc");
    // "Etc" is the genre at index 10 of the list, and it is the one selected at start-up.
    EXPECT_EQ(child<QComboBox>(&window, "txtGenre")->currentIndex(), 10);
    EXPECT_EQ(child<QTabWidget>(&window, "PageControl1")->currentIndex(), 0);
    // With no picture loaded, only the preview placeholder is visible and the page holds no
    // preview data.
    EXPECT_FALSE(child<QLabel>(&window, "imgPreview")->isVisible());
    EXPECT_FALSE(child<QLabel>(&window, "imgLoading")->isVisible());
    EXPECT_TRUE(child<QLabel>(&window, "imgPreviewBack")->isVisible());
    EXPECT_FALSE(window.songInfoPage()->previewPicture().present());
    EXPECT_EQ(child<QPushButton>(&window, "btnConvert")->text(), "Convert now");

    // The delete items stay disabled until a picture is loaded, and the two sample items listed
    // here also start disabled; the streamed name tells which action failed.
    for (const char* disabled : {"popPreviewDelete", "popLoadingDelete", "menuDummySample", "menuSampleFolder"}) {
        auto* action = child<QAction>(&window, disabled);
        ASSERT_NE(action, nullptr) << disabled;
        EXPECT_FALSE(action->isEnabled()) << disabled;
    }
    for (const char* enabled : {"menuSave", "menuAllBMS", "menuExit", "menuAbout", "menuSample", "menuSampleBMS",
                                "menuSampleEasy", "menuSampleCustom", "menuImportPreview", "menuImportLoading"}) {
        auto* action = child<QAction>(&window, enabled);
        ASSERT_NE(action, nullptr) << enabled;
        EXPECT_TRUE(action->isEnabled()) << enabled;
    }
    EXPECT_EQ(child<QAction>(&window, "menuSave")->text(), "&Save OJN/OJM");
}

// One step of typing into a field.
struct Step {
    // The kind selects which fields a step uses: Type, Paste and MenuPaste read `text`, Key reads
    // `key` and `modifiers`, and SelectAll reads none of them.
    enum Kind { Type, Key, Paste, MenuPaste, SelectAll } kind;
    QString text;
    // These defaults let the text-only builders below leave the key fields unset.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// One table row: a name for the trace, the field's object name, the text set before the steps, the
// steps, and the text the field must hold at the end.
struct FilterCase {
    const char* name;
    const char* field;
    QString start;
    std::vector<Step> steps;
    QString expected;
};

// The builders fill Step by aggregate order: kind, then text, then key and modifiers.
Step type(const QString& text) { return {Step::Type, text}; }
Step key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { return {Step::Key, {}, k, m}; }
Step paste(const QString& text) { return {Step::Paste, text}; }
Step menuPaste(const QString& text) { return {Step::MenuPaste, text}; }
Step selectAll() { return {Step::SelectAll, {}}; }

TEST_F(MainWindow, KeystrokeFiltersPassOnlyWhatTheFieldTakes)
{
    // Worked rows: "12a- .34x5" keeps only the digits and stops at four, giving "1234"; in the
    // partial-replace row, Home and Right put the cursor after "1", two Shift+Right select "23",
    // and "0" replaces them to give "104", which shows that a full ID still takes a digit that
    // replaces a selection; in a level field Ctrl+A is dropped as a character, so "3" is appended
    // and gives "123".
    const std::vector<FilterCase> cases{
        {"digits up to four", "txtID", "", {type("12a- .34x5")}, "1234"},
        {"level holds three", "txtEXLvl", "", {type("9876")}, "987"},
        {"backspace passes", "txtID", "123", {key(Qt::Key_End), key(Qt::Key_Backspace)}, "12"},
        {"Ctrl+X cuts nothing", "txtNXLvl", "12", {selectAll(), key(Qt::Key_X, Qt::ControlModifier)}, "12"},
        {"paste of digits", "txtID", "1", {key(Qt::Key_End), paste("23")}, "123"},
        {"paste holding a letter", "txtID", "1", {key(Qt::Key_End), paste("2a3")}, "1"},
        {"paste with a line end", "txtHXLvl", "", {paste("12\n")}, ""},
        {"comma becomes point", "txtOJNVersion", "", {type("1,5")}, "1.5"},
        {"second point or comma", "txtOJNVersion", "", {type("1,5"), type("."), type(",")}, "1.5"},
        {"point refused over selection", "txtOJNVersion", "0.0", {selectAll(), type(".")}, "0.0"},
        {"digit replaces selection", "txtOJNVersion", "0.0", {selectAll(), type("7")}, "7"},
        {"version letters", "txtOJNVersion", "", {type("v2-e")}, "2"},
        {"paste of a comma number", "txtOJNVersion", "", {paste("2,5")}, "2.5"},
        {"paste of two points", "txtOJNVersion", "", {paste("1.2.")}, ""},
        {"paste of a point into 0.0", "txtOJNVersion", "0.0", {selectAll(), paste("1.5")}, "0.0"},
        {"context menu paste of digits", "txtID", "", {menuPaste("42")}, "42"},
        {"context menu paste holding a blank", "txtID", "", {menuPaste("4 2")}, ""},
        {"free text field", "txtTitle", "", {type("A-1.5")}, "A-1.5"},
        {"Ctrl+A selects the ID, typing replaces it", "txtID", "1234",
         {key(Qt::Key_End), key(Qt::Key_A, Qt::ControlModifier), type("9")}, "9"},
        {"typing replaces part of a full ID", "txtID", "1234",
         {key(Qt::Key_Home), key(Qt::Key_Right), key(Qt::Key_Right, Qt::ShiftModifier),
          key(Qt::Key_Right, Qt::ShiftModifier), type("0")}, "104"},
        {"Ctrl+A in a level is a discarded character", "txtEXLvl", "12",
         {key(Qt::Key_End), key(Qt::Key_A, Qt::ControlModifier), type("3")}, "123"},
    };
    // All rows share one window; SCOPED_TRACE puts the row's name on any failure inside the loop.
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* field = edit(&window, c.field);
        ASSERT_NE(field, nullptr);
        auto* difficulties = child<QTabWidget>(&window, "PageControl1");
        // Level fields sit on pages of PageControl1, so such a field's page is shown before it
        // takes focus and keys; fields elsewhere have no page in that control, indexOf returns -1,
        // and nothing is switched.
        if (difficulties->indexOf(field->parentWidget()) >= 0)
            difficulties->setCurrentWidget(field->parentWidget());
        // setText does not go through the keystroke filters, so the start text is set as written
        // and only the steps below are filtered.
        field->setText(c.start);
        field->setFocus();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Type:
                QTest::keyClicks(field, step.text);
                break;
            case Step::Key:
                QTest::keyClick(field, step.key, step.modifiers);
                break;
            case Step::Paste:
                QGuiApplication::clipboard()->setText(step.text);
                // The text goes to the clipboard first, then Ctrl+V pastes it, so the filter sees
                // the whole pasted text at once; the "2a3" row shows that one bad character
                // refuses the entire paste.
                QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                break;
            case Step::MenuPaste: {
                QGuiApplication::clipboard()->setText(step.text);
                // The menu must be open as the active popup once sendEvent returns; otherwise the
                // assertion below stops the test.
                QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
                QCoreApplication::sendEvent(field, &menuEvent);
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                // The menu's paste item is found by its object name and triggered directly, then
                // the menu is closed so the next row does not start with a popup still open.
                QAction* pasteItem = menu->findChild<QAction*>("edit-paste");
                ASSERT_NE(pasteItem, nullptr);
                pasteItem->trigger();
                menu->close();
                break;
            }
            case Step::SelectAll:
                // The selection is made directly, without a key, so the filters never see a
                // keystroke for it.
                field->selectAll();
                break;
            }
        }
        EXPECT_EQ(field->text(), c.expected);
    }
}

TEST_F(MainWindow, BrowseAndAllFillTheChartFieldsOnly)
{
    const QString chart = qpath(tarnwell::test::demoDir() / "demo_nx.bms");
    edit(&window, "txtNXLvl")->setText("12");
    {
        ModalAnswerer answerer;
        // The handler checks the dialog's title, filter and mode, then hands the dialog to the
        // callable that choose(chart) returns, which picks the file.
        answerer.onFileDialog = [&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Open BMS files to convert...");
            EXPECT_EQ(dialog->nameFilters(), QStringList{"BMS Files (*.bms)"});
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            choose(chart)(dialog);
        };
        child<QPushButton>(&window, "btnBrowseNX")->click();
    }
    EXPECT_EQ(edit(&window, "txtNXNotechart")->text(), chart);
    EXPECT_EQ(edit(&window, "txtEXNotechart")->text(), "");
    {
        // An answerer without a file dialog handler cancels the dialog, so "All" must leave the
        // chart fields empty.
        ModalAnswerer answerer; // cancels
        child<QAction>(&window, "menuAllBMS")->trigger();
    }
    EXPECT_EQ(edit(&window, "txtEXNotechart")->text(), "");
    {
        ModalAnswerer answerer;
        answerer.onFileDialog = choose(chart);
        child<QAction>(&window, "menuAllBMS")->trigger();
    }
    for (const char* name : {"txtEXNotechart", "txtNXNotechart", "txtHXNotechart"})
        EXPECT_EQ(edit(&window, name)->text(), chart) << name;
    // Filling chart paths does not touch a level typed earlier.
    EXPECT_EQ(edit(&window, "txtNXLvl")->text(), "12");
}

TEST_F(MainWindow, HiddenPreviewImageIsStillWrittenWithItsSize)
{
    const fs::path bmp = dir / "preview.bmp";
    QImage picture(80, 80, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    ASSERT_TRUE(picture.save(qpath(bmp), "BMP"));
    const auto bmpBytes = tarnwell::test::readFile(bmp);

    {
        ModalAnswerer answerer;
        answerer.onFileDialog = [&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Open picture...");
            EXPECT_EQ(dialog->selectedNameFilter(), "Bitmaps (*.bmp)");
            choose(qpath(bmp))(dialog);
        };
        child<QAction>(&window, "popPreviewLoad")->trigger();
        // A picture that loads raises no message box.
        EXPECT_TRUE(answerer.boxes.empty());
    }
    auto* image = child<QLabel>(&window, "imgPreview");
    auto* deleteItem = child<QAction>(&window, "popPreviewDelete");
    EXPECT_TRUE(image->isVisible());
    EXPECT_TRUE(deleteItem->isEnabled());
    // The stored size is the file's byte count, not its pixel size; the header check later expects
    // the same number.
    EXPECT_EQ(window.songInfoPage()->previewPicture().size, static_cast<std::int32_t>(bmpBytes.size()));

    // Deleting hides the picture and disables the item, yet the file path stays stored; the
    // conversion at the end still writes the bitmap.
    deleteItem->trigger();
    EXPECT_FALSE(image->isVisible());
    EXPECT_FALSE(deleteItem->isEnabled());

    // A file that does not load: the error box, and the box keeps its picture.
    const fs::path broken = dir / "broken.jpg";
    tarnwell::test::writeText(broken, "this is no JPEG");
    {
        ModalAnswerer answerer;
        answerer.onFileDialog = choose(qpath(broken));
        child<QAction>(&window, "menuImportPreview")->trigger();
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(answerer.boxes[0].caption, "Tarnwell");
    }
    // A failed import leaves the earlier picture's path, kept as an absolute path.
    EXPECT_EQ(window.songInfoPage()->previewPicture().path, fs::absolute(bmp).string());
    EXPECT_FALSE(deleteItem->isEnabled());

    edit(&window, "txtID")->setText("21");
    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    ModalAnswerer answerer;
    // With no chart set, the run asks no question, so "Done!" is the only box.
    EXPECT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});

    const auto ojn = tarnwell::test::readFile(dir / "o2ma21.ojn");
    const tarnwell::OjnHeader header = tarnwell::ParseOjn(ojn, "o2ma21.ojn").header;
    EXPECT_EQ(header.previewSize, static_cast<std::int32_t>(bmpBytes.size()));
    EXPECT_EQ(header.loadingSize, 0);
    // The file ends with the picture: its size is exactly pictureOffset plus the bitmap's bytes,
    // and those bytes sit at pictureOffset unchanged.
    ASSERT_EQ(ojn.size(), static_cast<std::size_t>(header.pictureOffset) + bmpBytes.size());
    EXPECT_TRUE(std::equal(bmpBytes.begin(), bmpBytes.end(), ojn.begin() + header.pictureOffset));
}

TEST_F(MainWindow, PictureThatDoesNotLoadChangesNothing)
{
    const fs::path good = dir / "good.bmp";
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(qpath(good), "BMP"));
    SongInfoPage* page = window.songInfoPage();
    // The loading picture is set directly through the page to give a known state that every bad
    // file below must leave untouched.
    page->importLoadingArt(qpath(good));
    const tarnwell::PictureData before = page->loadingPicture();

    const auto bmpBytes = tarnwell::test::readFile(good);
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    struct BadPicture {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Each case fails in a different way: random bytes under a JPEG or a BMP name, an empty file,
    // valid bitmap bytes under a .jpg name, and an extension no picture type matches.
    const std::vector<BadPicture> cases{
        {"damaged.jpg", garbage},
        {"damaged.bmp", garbage},
        {"empty.jpeg", {}},
        {"bitmap-named.jpg", bmpBytes}, // the type follows the extension
        {"picture.xyz", bmpBytes},      // no picture type of that extension
    };
    for (const BadPicture& c : cases) {
        SCOPED_TRACE(c.name);
        tarnwell::test::writeFile(dir / c.name, c.bytes);
        ModalAnswerer answerer;
        answerer.onFileDialog = choose(qpath(dir / c.name));
        child<QAction>(&window, "menuImportLoading")->trigger();
        ASSERT_EQ(answerer.boxes.size(), 1u);
        EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(answerer.boxes[0].caption, "Tarnwell");
        // Path, size and bytes are all compared, so a partly replaced picture would also fail the
        // case.
        EXPECT_EQ(page->loadingPicture().path, before.path);
        EXPECT_EQ(page->loadingPicture().size, before.size);
        EXPECT_EQ(page->loadingPicture().bytes, before.bytes);
        EXPECT_TRUE(child<QLabel>(&window, "imgLoading")->isVisible());
    }
    {
        // Cancelling the dialog shows no box and leaves the picture and its delete item as they
        // were.
        ModalAnswerer answerer; // cancels the dialog
        child<QAction>(&window, "popLoadingLoad")->trigger();
        EXPECT_TRUE(answerer.boxes.empty());
    }
    EXPECT_EQ(page->loadingPicture().path, before.path);
    EXPECT_TRUE(child<QAction>(&window, "popLoadingDelete")->isEnabled());
}

TEST_F(MainWindow, LoadingArtComesBeforeThePreviewImage)
{
    const fs::path jpeg = dir / "loading.jpg";
    const fs::path bmp = dir / "preview.bmp";
    QImage art(400, 300, QImage::Format_RGB32);
    art.fill(QColor(10, 120, 200));
    ASSERT_TRUE(art.save(qpath(jpeg), "JPEG"));
    ASSERT_TRUE(art.scaled(80, 80).save(qpath(bmp), "BMP"));
    {
        ModalAnswerer answerer;
        answerer.onFileDialog = [&](QFileDialog* dialog) {
            // The loading picture's dialog opens with the JPEG filter selected.
            EXPECT_EQ(dialog->selectedNameFilter(), "JPEG Image Files (*.jpg *.jpeg)");
            choose(qpath(jpeg))(dialog);
        };
        // Double-clicking a placeholder opens the same file dialog that the menu items open.
        QTest::mouseDClick(child<QLabel>(&window, "imgLoadingBack"), Qt::LeftButton);
    }
    {
        ModalAnswerer answerer;
        answerer.onFileDialog = choose(qpath(bmp));
        QTest::mouseDClick(child<QLabel>(&window, "imgPreviewBack"), Qt::LeftButton);
    }
    // Shown scaled to fill the box, over the placeholder.
    auto* shown = child<QLabel>(&window, "imgLoading");
    ASSERT_TRUE(shown->isVisible());
    // The picture is shown at 400 by 300; the pixel checks allow a difference of 12 for JPEG loss,
    // with blue near 200 at the centre and red near 10 close to the bottom-right corner.
    EXPECT_EQ(shown->size(), QSize(400, 300));
    const QImage drawn = shown->grab().toImage();
    EXPECT_LT(std::abs(QColor(drawn.pixel(200, 150)).blue() - 200), 12);
    EXPECT_LT(std::abs(QColor(drawn.pixel(390, 290)).red() - 10), 12);
    const auto jpegBytes = tarnwell::test::readFile(jpeg);
    const auto bmpBytes = tarnwell::test::readFile(bmp);

    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    ModalAnswerer answerer;
    EXPECT_TRUE(convertAndWait(window));
    // With txtID left empty, the files come out named o2ma100.
    const auto ojn = tarnwell::test::readFile(dir / "o2ma100.ojn");
    const tarnwell::OjnHeader header = tarnwell::ParseOjn(ojn, "o2ma100.ojn").header;
    EXPECT_EQ(header.loadingSize, static_cast<std::int32_t>(jpegBytes.size()));
    EXPECT_EQ(header.previewSize, static_cast<std::int32_t>(bmpBytes.size()));
    // Both pictures fill the file's tail: the JPEG starts at pictureOffset and the bitmap makes up
    // the last bytes, so the loading art comes before the preview.
    ASSERT_EQ(ojn.size(), static_cast<std::size_t>(header.pictureOffset) + jpegBytes.size() + bmpBytes.size());
    EXPECT_TRUE(std::equal(jpegBytes.begin(), jpegBytes.end(), ojn.begin() + header.pictureOffset));
    // The cast gives the iterator subtraction a signed count.
    EXPECT_TRUE(std::equal(bmpBytes.begin(), bmpBytes.end(), ojn.end() - static_cast<long>(bmpBytes.size())));
}

TEST_F(MainWindow, ConvertNowWritesBothFilesLogsLikeASynchronousRunAndSaysDone)
{
    const fs::path demo = tarnwell::test::demoDir();
    edit(&window, "txtID")->setText("7");
    edit(&window, "txtEXNotechart")->setText(qpath(demo / "demo_ex.bms"));
    edit(&window, "txtHXNotechart")->setText(qpath(demo / "demo_hx.bms"));
    // The version is emptied here; after the run it shows "0.0" and the levels show "0", so the
    // run's defaults are written back into the fields.
    edit(&window, "txtOJNVersion")->setText("");
    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    edit(&window, "txtTitle")->setText("Demo");

    // The same job, run synchronously, gives the lines the window must show.
    tarnwell::ConversionJob job = window.jobFromControls();
    tarnwell::DefaultValues(job, TfrmMain::programFolder().toStdString());
    TempDir reference;
    job.outputFolder = reference.path().string();
    tarnwell::VectorLogSink expected;
    tarnwell::RunConversion(job, expected);

    const qsizetype before = window.outputPage()->logLines().size();
    ModalAnswerer answerer;
    // The charts' samples are not imported: the run converts as it did.
    answerer.onQuestion = tarnwell::test::declineSampleImport;
    EXPECT_TRUE(convertAndWait(window));
    // With charts and no samples loaded, the samples question comes first, then the Information
    // box "Done!".
    EXPECT_EQ(answerer.texts(), (std::vector<QString>{NoSamplesQuestion, "Done!"}));
    ASSERT_EQ(answerer.boxes.size(), 2u);
    EXPECT_EQ(answerer.boxes[1].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.boxes[1].caption, "Tarnwell");

    QStringList expectedLines;
    for (const std::string& line : expected.lines)
        expectedLines << QString::fromStdString(line);
    EXPECT_EQ(newLines(window, before), expectedLines);
    EXPECT_TRUE(expectedLines.contains(QStringLiteral("  - Parsing EX chart: \"%1\".").arg(qpath(demo / "demo_ex.bms"))));
    EXPECT_TRUE(expectedLines.contains("  - No input files for NX difficulty."));
    EXPECT_TRUE(expectedLines.contains("  - Done! Output Information:"));

    EXPECT_TRUE(fs::exists(dir / "o2ma7.ojn"));
    EXPECT_TRUE(fs::exists(dir / "o2ma7.ojm"));
    EXPECT_EQ(tarnwell::test::readFile(dir / "o2ma7.ojn"), tarnwell::test::readFile(reference / "o2ma7.ojn"));
    // After the run the window is on the Output page (index 3), the progress bar is full and both
    // commands are enabled again.
    EXPECT_EQ(child<QTabWidget>(&window, "Tabs")->currentIndex(), 3);
    auto* progress = child<QProgressBar>(&window, "progressConvert");
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_EQ(edit(&window, "txtOJNVersion")->text(), "0.0");
    for (const char* level : {"txtEXLvl", "txtNXLvl", "txtHXLvl"})
        EXPECT_EQ(edit(&window, level)->text(), "0") << level;
    EXPECT_TRUE(child<QPushButton>(&window, "btnConvert")->isEnabled());
    EXPECT_TRUE(child<QAction>(&window, "menuSave")->isEnabled());

    // "&Save OJN/OJM" runs the same command; its lines follow the first run's.
    const qsizetype afterFirst = window.outputPage()->logLines().size();
    // Only the second run's boxes are kept: first the replace question, because o2ma7 now exists,
    // then the samples question, then "Done!".
    answerer.boxes.clear();
    EXPECT_TRUE(convertAndWait(window, child<QAction>(&window, "menuSave")));
    EXPECT_EQ(answerer.texts(), (std::vector<QString>{replaceQuestion("7", dir.path()), NoSamplesQuestion, "Done!"}));
    // The log is not cleared between runs; the second run's lines follow the first run's, and the
    // banner stays as the log's first five lines.
    EXPECT_EQ(newLines(window, afterFirst), expectedLines);
    EXPECT_EQ(window.outputPage()->logLines().mid(0, 5).join('|'),
              "|  Tarnwell RC2 0.2.0|  exclusive alpha release candidate|  BMS to OJN/OJM converter|");
}

TEST_F(MainWindow, ButtonAndSaveItemAreDisabledWhileARunIsUnderWay)
{
    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    ModalAnswerer answerer;
    bool sawDisabled = false;
    bool finished = false;
    QObject::connect(&window, &TfrmMain::conversionFinished, [&] { finished = true; });
    child<QPushButton>(&window, "btnConvert")->click();
    // Checked right after the click, before the run's end is handled.
    sawDisabled = !child<QPushButton>(&window, "btnConvert")->isEnabled()
                  && !child<QAction>(&window, "menuSave")->isEnabled() && window.conversionRunning();
    // The refused second start shows no box, which is why only one "Done!" is expected.
    child<QAction>(&window, "menuSave")->trigger(); // refused: a run is under way
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    EXPECT_TRUE(sawDisabled);
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
}

// Another run (the command line, another window) holds the output folder:
// the conversion says so in the log and waits, writing nothing, and goes on
// when the other run ends.
TEST_F(MainWindow, AConversionWaitsForAnotherRunInItsOutputFolder)
{
    edit(&window, "txtID")->setText("56");
    edit(&window, "txtHXNotechart")->setText(qpath(tarnwell::test::demoDir() / "demo_hx.bms"));
    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    // The lock is held through a unique_ptr so the test can release it in the middle, with reset,
    // while the window waits.
    auto other = std::make_unique<tarnwell::OutputFolderLock>(dir.path());
    ModalAnswerer answerer;
    bool finished = false;
    QObject::connect(&window, &TfrmMain::conversionFinished, [&] { finished = true; });
    const QString waiting = QString::fromStdString(tarnwell::WaitingForRunText(dir.path()));
    child<QPushButton>(&window, "btnConvert")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.outputPage()->logLines().contains(waiting); }, 30000));
    // A short pause gives a run that would wrongly go on past the lock time to finish or write its
    // file before the checks.
    QTest::qWait(200);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(fs::exists(dir / "o2ma56.ojn"));
    other.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    // The waiting line is logged once, not once for each time the run checks the lock.
    EXPECT_EQ(window.outputPage()->logLines().count(waiting), 1);
    EXPECT_TRUE(fs::exists(dir / "o2ma56.ojn"));
    EXPECT_EQ(answerer.notices(), std::vector<QString>{"Done!"});
}

TEST_F(MainWindow, ClosingDuringARunStopsItAndLeavesOnlyWholeFiles)
{
    edit(&window, "txtID")->setText("55");
    edit(&window, "txtHXNotechart")->setText(qpath(tarnwell::test::demoDir() / "demo_hx.bms"));
    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    ModalAnswerer answerer;
    answerer.onQuestion = tarnwell::test::declineSampleImport;
    child<QPushButton>(&window, "btnConvert")->click();
    // This drops the box from before the run, so the check after close sees only boxes raised
    // later.
    answerer.boxes.clear(); // the question about the charts' samples, before the run
    window.close(); // no events processed in between: the run is still under way or just done
    // The run stops before its next chart or sample: a file it had finished
    // stays, the one it was writing is abandoned with its temporary file.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "o2ma55.ojn" || entry.path().filename() == "o2ma55.ojm"
                    || entry.path().filename() == tarnwell::OutputFolderLockName)
            << "left behind: " << entry.path();
    // Whichever output exists must read without throwing, so no half-written file is left under a
    // final name.
    if (fs::exists(dir / "o2ma55.ojm")) {
        EXPECT_NO_THROW(tarnwell::ReadM30((dir / "o2ma55.ojm").string()));
    }
    if (fs::exists(dir / "o2ma55.ojn")) {
        EXPECT_NO_THROW(tarnwell::ReadOjn((dir / "o2ma55.ojn").string()));
    }
    // Processing events lets the run's queued end be handled; the closed window must still raise
    // no box.
    QCoreApplication::processEvents();
    EXPECT_TRUE(answerer.boxes.empty()) << "a closed window shows no boxes";
}

TEST_F(MainWindow, BadLevelTextStopsTheRunWithItsErrorBox)
{
    edit(&window, "txtID")->setText("31");
    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    edit(&window, "txtEXNotechart")->setText(qpath(tarnwell::test::demoDir() / "demo_ex.bms"));
    // setText does not go through the level filter, so text that typing cannot produce reaches the
    // run.
    edit(&window, "txtNXLvl")->setText("1x"); // typed keys cannot do this; the run must still cope
    ModalAnswerer answerer;
    answerer.onQuestion = tarnwell::test::declineSampleImport;
    EXPECT_TRUE(convertAndWait(window));
    ASSERT_EQ(answerer.notices().size(), 1u);
    EXPECT_EQ(answerer.boxes.back().icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes.back().caption, "Tarnwell");
    EXPECT_EQ(answerer.boxes.back().text, "'1x' is not a valid integer value");
    // The box's text is in the log too.
    EXPECT_EQ(window.outputPage()->logLines().back(), "  ERROR: '1x' is not a valid integer value");
    EXPECT_FALSE(fs::exists(dir / "o2ma31.ojn"));
    EXPECT_FALSE(fs::exists(dir / "o2ma31.ojm"));
    // The failed run writes neither file and leaves the button enabled.
    EXPECT_TRUE(child<QPushButton>(&window, "btnConvert")->isEnabled());
}

TEST_F(MainWindow, UnwritableOjnShowsItsBoxThenWritesTheOjmAndSaysDone)
{
    // A folder with the OJN's name makes that file impossible to open; because the name exists,
    // the replace question still comes first.
    fs::create_directory(dir / "o2ma42.ojn"); // a folder where the file must go
    edit(&window, "txtID")->setText("42");
    edit(&window, "txtOutput")->setText(qpath(dir.path()));
    ModalAnswerer answerer;
    EXPECT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), (std::vector<QString>{replaceQuestion("42", dir.path()),
                                                      "Couldn't open OJN file for output.", "Done!"}));
    ASSERT_EQ(answerer.boxes.size(), 3u);
    EXPECT_EQ(answerer.boxes[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(fs::is_directory(dir / "o2ma42.ojn"));
    EXPECT_TRUE(fs::exists(dir / "o2ma42.ojm"));
    // The log keeps the run's lines and then tells the failure with its file and reason.
    const QStringList lines = window.outputPage()->logLines();
    const qsizetype summary = lines.indexOf("  - Done! Output Information:");
    ASSERT_GE(summary, 0);
    const qsizetype failure = lines.indexOf("  ERROR: Couldn't open OJN file for output.");
    ASSERT_GT(failure, summary);
    // Exactly one line follows the ERROR line, and it is the last line of the log.
    ASSERT_EQ(failure + 2, lines.size());
    EXPECT_TRUE(lines[failure + 1].startsWith("    \"" + qpath(dir / "o2ma42.ojn") + "\": "))
        << lines[failure + 1].toStdString();
    // The line's framing is 8 characters (four spaces and a quote before the path, then a quote, a
    // colon and a space after it), so a longer line means a reason follows the file.
    EXPECT_GT(lines[failure + 1].size(), qpath(dir / "o2ma42.ojn").size() + 8) << "the reason follows the file";
}

TEST_F(MainWindow, OutputFolderBrowserSetsTheFolderOrLeavesItOnCancel)
{
    auto* output = edit(&window, "txtOutput");
    // Text typed by hand must survive a cancelled browse.
    output->setText("typed by hand");
    {
        ModalAnswerer answerer; // cancels
        child<QPushButton>(&window, "btnBrowseOutput")->click();
    }
    EXPECT_EQ(output->text(), "typed by hand");
    {
        ModalAnswerer answerer;
        answerer.onFileDialog = [&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Select the output directory:");
            choose(qpath(dir.path()))(dialog);
        };
        child<QPushButton>(&window, "btnBrowseOutput")->click();
    }
    // The result is compared as a path rather than as text, since the field may hold the folder in
    // another separator style.
    EXPECT_EQ(fs::path(output->text().toStdString()), dir.path());
}

TEST_F(MainWindow, AboutBoxNamesTheProgramAndItsLibraries)
{
    ModalAnswerer answerer;
    child<QAction>(&window, "menuAbout")->trigger();
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].caption, "Tarnwell");
    const QString& text = answerer.boxes[0].text;
    // The box's text begins with the product title on a line of its own.
    EXPECT_TRUE(text.startsWith(QStringLiteral("%1\n").arg(tarnwell::ProductTitle)))
        << text.toStdString();
    for (const char* part : {"Qt", "LGPLv3", "libvorbis", "BSD", "FFmpeg", "LGPLv2.1", "libarchive", "uchardet"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part;
    // Each library with the version it reports while the program runs.
    const QStringList lines = text.split(u'\n');
    // Returns the first line that starts with the prefix, or an empty string, so a missing library
    // line fails the comparison that uses it.
    const auto line = [&](const char* start) {
        for (const QString& l : lines)
            if (l.startsWith(QString::fromLatin1(start)))
                return l;
        return QString();
    };
    EXPECT_EQ(line("Qt "), QStringLiteral("Qt %1 (LGPLv3)").arg(qVersion()));
    EXPECT_EQ(line("libvorbis "), QStringLiteral("libvorbis %1 and libogg (BSD licence)")
                                      .arg(QString::fromLatin1(vorbis_version_string()).section(u' ', -1)));
    EXPECT_EQ(line("FFmpeg "), QStringLiteral("FFmpeg %1 (LGPLv2.1 or later)").arg(av_version_info()));
    EXPECT_EQ(line("libarchive "), QStringLiteral("libarchive %1 (BSD licence)")
                                       .arg(QString::fromLatin1(archive_version_string()).section(u' ', -1)));
    // Only the number form is checked for uchardet: the line starts with "uchardet " and a dotted
    // version.
    EXPECT_TRUE(line("uchardet ").contains(QRegularExpression(QStringLiteral("^uchardet [0-9]+\\.[0-9]+"))))
        << line("uchardet ").toStdString();
}

TEST(MainWindowErrors, CommandErrorIsShownInTheTarnwellBoxAndStopsThere)
{
    ModalAnswerer answerer;
    // guarded runs the callable; the thrown Error becomes exactly one Critical box captioned
    // "Tarnwell" whose text is the error's message, and it needs no window to do so.
    tarnwell::app::guarded([] { throw tarnwell::Error("'0A' is not a valid integer value"); });
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes[0].caption, "Tarnwell");
    EXPECT_EQ(answerer.boxes[0].text, "'0A' is not a valid integer value");
}

TEST_F(MainWindow, PagesAreGrabbedToScreenshots)
{
    auto* tabs = child<QTabWidget>(&window, "Tabs");
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Pending events are processed so the page just made current is laid out and drawn before
        // it is grabbed.
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        // The grab spans the whole window's width, whichever page is shown; the shots are saved as
        // Tab1.png to Tab4.png.
        EXPECT_EQ(shot.width(), window.width());
        const QString file = QStringLiteral("Tab%1.png").arg(i + 1);
        EXPECT_TRUE(tarnwell::test::saveScreenshot(shot, file)) << file.toStdString();
    }
}

} // namespace
