// The key mapping page, standalone on a KeyMap of the test's own: layout,
// drag and drop sent as real drag events, presets, and the lines of the view
// read back as pixels.
#include "bms/BmsKeys.h"
#include "app/KeyMappingPage.h"
#include "MainWindowHelpers.h"

#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

using tarnwell::BmsKeyLane;
using tarnwell::KeyMap;
using tarnwell::KeyMapPresets;
using tarnwell::StartupKeyMap;

const QRgb Blue = qRgb(0, 0, 255);
const QRgb Red = qRgb(255, 0, 0);

struct Page {
    KeyMap keyMap;
    KeyMappingPage page{keyMap, nullptr};

    template <typename W = QWidget>
    W* get(const char* name)
    {
        if (page.objectName() == QLatin1String(name))
            return qobject_cast<W*>(&page);
        W* widget = page.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool okShown() { return get("panelOK")->isVisibleTo(&page); }
    bool cancelShown() { return get("panelCancel")->isVisibleTo(&page); }

    void pickPreset(int index)
    {
        // What the drop-down does when the user picks an item.
        auto* presets = get<QComboBox>("keyPresets");
        presets->setCurrentIndex(index);
        emit presets->activated(index);
    }
};

// A drag of one key over the page, sent as the drag events Qt delivers: the
// first notification enters, every other one moves, and the drag ends with a
// drop or by leaving. Events go to the control named; Qt hands them to the
// page that takes the drag, with the position in the page's coordinates.
class Drag {
public:
    Drag(Page& p, QWidget* key, QMimeData* data = nullptr)
        : p_(p)
        , own_(data ? nullptr : p.page.keyDragData(key))
        , data_(data ? data : own_.get())
    {
    }
    Drag(const Drag&) = delete;
    Drag& operator=(const Drag&) = delete;
    ~Drag()
    {
        if (entered_)
            leave();
    }

