// What the pages look like: Korean and Japanese text typed into the window
// is drawn with real glyphs, and every page at the starting size is saved as
// a picture into the build folder for people to look at.
#include "MainWindowHelpers.h"
#include "support/TestFiles.h"

#include "app/ChartPage.h"
#include "app/TfrmMain.h"
#include "chartview/ChartPicture.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using tarnwell::test::child;
using tarnwell::test::ModalAnswerer;
using tarnwell::test::qpath;

// Types `text` into `edit` as an input method commits it (the way Hangul
// and kana reach a program), replacing what was there.
void typeThroughInputMethod(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit, &commit);
}

// The field's picture with `text` typed into it.
QImage fieldWith(QLineEdit* edit, const QString& text)
{
    typeThroughInputMethod(edit, text);
    QCoreApplication::processEvents();
    return edit->grab().toImage();
}

// U+0378 is assigned to no character: no font has a glyph for it, so it is
// drawn as the box a missing glyph gets.
const QChar NoGlyph(0x0378);

TEST(PageLooks, HangulAndKanaTypedIntoTheTitleAreDrawnWithTheirGlyphs)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* title = child<QLineEdit>(&window, "txtTitle");
    ASSERT_NE(title, nullptr);

    const QImage box = fieldWith(title, QString(NoGlyph));
    const QImage boxes = fieldWith(title, QString(3, NoGlyph));
    const QImage empty = fieldWith(title, QString());
    ASSERT_TRUE(box != empty) << "the missing glyph's box is drawn";
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"Hangul syllable", QStringLiteral("한")},
        {"Hangul syllable", QStringLiteral("글")},
        {"hiragana", QStringLiteral("か")},
        {"katakana", QStringLiteral("テ")},
        {"kanji", QStringLiteral("曲")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage drawn = fieldWith(title, c.text);
        EXPECT_EQ(title->text(), c.text) << "typed as committed";
        EXPECT_TRUE(drawn != box) << "drawn as the missing glyph's box";
        EXPECT_TRUE(drawn != empty) << "nothing drawn";
    }
    // A whole title, as a user types it.
    const QString song = QStringLiteral("한국 노래 テスト");
    const QImage words = fieldWith(title, song);
    EXPECT_EQ(title->text(), song);
    EXPECT_TRUE(words != boxes) << "drawn as boxes";

    // The chart picture's title too (the same fonts, drawn without a widget).
    tarnwell::ChartDocument document;
    document.title = "한국 노래";
    const std::vector<tarnwell::ChartLabel> drawnTitle = tarnwell::ChartLabels(document);
    document.title = QString(5, NoGlyph).toStdString();
    const std::vector<tarnwell::ChartLabel> boxTitle = tarnwell::ChartLabels(document);
    ASSERT_FALSE(drawnTitle.empty());
    ASSERT_FALSE(boxTitle.empty());
    const auto titleInk = [](const tarnwell::ChartLabel& label) {
        QImage image(label.rect.size() + QSize(4, 4), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setFont(label.font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(2, 2), label.rect.size()), Qt::AlignLeft | Qt::AlignVCenter, label.text);
        return image;
    };
    EXPECT_TRUE(titleInk(drawnTitle.front()) != titleInk(boxTitle.front())) << "the chart title drawn as boxes";
}

// Every page at the size the window opens with, filled as after a real
// conversion of the demo song with a Korean title: <build>/screenshots/start-*.png.
TEST(PageLooks, EveryPageAtTheStartingSizeIsSavedAsAPicture)
{
    TfrmMain window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tarnwell::test::TempDir dir;
    const fs::path demo = tarnwell::test::demoDir();
    child<QLineEdit>(&window, "txtID")->setText("31");
    child<QLineEdit>(&window, "txtTitle")->setText(QStringLiteral("한국 노래 テスト (Tarnwell Demo)"));
    child<QLineEdit>(&window, "txtArtist")->setText(QStringLiteral("타른웰"));
    child<QLineEdit>(&window, "txtEXNotechart")->setText(qpath(demo / "demo_ex.bms"));
    child<QLineEdit>(&window, "txtNXNotechart")->setText(qpath(demo / "demo_nx.bms"));
    child<QLineEdit>(&window, "txtHXNotechart")->setText(qpath(demo / "demo_hx.bms"));
    child<QLineEdit>(&window, "txtOutput")->setText(qpath(dir.path()));
    {
        ModalAnswerer answerer;
        child<QAction>(&window, "menuSampleEasy")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answerer.boxes.empty(); }, 10000));
    }
    {
        ModalAnswerer answerer;
        ASSERT_TRUE(tarnwell::test::convertAndWait(window));
    }
    ASSERT_TRUE(window.chartPage()->hasChart());

    // In the window's font the preview's "volume:" still stands whole, left of its slider.
    auto* volume = child<QLabel>(&window, "lblVolume");
    auto* slider = child<QWidget>(&window, "volumeTrack");
    ASSERT_TRUE(volume && slider);
    EXPECT_GE(volume->width(), volume->sizeHint().width());
    EXPECT_GT(slider->x(), volume->geometry().right());

    auto* tabs = child<QTabWidget>(&window, "Tabs");
    ASSERT_NE(tabs, nullptr);
    const QSize size = window.size();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        EXPECT_EQ(shot.size(), size);
        QString name = tabs->tabText(i).toLower();
        name.replace(u' ', u'-');
        const QString file = QStringLiteral("start-%1-%2.png").arg(i + 1).arg(name);
        EXPECT_TRUE(tarnwell::test::saveScreenshot(shot, file)) << file.toStdString();
    }
    // The chart opens at its start (the bottom); its top has the song's title.
    QScrollBar* bar = window.chartPage()->scrollArea()->verticalScrollBar();
    bar->setValue(bar->minimum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(tarnwell::test::saveScreenshot(window.grab().toImage(), "start-5-chart-top.png"));
}

} // namespace
