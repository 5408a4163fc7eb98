// "Play as BMS players do" in the window: the check box and the #RANDOM
// values on the Output page, and a run that reads the charts with them.
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include "app/OutputPage.h"
#include "app/TfrmMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::convertAndWait;
using tarnwell::test::ModalAnswerer;
using tarnwell::test::qpath;
using tarnwell::test::TempDir;

namespace {

class FaithfulWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QCheckBox* checkBox() { return child<QCheckBox>(&window, "chkFaithful"); }
    QLineEdit* randomValues() { return child<QLineEdit>(&window, "txtRandomValues"); }

    TfrmMain window;
    TempDir dir;
};

TEST_F(FaithfulWindow, CheckBoxBesideTextEncodingIsOffAtStartUp)
{
    ASSERT_NE(checkBox(), nullptr);
    ASSERT_NE(randomValues(), nullptr);
    EXPECT_EQ(checkBox()->text(), "Play as BMS players do");
    EXPECT_FALSE(checkBox()->isChecked());
    EXPECT_TRUE(randomValues()->text().isEmpty());
    EXPECT_FALSE(randomValues()->isEnabled());
    // On the Output page, in the row of "Text encoding", left of it.
    auto* encoding = child<QComboBox>(&window, "comboTextEncoding");
    EXPECT_EQ(checkBox()->parentWidget(), window.outputPage());
    EXPECT_EQ(randomValues()->parentWidget(), window.outputPage());
    EXPECT_EQ(checkBox()->y(), encoding->y());
    EXPECT_EQ(randomValues()->y(), encoding->y());
    EXPECT_LT(checkBox()->geometry().right(), randomValues()->x());
    EXPECT_LT(randomValues()->geometry().right(), encoding->x());
    EXPECT_FALSE(window.jobFromControls().faithful);

    checkBox()->setChecked(true);
    EXPECT_TRUE(randomValues()->isEnabled());
    randomValues()->setText("2, 1,3");
    const tarnwell::ConversionJob job = window.jobFromControls();
    EXPECT_TRUE(job.faithful);
    EXPECT_EQ(job.randomValues, (std::vector<int>{2, 1, 3}));
}

TEST_F(FaithfulWindow, RunReadsTheChartsAsBmsPlayersDo)
{
    tarnwell::test::writeText(dir / "chart.bms", "#BPM 120\n#RANDOM 2\n#001SC:01\n#IF 2\n#00111:01\n#ENDIF\n");
    child<QLineEdit>(&window, "txtEXNotechart")->setText(qpath(dir / "chart.bms"));
    child<QLineEdit>(&window, "txtOutput")->setText(qpath(dir.path()));
    checkBox()->setChecked(true);
    randomValues()->setText("2");
    const qsizetype before = window.outputPage()->logLines().size();
    ModalAnswerer answerer;
    ASSERT_TRUE(convertAndWait(window));
    EXPECT_EQ(answerer.texts(), std::vector<QString>{"Done!"});
    const QStringList lines = window.outputPage()->logLines().mid(before);
    EXPECT_TRUE(lines.contains("  Information: #RANDOM at line 2 took 2 of 2.")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("  ERROR: Unknown channel at line 3."));
    EXPECT_TRUE(lines.contains("    Notes: 1/0/0"));
    EXPECT_TRUE(fs::exists(dir / "o2ma100.ojn"));
}

TEST_F(FaithfulWindow, RandomValuesThatAreNoNumbersStopWithABox)
{
    child<QLineEdit>(&window, "txtOutput")->setText(qpath(dir.path()));
    checkBox()->setChecked(true);
    randomValues()->setText("two");
    ModalAnswerer answerer;
    QTest::mouseClick(child<QPushButton>(&window, "btnConvert"), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answerer.boxes.empty(); }, 10000));
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.boxes[0].text, "The #RANDOM values \"two\" are not whole numbers from 1 on, such as 2,1,3.");
    EXPECT_FALSE(fs::exists(dir / "o2ma100.ojn"));
    EXPECT_TRUE(child<QPushButton>(&window, "btnConvert")->isEnabled());
}

} // namespace