    // Whether a drop over `target` would be taken; `at` in the target's
    // coordinates, its centre by default.
    bool over(QWidget* target, QPoint at = {-1, -1})
    {
        if (at.x() < 0)
            at = target->rect().center();
        if (!entered_) {
            QDragEnterEvent enter(at, Qt::MoveAction, data_, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            entered_ = true;
        }
        QDragMoveEvent move(at, Qt::MoveAction, data_, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        return move.isAccepted();
    }
    bool drop(QWidget* target, QPoint at = {-1, -1})
    {
        if (at.x() < 0)
            at = target->rect().center();
        QDropEvent drop(at, Qt::MoveAction, data_, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        entered_ = false;
        return drop.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&p_.page, &leave);
        entered_ = false;
    }

private:
    Page& p_;
    std::unique_ptr<QMimeData> own_;
    QMimeData* data_;
    bool entered_ = false;
};

// Drags `key` onto `target` and drops it there; returns whether it was taken.
bool dropOn(Page& p, const char* target, const char* key)
{
    Drag drag(p, p.get(key));
    drag.over(p.get(target));
    return drag.drop(p.get(target));
}

struct Line {
    int x0;
    int x1;
    QRgb colour;
};

// The view as the lines say it must look: drawn by the test from its own
// table of start and end points, in the order given.
QImage expectedView(const std::vector<Line>& lines)
{
    QImage image(640, 119, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const Line& line : lines) {
        painter.setPen(QPen(QColor(line.colour), 1));
        painter.drawLine(QPoint(line.x0, 0), QPoint(line.x1, 119));
    }
    return image;
}

QImage grabView(Page& p)
{
    return p.get("imgMap")->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

std::set<int> columnsOfColour(const QImage& image, int y, QRgb colour)
{
    std::set<int> xs;
    for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) | 0xff000000u) == colour && qAlpha(image.pixel(x, y)) == 255)
            xs.insert(x);
    return xs;
}

// Every line pixel of the grabbed view is where the expected drawing has it,
// in its colour, and the view has no other blue or red pixel.
void expectView(Page& p, const std::vector<Line>& lines)
{
    const QImage actual = grabView(p);
    ASSERT_EQ(actual.size(), QSize(640, 119));
    const QImage expected = expectedView(lines);
    int mismatches = 0;
    for (int y = 0; y < 119; ++y)
        for (int x = 0; x < 640; ++x) {
            const QRgb want = expected.pixel(x, y);
            const QRgb got = actual.pixel(x, y);
            const bool wantLine = qAlpha(want) == 255;
            const bool gotLine = qAlpha(got) == 255 && (got == Blue || got == Red);
            if (wantLine != gotLine || (wantLine && want != got)) {
                if (++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                                  << ", expected " << want;
            }
        }
    EXPECT_EQ(mismatches, 0);

    // The starts read directly: each line begins on its key's centre, and the
    // top row holds nothing else (a line flatter than 45 degrees may take the
    // neighbouring pixel in its direction too).
    for (const QRgb colour : {Blue, Red}) {
        std::set<int> starts;
        for (const Line& line : lines)
            if (line.colour == colour)
                starts.insert(line.x0);
        const std::set<int> top = columnsOfColour(actual, 0, colour);
        for (const int x0 : starts)
            EXPECT_TRUE(top.count(x0)) << "no line starts at " << x0;
        for (const int x : top)
            EXPECT_TRUE(starts.count(x) || starts.count(x - 1) || starts.count(x + 1))
                << "stray line pixel at " << x;
    }
}

// The map right after start-up ("Scratchy"): seven blue lines, no red one.
const std::vector<Line> StartupLines = {
    {32, 208, Blue}, {80, 240, Blue}, {112, 272, Blue}, {144, 320, Blue},
    {176, 372, Blue}, {208, 404, Blue}, {240, 436, Blue},
};

TEST(KeyMappingPage, LaysOutPanelsButtonsAndTags)
{
    Page p;
    struct Case {
        const char* name;
        const char* parent;
        QRect geometry;
        const char* caption;
        int tag; // -1: none
    };
    const Case cases[] = {
        {"keysBMS1", "keyMappingPage", {8, 16, 320, 98}, nullptr, -1},
        {"keysBMS2", "keyMappingPage", {360, 16, 320, 98}, nullptr, -1},
        {"imgMap", "keyMappingPage", {24, 114, 640, 119}, nullptr, -1},
        {"keysO2", "keyMappingPage", {204, 233, 288, 98}, nullptr, -1},
        {"panelOK", "keyMappingPage", {8, 224, 177, 116}, nullptr, -1},
        {"panelCancel", "keyMappingPage", {8, 224, 177, 116}, nullptr, -1},
        {"keyPresets", "keyMappingPage", {584, 312, 105, 24}, nullptr, -1},
        {"bms1Button0", "keysBMS1", {16, 41, 64, 49}, "SC", 5},
        {"bms1Button1", "keysBMS1", {80, 41, 32, 49}, "1", 0},
        {"bms1Button2", "keysBMS1", {112, 41, 32, 49}, "2", 1},
        {"bms1Button3", "keysBMS1", {144, 41, 32, 49}, "3", 2},
        {"bms1Button4", "keysBMS1", {176, 41, 32, 49}, "4", 3},
        {"bms1Button5", "keysBMS1", {208, 41, 32, 49}, "5", 4},
        {"bms1Button6", "keysBMS1", {240, 41, 32, 49}, "6", 7},
        {"bms1Button7", "keysBMS1", {272, 41, 32, 49}, "7", 8},
        {"bms2Button1", "keysBMS2", {16, 41, 32, 49}, "1", 0},
        {"bms2Button2", "keysBMS2", {48, 41, 32, 49}, "2", 1},
        {"bms2Button3", "keysBMS2", {80, 41, 32, 49}, "3", 2},
        {"bms2Button4", "keysBMS2", {112, 41, 32, 49}, "4", 3},
        {"bms2Button5", "keysBMS2", {144, 41, 32, 49}, "5", 4},
        {"bms2Button6", "keysBMS2", {176, 41, 32, 49}, "6", 7},
        {"bms2Button7", "keysBMS2", {208, 41, 32, 49}, "7", 8},
        {"bms2Button0", "keysBMS2", {240, 41, 64, 49}, "SC", 5},
        {"o2Button1", "keysO2", {16, 8, 32, 49}, "S", 2},
        {"o2Button2", "keysO2", {48, 8, 32, 49}, "D", 3},
        {"o2Button3", "keysO2", {80, 8, 32, 49}, "F", 4},
        {"o2Button4", "keysO2", {112, 8, 64, 49}, "_", 5},
        {"o2Button5", "keysO2", {176, 8, 32, 49}, "J", 6},
        {"o2Button6", "keysO2", {208, 8, 32, 49}, "K", 7},
        {"o2Button7", "keysO2", {240, 8, 32, 49}, "L", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = p.get(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(c.parent));
        EXPECT_EQ(w->geometry(), c.geometry);
        if (c.caption) {
            auto* button = qobject_cast<QPushButton*>(w);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QLatin1String(c.caption));
            EXPECT_EQ(button->property("Tag").toInt(), c.tag);
            EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
            EXPECT_EQ(button->font().pixelSize(), 21);
            EXPECT_TRUE(button->font().bold());
        }
    }
    for (const char* key : {"bms1Button0", "bms2Button7"}) {
        EXPECT_EQ(p.get(key)->toolTip(), "Drag this key to make a mapping connection");
        EXPECT_EQ(p.get(key)->cursor().shape(), Qt::SizeAllCursor);
    }

    struct LabelCase {
        const char* name;
        const char* text;
        QPoint at;
        QColor colour; // invalid: the page's text colour
        int pixelSize;
    };
    const LabelCase labels[] = {
        {"lblBmsPlayer1", "BMS Player 1", {76, 8}, {}, 21},
        {"lblBmsPlayer2", "BMS Player 2", {76, 8}, {}, 21},
        {"lblO2Jam", "O2Jam", {103, 64}, {}, 21},
        {"lblMapping", "mapping", {567, -1}, QColor(0, 0, 128), 32},
        {"lblPresets", "Presets", {584, -1}, QColor(255, 0, 255), 32},
        {"lblOK", "OK", {0, 0}, QColor(0, 255, 0), 96},
        {"lblCancel", "Cancel", {0, 0}, QColor(255, 0, 0), 48},
    };
    for (const LabelCase& c : labels) {
        SCOPED_TRACE(c.name);
        auto* label = p.get<QLabel>(c.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QLatin1String(c.text));
        if (c.at.y() >= 0) {
            EXPECT_EQ(label->pos(), c.at);
        } else {
            EXPECT_EQ(label->x(), c.at.x()); // its line depends on the font's height
        }
        EXPECT_EQ(label->font().pixelSize(), c.pixelSize);
        if (c.colour.isValid()) {
            EXPECT_EQ(label->palette().color(QPalette::WindowText), c.colour);
        }
    }

    EXPECT_FALSE(p.okShown());
    EXPECT_FALSE(p.cancelShown());
    auto* presets = p.get<QComboBox>("keyPresets");
    ASSERT_EQ(presets->count(), 7);
    const char* names[] = {"Default",    "Scratchy",      "R-Scratchy", "Default P2",
                           "Scratchy P2", "R-Scratchy P2", "Half-Half"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(presets->itemText(i), QLatin1String(names[i]));
    EXPECT_EQ(presets->currentText(), "Scratchy");
    EXPECT_FALSE(presets->isEditable());
}

// "mapping" stands above "Presets", which stands above the list, each clear
// of the others, and one line above the keys says how the page is used.
TEST(KeyMappingPage, WordsStandClearOfEachOtherAndSayHowToMap)
{
    Page p;
    p.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.page));
    auto* mapping = p.get<QLabel>("lblMapping");
    auto* presets = p.get<QLabel>("lblPresets");
    auto* list = p.get<QComboBox>("keyPresets");
    auto* howTo = p.get<QLabel>("lblHowTo");
    ASSERT_TRUE(mapping && presets && list && howTo);
    // The labels are as tall as their text needs, so apart rectangles mean apart words.
    for (QLabel* label : {mapping, presets, howTo}) {
        EXPECT_GE(label->height(), label->sizeHint().height()) << label->objectName().toStdString();
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    }
    EXPECT_FALSE(mapping->geometry().intersects(presets->geometry()));
    EXPECT_LT(mapping->geometry().bottom(), presets->geometry().top());
    EXPECT_FALSE(presets->geometry().intersects(list->geometry()));
    for (const char* other : {"imgMap", "keysO2", "keysBMS1", "keysBMS2"}) {
        EXPECT_FALSE(mapping->geometry().intersects(p.get(other)->geometry())) << other;
        EXPECT_FALSE(howTo->geometry().intersects(p.get(other)->geometry())) << other;
    }
    EXPECT_TRUE(p.page.rect().contains(mapping->geometry()));
    EXPECT_TRUE(p.page.rect().contains(howTo->geometry()));

    // The words themselves: no row of the page holds ink of both words.
    const QImage shot = p.page.grab().toImage();
    const auto inkRows = [&](const QLabel* label, const QColor& colour) {
        std::set<int> rows;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = label->x(); x <= label->geometry().right(); ++x)
                if (shot.pixelColor(x, y) == colour) {
                    rows.insert(y);
                    break;
                }
        return rows;
    };
    const std::set<int> navy = inkRows(mapping, QColor(0, 0, 128));
    const std::set<int> magenta = inkRows(presets, QColor(255, 0, 255));
    ASSERT_FALSE(navy.empty());
    ASSERT_FALSE(magenta.empty());
    EXPECT_LT(*navy.rbegin(), *magenta.begin());

