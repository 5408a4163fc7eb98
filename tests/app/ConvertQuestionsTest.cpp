// "Convert now" asks before it writes over a song of the same ID and before
// it converts charts without their samples; a failed run's box is in the log
// too, with the file it concerns.
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include "app/OutputPage.h"
#include "app/TfrmMain.h"
#include "formats/M30Reader.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::convertAndWait;
using tarnwell::test::ModalAnswerer;
using tarnwell::test::NoSamplesQuestion;
using tarnwell::test::qpath;
using tarnwell::test::TempDir;

namespace {

class ConvertQuestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        child<QLineEdit>(&window, "txtOutput")->setText(qpath(dir.path()));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A chart naming two samples that lie beside it.
    fs::path chartWithSamples()
    {
        fs::create_directories(dir / "c");
        tarnwell::test::writeText(dir / "c" / "c.bms", "#BPM 120\n#WAV01 a.ogg\n#WAV02 b.ogg\n#00111:0102\n");
        tarnwell::test::makeOggVorbis(dir / "c" / "a.ogg", 1, 4410);
        tarnwell::test::makeOggVorbis(dir / "c" / "b.ogg", 1, 4410);
        return dir / "c" / "c.bms";
    }

    qsizetype logSize() const { return window.outputPage()->logLines().size(); }

    TfrmMain window;
    TempDir dir;
};

struct ReplaceCase {
    const char* name;
    QString id;          // as typed
    const char* existing; // the file already there
};

TEST_F(ConvertQuestions, ReplacingAnExistingSongAsksFirstAndNoChangesNothing)
{
    const ReplaceCase cases[]{
        {"an OJN of the ID", "7", "o2ma7.ojn"},
        {"an OJM of the ID", "7", "o2ma7.ojm"},
        {"the empty ID's 100", "", "o2ma100.ojn"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "o2ma7.ojn");
        fs::remove_all(dir / "o2ma7.ojm");
        fs::remove_all(dir / "o2ma100.ojn");
        fs::remove_all(dir / "o2ma100.ojm");
        tarnwell::test::writeText(dir / c.existing, "the earlier song");
        const QString id = c.id.isEmpty() ? QStringLiteral("100") : c.id;
        const QString question = tarnwell::test::replaceQuestion(id, dir.path());
        child<QLineEdit>(&window, "txtID")->setText(c.id);
        child<QLineEdit>(&window, "txtOJNVersion")->setText("");

        // No: nothing is written, nothing logged, no field defaulted.
        {
            const qsizetype before = logSize();
            ModalAnswerer answerer;
            answerer.onQuestion = [](const QString&) { return QMessageBox::No; };
            child<QPushButton>(&window, "btnConvert")->click();
            EXPECT_EQ(answerer.texts(), std::vector<QString>{question});
            ASSERT_EQ(answerer.boxes.size(), 1u);
            EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Question);
            EXPECT_FALSE(window.conversionRunning());
            EXPECT_EQ(tarnwell::test::readText(dir / c.existing), "the earlier song");
            EXPECT_EQ(logSize(), before);
            EXPECT_EQ(child<QLineEdit>(&window, "txtID")->text(), c.id);
            EXPECT_TRUE(child<QLineEdit>(&window, "txtOJNVersion")->text().isEmpty());
        }
        // Yes: the song is replaced.
        ModalAnswerer answerer;
        ASSERT_TRUE(convertAndWait(window));
        EXPECT_EQ(answerer.texts(), (std::vector<QString>{question, "Done!"}));
        EXPECT_NE(tarnwell::test::readText(dir / c.existing), "the earlier song");
    }
    // A free ID asks nothing.
    child<QLineEdit>(&window, "txtID")->setText("8");
    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
}

TEST_F(ConvertQuestions, ChartsWithoutSamplesOfferTheirWavLines)
{
    const fs::path chart = chartWithSamples();
    child<QLineEdit>(&window, "txtEXNotechart")->setText(qpath(chart));

    // No: converted as before, silent.
    {
        ModalAnswerer answerer;
        answerer.onQuestion = tarnwell::test::declineSampleImport;
        ASSERT_TRUE(convertAndWait(window));
        EXPECT_EQ(answerer.texts(), (std::vector<QString>{NoSamplesQuestion, "Done!"}));
        EXPECT_EQ(window.sampleRegistry().count(), 0);
        EXPECT_EQ(tarnwell::ReadM30((dir / "o2ma100.ojm").string()).sampleCount, 0);
    }
    // Yes: imported as the batch import does, then converted.
    child<QLineEdit>(&window, "txtID")->setText("101");
    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), (std::vector<QString>{NoSamplesQuestion, "Done!"}));
    ASSERT_EQ(window.sampleRegistry().count(), 2);
    EXPECT_EQ(fs::path(window.sampleRegistry().findSlot(1)->path).parent_path(), chart.parent_path());
    EXPECT_EQ(tarnwell::ReadM30((dir / "o2ma101.ojm").string()).sampleCount, 2);

    // With samples in the list, nothing is asked.
    child<QLineEdit>(&window, "txtID")->setText("102");
    answerer.boxes.clear();
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
}

TEST_F(ConvertQuestions, ChartsWithoutWavLinesAskNothing)
{
    tarnwell::test::writeText(dir / "plain.bms", "#BPM 120\n#00111:01\n");
    child<QLineEdit>(&window, "txtEXNotechart")->setText(qpath(dir / "plain.bms"));
    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
}

TEST_F(ConvertQuestions, AStoppedRunsBoxGoesIntoTheLogWithItsChart)
{
    tarnwell::test::writeText(dir / "notempo.bms", "#00111:01\n");
    child<QLineEdit>(&window, "txtHXNotechart")->setText(qpath(dir / "notempo.bms"));
    const qsizetype before = logSize();
    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    const QString message = "The chart has no base tempo: a \"#BPM \" line is missing or 0.";
    EXPECT_EQ(answerer.texts(), std::vector<QString>{message});
    const QStringList lines = window.outputPage()->logLines().mid(before);
    // The run's own lines come first, as they always did.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 3], "  - Parsing HX chart: \"" + qpath(dir / "notempo.bms") + "\".");
    EXPECT_EQ(lines[lines.size() - 2], "  ERROR: " + message);
    EXPECT_EQ(lines[lines.size() - 1], "    \"" + qpath(dir / "notempo.bms") + "\"");
}

} // namespace