    EXPECT_EQ(howTo->text(), "Drag a BMS key onto an O2Jam lane to map it; drop it anywhere else to unmap it.");
    EXPECT_TRUE(howTo->isVisible());
    EXPECT_EQ(howTo->wordWrap(), false) << "one line";
    // A key dropped on the line unmaps, like anywhere off the lanes.
    EXPECT_TRUE(dropOn(p, "lblHowTo", "bms1Button1"));
    EXPECT_EQ(p.keyMap.lookup(*BmsKeyLane(11)), -1);
}

TEST(KeyMappingPage, ADragEditShowsCustomInThePresetList)
{
    Page p;
    auto* presets = p.get<QComboBox>("keyPresets");
    ASSERT_EQ(presets->currentText(), "Scratchy");
    // A drop that changes nothing keeps the preset's name.
    const int lane = p.keyMap.lookup(*BmsKeyLane(11));
    ASSERT_TRUE(dropOn(p, lane == 3 ? "o2Button2" : "o2Button1", "bms1Button1"));
    ASSERT_EQ(p.keyMap.lookup(*BmsKeyLane(11)), lane);
    EXPECT_EQ(presets->currentText(), "Scratchy");
    EXPECT_EQ(presets->count(), 7);

    // Mapping a key elsewhere: the map is no preset any more.
    ASSERT_TRUE(dropOn(p, "o2Button7", "bms1Button1"));
    EXPECT_EQ(presets->currentText(), "Custom");
    EXPECT_EQ(presets->count(), 8);
    // Unmapping too; "Custom" is listed once.
    ASSERT_TRUE(dropOn(p, "imgMap", "bms1Button2"));
    EXPECT_EQ(presets->currentText(), "Custom");
    EXPECT_EQ(presets->count(), 8);
    // Picking "Custom" changes nothing.
    const tarnwell::KeyMapTable edited = p.keyMap.entries();
    p.pickPreset(7);
    EXPECT_EQ(p.keyMap.entries(), edited);
    EXPECT_EQ(presets->currentText(), "Custom");

    // Picking a preset applies it, and "Custom" leaves the list.
    p.pickPreset(0);
    EXPECT_EQ(p.keyMap.entries(), KeyMapPresets[0].table);
    EXPECT_EQ(presets->currentText(), "Default");
    EXPECT_EQ(presets->count(), 7);
    // Edits that end on a preset's table show that preset.
    p.pickPreset(6);
    ASSERT_TRUE(dropOn(p, "imgMap", "bms1Button1"));
    EXPECT_EQ(presets->currentText(), "Custom");
    ASSERT_TRUE(dropOn(p, "o2Button1", "bms1Button1"));
    ASSERT_EQ(p.keyMap.entries(), KeyMapPresets[6].table);
    EXPECT_EQ(presets->currentText(), "Half-Half");
    EXPECT_EQ(presets->count(), 7);
}

TEST(KeyMappingPage, ViewShowsStartupMapAndIsTransparentOnThePage)
{
    Page p;
    expectView(p, StartupLines);

    // On the page the lines stand over the page's own background.
    const QImage page = p.page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(page.pixel(24 + 80, 114), Blue);
    EXPECT_EQ(page.pixel(24 + 32, 114), Blue);
    // Beside the view and inside it where no line passes: the same background.
    const QRgb background = page.pixel(690, 150);
    EXPECT_EQ(page.pixel(24 + 600, 114 + 60), background);
    EXPECT_EQ(page.pixel(24 + 5, 114 + 100), background);
    EXPECT_NE(background, Blue);
}

TEST(KeyMappingPage, HalfHalfDrawsBothPlayersRedOverBlue)
{
    Page p;
    p.pickPreset(6);
    expectView(p, {{80, 208, Blue}, {112, 240, Blue}, {144, 272, Blue}, {176, 320, Blue},
                   {464, 320, Red}, {496, 372, Red}, {528, 404, Red}, {560, 436, Red}});

    // Crossing lines: player 2's "1" to "S" crosses player 1's "7" to "L";
    // red is drawn last and covers blue on every pixel they share.
    p.pickPreset(1);
    dropOn(p, "o2Button7", "bms1Button7");
    dropOn(p, "o2Button1", "bms2Button1");
    std::vector<Line> lines = StartupLines;
    lines.push_back({272, 436, Blue});
    lines.push_back({368, 212, Red});
    // With player 1's "SC" also on "S", the two players' lines to that lane
    // end 4 pixels apart (208 and 212).
    expectView(p, lines);
}

TEST(KeyMappingPage, MappingPlayer2ScratchToLaneLDrawsRedLine)
{
    Page p;
    ASSERT_TRUE(dropOn(p, "o2Button7", "bms2Button0"));
    EXPECT_EQ(p.keyMap.lookup(*BmsKeyLane(26)), 8);
    EXPECT_EQ(p.keyMap.lookup(*BmsKeyLane(66)), 8);
    std::vector<Line> lines = StartupLines;
    lines.push_back({608, 436, Red});
    expectView(p, lines);
}

// Every drop target of the page, and the controls that refuse a drop.
TEST(KeyMappingPage, DropTargetsShowTheirSignAndMapOrUnmap)
{
    enum Sign { None, Ok, Cancel };
    struct Case {
        const char* target;
        const char* key;
        const char* via; // passed over first, or null
        bool accepted;
        Sign sign;     // shown while over the target
        int entry;     // the KeyMap entry the key edits
        int afterDrop; // its value after the drop
        QPoint at = {-1, -1}; // where on the target, if not its centre
    };
    // Free places of the panels, beside their buttons and labels.
    const QPoint panelBorder(6, 30);
    const QPoint pageCorner(690, 5);
    const Case cases[] = {
        // Lane buttons map the key, under "OK".
        {"o2Button1", "bms1Button1", nullptr, true, Ok, 0, 2},
        {"o2Button4", "bms2Button4", nullptr, true, Ok, 12, 5},
        {"o2Button7", "bms2Button0", nullptr, true, Ok, 14, 8},
        {"o2Button5", "bms1Button0", "imgMap", true, Ok, 5, 6},
        // Everything else on the page unmaps it, under "Cancel".
        {"keyMappingPage", "bms1Button1", nullptr, true, Cancel, 0, -1, pageCorner},
        {"imgMap", "bms1Button0", "o2Button2", true, Cancel, 5, -1},
        {"lblMapping", "bms1Button2", nullptr, true, Cancel, 1, -1},
        {"lblPresets", "bms1Button3", nullptr, true, Cancel, 2, -1},
        {"keyPresets", "bms1Button4", nullptr, true, Cancel, 3, -1},
        {"keysBMS1", "bms1Button5", nullptr, true, Cancel, 4, -1, panelBorder},
        {"lblBmsPlayer1", "bms1Button6", nullptr, true, Cancel, 7, -1},
        {"keysO2", "bms1Button1", nullptr, true, Cancel, 0, -1, panelBorder},
        {"lblO2Jam", "bms1Button1", "o2Button3", true, Cancel, 0, -1},
        {"lblCancel", "bms1Button1", "imgMap", true, Cancel, 0, -1},
        // The panel a key is dropped on does not matter, only its own player.
        {"keysBMS2", "bms1Button1", nullptr, true, Cancel, 0, -1, panelBorder},
        {"lblBmsPlayer2", "bms1Button1", nullptr, true, Cancel, 0, -1},
        // An unmapped key dropped off the lanes stays unmapped.
        {"imgMap", "bms1Button7", nullptr, true, Cancel, 8, -1},
        // Key buttons, the key itself included, and the "OK" sign refuse; the
        // sign shown before stays.
        {"bms1Button1", "bms1Button1", nullptr, false, None, 0, 3},
        {"bms2Button3", "bms1Button1", "imgMap", false, Cancel, 0, 3},
        {"bms1Button0", "bms2Button0", "o2Button1", false, Ok, 14, -1},
        {"lblOK", "bms1Button1", "o2Button6", false, Ok, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " over " + c.target);
        Page p;
        p.page.show();
        QWidget* key = p.get(c.key);
        EXPECT_EQ(p.page.keyEntry(key), c.entry);

        Drag drag(p, key);
        if (c.via) {
            EXPECT_TRUE(drag.over(p.get(c.via)));
        }
        QWidget* target = p.get(c.target);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(drag.over(target, c.at), c.accepted);
        EXPECT_EQ(p.okShown(), c.sign == Ok);
        EXPECT_EQ(p.cancelShown(), c.sign == Cancel);

        // The drop itself (also where the drag was refused).
        EXPECT_EQ(drag.drop(target, c.at), c.accepted);
        tarnwell::KeyMapTable expected = StartupKeyMap;
        expected[std::size_t(c.entry)] = c.afterDrop;
        EXPECT_EQ(p.keyMap.entries(), expected);
        // A taken drop hides the sign; a refused one leaves it.
        EXPECT_EQ(p.okShown(), !c.accepted && c.sign == Ok);
        EXPECT_EQ(p.cancelShown(), !c.accepted && c.sign == Cancel);
    }
}

TEST(KeyMappingPage, SignStaysAfterADragEndsOffThePage)
{
    Page p;
    p.page.show();
    {
        Drag drag(p, p.get("bms2Button5"));
        EXPECT_TRUE(drag.over(p.get("imgMap")));
        EXPECT_TRUE(p.cancelShown());
        EXPECT_TRUE(drag.over(p.get("o2Button3")));
        EXPECT_TRUE(p.okShown());
        EXPECT_FALSE(p.cancelShown());
        drag.leave();
    }
    EXPECT_TRUE(p.okShown());
    EXPECT_EQ(p.keyMap.entries(), StartupKeyMap);

    // Dropping a key on the lane it already has changes nothing but hides "OK".
    p.keyMap.set(2, 4, 4);
    const tarnwell::KeyMapTable before = p.keyMap.entries();
    EXPECT_TRUE(dropOn(p, "o2Button3", "bms2Button5"));
    EXPECT_EQ(p.keyMap.entries(), before);
    EXPECT_FALSE(p.okShown());
    EXPECT_FALSE(p.cancelShown());
}

TEST(KeyMappingPage, RefusesDragsThatAreNotItsKeys)
{
    Page p;
    Page other;
    QWidget* lane = p.get("o2Button1");

    QMimeData text;
    text.setText("bms1Button1");
    std::unique_ptr<QMimeData> otherPage(other.page.keyDragData(other.get("bms1Button1")));
    QMimeData unknownKey;
    unknownKey.setData(KeyMappingPage::KeyDragMimeType, "1:2:bms1Button1");
    for (QMimeData* data : {&text, otherPage.get(), &unknownKey}) {
        Drag drag(p, nullptr, data);
        EXPECT_FALSE(drag.over(lane));
        EXPECT_FALSE(drag.drop(lane));
    }
    EXPECT_EQ(p.keyMap.entries(), StartupKeyMap);
    EXPECT_FALSE(p.okShown() || p.cancelShown());
    // Only key buttons are dragged.
    EXPECT_EQ(p.page.keyDragData(p.get("o2Button1")), nullptr);
    EXPECT_EQ(p.page.keyDragData(p.get("imgMap")), nullptr);
}

TEST(KeyMappingPage, PresetsReplaceTheWholeMap)
{
    Page p;
    // Edits first, so that each preset has something to overwrite.
    dropOn(p, "o2Button2", "bms2Button7");
    dropOn(p, "imgMap", "bms1Button1");
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        p.pickPreset(i);
        EXPECT_EQ(p.keyMap.entries(), KeyMapPresets[std::size_t(i)].table);
        dropOn(p, "o2Button6", "bms1Button4");
        dropOn(p, "o2Button1", "bms2Button0");
    }
    // After the drops the list shows "Custom"; picking the preset again restores it.
    auto* presets = p.get<QComboBox>("keyPresets");
    EXPECT_EQ(presets->currentText(), "Custom");
    EXPECT_NE(p.keyMap.entries(), KeyMapPresets[6].table);
    p.pickPreset(6);
    EXPECT_EQ(p.keyMap.entries(), KeyMapPresets[6].table);
    EXPECT_EQ(p.keyMap.lookup(*BmsKeyLane(14)), 5);
    EXPECT_EQ(p.keyMap.lookup(*BmsKeyLane(24)), 5);

    // The keyboard picks too: one step down from "Half-Half" goes nowhere,
    // one step up is "R-Scratchy P2".
    p.page.show();
    QTest::keyClick(presets, Qt::Key_Up);
    EXPECT_EQ(presets->currentText(), "R-Scratchy P2");
    EXPECT_EQ(p.keyMap.entries(), KeyMapPresets[5].table);
    expectView(p, {{400, 212, Red}, {432, 244, Red}, {464, 276, Red}, {496, 320, Red},
                   {608, 436, Red}, {528, 372, Red}, {560, 404, Red}});
}

// The mouse going down on a key starts its drag at once, without moving.
TEST(KeyMappingPage, MousePressStartsTheDragAtOnce)
{
    Page p;
    p.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.page));
    QWidget* key = p.get("bms2Button0");
    QTest::mousePress(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
    // The finished drag is deleted later; until then it is the key's child.
    const auto drags = key->findChildren<QDrag*>();
    ASSERT_EQ(drags.size(), 1);
    QMimeData* data = drags.front()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(p.page.keyButtonFromDragData(data), key);
    EXPECT_EQ(drags.front()->supportedActions(), Qt::MoveAction);
    QTest::mouseRelease(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());

    // The drag's data, dropped on a lane, maps that key.
    Drag drag(p, nullptr, data);
    EXPECT_TRUE(drag.over(p.get("o2Button7")));
    EXPECT_TRUE(drag.drop(p.get("o2Button7")));
    EXPECT_EQ(p.keyMap.lookup(*BmsKeyLane(26)), 8);
}

TEST(KeyMappingPage, Screenshot)
{
    Page p;
    p.page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.page));
    ASSERT_TRUE(tarnwell::test::saveScreenshot(p.page.grab(), "KeyMappingPage.png"));

    // While a key is over the page: the "Cancel" sign, with "Half-Half" drawn.
    p.pickPreset(6);
    Drag drag(p, p.get("bms1Button1"));
    drag.over(p.get("imgMap"));
    ASSERT_TRUE(tarnwell::test::saveScreenshot(p.page.grab(), "KeyMappingPage-dragging.png"));
}

} // namespace
