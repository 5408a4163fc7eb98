#include "app/KeyMappingPage.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QPainterPath>
#include <QPushButton>

#include <cmath>

namespace {

constexpr int ViewWidth = 640;
constexpr int ViewHeight = 119;

// The key panels' left edges in the view's coordinates (8 - 24 and 360 - 24),
// so that every line starts at the centre of its key button.
constexpr int Player1StartOffset = -16;
constexpr int Player2StartOffset = 336;

const char* const TagProperty = "Tag";
const char* const DropRoleProperty = "dropRole";

QFont fontOf(const QStringList& families, int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Verdana and Tahoma are rarely installed off Windows; DejaVu Sans has
// Verdana's proportions and its condensed cut comes close to Tahoma.
QFont verdana(int pixelSize, bool bold)
{
    return fontOf({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")}, pixelSize, bold);
}

QFont tahoma(int pixelSize, bool bold)
{
    return fontOf({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                   QStringLiteral("DejaVu Sans")},
                  pixelSize, bold);
}

void setTextColour(QWidget* widget, const QColor& colour, QPalette::ColorRole role)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

int tagOf(const QObject* widget)
{
    return widget->property(TagProperty).toInt();
}

// Where a line to lane v (O2Jam channel 2 to 8) ends at the bottom of the view.
// Player 2's lines to lanes 2 to 4 and both players' lines to lanes 6 to 8 end
// on the lane button's centre; player 1's lines to lanes 2 to 4 and all lines
// to the middle lane end 4 pixels left of it.
int laneEndX(int player, int lane)
{
    if (lane <= 4)
        return (lane - 2) * 32 + (player == 1 ? 192 : 196) + 16;
    if (lane == 5)
        return 320;
    return (lane - 6) * 32 + 356 + 16;
}

// The four-headed move arrow shown while a key is over a place that takes it.
QPixmap moveArrowPixmap()
{
    QPixmap pixmap(23, 23);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QPointF c(11.5, 11.5);
    for (int quarter = 0; quarter < 4; ++quarter) {
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(90.0 * quarter);
        QPolygonF arrow({{-1.5, 0}, {-1.5, -7}, {-4, -7}, {0, -11}, {4, -7}, {1.5, -7}, {1.5, 0}});
        path.addPolygon(turn.map(arrow));
    }
    path.setFillRule(Qt::WindingFill);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawPath(path.simplified());
    painter.fillPath(path.simplified(), Qt::black);
    return pixmap;
}

// A BMS key: dragging starts as soon as the mouse button goes down, with no
// movement threshold. A click is a drag released over the key itself, which
// refuses it, so the key has no click action.
class KeyButton : public QPushButton {
public:
    KeyButton(KeyMappingPage* page, QWidget* parent)
        : QPushButton(parent)
        , page_(page)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        event->accept();
        auto* drag = new QDrag(this);
        drag->setMimeData(page_->keyDragData(this));
        drag->setPixmap(grab());
        drag->setHotSpot(event->position().toPoint());
        drag->setDragCursor(moveArrowPixmap(), Qt::MoveAction);
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

private:
    KeyMappingPage* page_;
};

} // namespace

const QString KeyMappingPage::KeyDragMimeType = QStringLiteral("application/x-tarnwell-key-button");

KeyMapView::KeyMapView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void KeyMapView::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

KeyMappingPage::KeyMappingPage(tarnwell::KeyMap& keyMap, QWidget* parent)
    : QWidget(parent)
    , keyMap_(keyMap)
{
    setObjectName(QStringLiteral("keyMappingPage"));
    setFont(verdana(21, true));
    resize(PageWidth, PageHeight);
    // Only the page itself takes drops: Qt hands a drag over any of its
    // controls to it, and the page answers for the control under the pointer.
    // (A control taking drops of its own would pass a refused drag on to its
    // parent panel, which takes it.)
    setAcceptDrops(true);
    setDropRole(this, DropRole::Unmap);

    auto makePanel = [this](const char* name, QRect geometry) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setGeometry(geometry);
        setDropRole(panel, DropRole::Unmap);
        return panel;
    };
    auto makeLabel = [this](QWidget* parent, const char* name, const QString& text, QPoint at,
                            DropRole role) {
        auto* label = new QLabel(text, parent);
        label->setObjectName(QString::fromLatin1(name));
        label->move(at);
        setDropRole(label, role);
        return label;
    };

    keysBMS1_ = makePanel("keysBMS1", QRect(8, 16, 320, 98));
    makeLabel(keysBMS1_, "lblBmsPlayer1", QStringLiteral("BMS Player 1"), {76, 8}, DropRole::Unmap)
        ->adjustSize();
    addKeyButton(keysBMS1_, "bms1Button0", "SC", 5, 16);
    addKeyButton(keysBMS1_, "bms1Button1", "1", 0, 80);
    addKeyButton(keysBMS1_, "bms1Button2", "2", 1, 112);
    addKeyButton(keysBMS1_, "bms1Button3", "3", 2, 144);
    addKeyButton(keysBMS1_, "bms1Button4", "4", 3, 176);
    addKeyButton(keysBMS1_, "bms1Button5", "5", 4, 208);
    addKeyButton(keysBMS1_, "bms1Button6", "6", 7, 240);
    addKeyButton(keysBMS1_, "bms1Button7", "7", 8, 272);

    keysBMS2_ = makePanel("keysBMS2", QRect(360, 16, 320, 98));
    makeLabel(keysBMS2_, "lblBmsPlayer2", QStringLiteral("BMS Player 2"), {76, 8}, DropRole::Unmap)
        ->adjustSize();
    addKeyButton(keysBMS2_, "bms2Button1", "1", 0, 16);
    addKeyButton(keysBMS2_, "bms2Button2", "2", 1, 48);
    addKeyButton(keysBMS2_, "bms2Button3", "3", 2, 80);
    addKeyButton(keysBMS2_, "bms2Button4", "4", 3, 112);
    addKeyButton(keysBMS2_, "bms2Button5", "5", 4, 144);
    addKeyButton(keysBMS2_, "bms2Button6", "6", 7, 176);
    addKeyButton(keysBMS2_, "bms2Button7", "7", 8, 208);
    addKeyButton(keysBMS2_, "bms2Button0", "SC", 5, 240);

    imgMap_ = new KeyMapView(this);
    imgMap_->setObjectName(QStringLiteral("imgMap"));
    imgMap_->setGeometry(24, 114, ViewWidth, ViewHeight);
    setDropRole(imgMap_, DropRole::Unmap);

    keysO2_ = makePanel("keysO2", QRect(204, 233, 288, 98));
    // A drop on the label unmaps like any drop off the lane buttons.
    makeLabel(keysO2_, "lblO2Jam", QStringLiteral("O2Jam"), {103, 64}, DropRole::Unmap)
        ->adjustSize();
    addLaneButton("o2Button1", "S", 2, 16);
    addLaneButton("o2Button2", "D", 3, 48);
    addLaneButton("o2Button3", "F", 4, 80);
    setTextColour(addLaneButton("o2Button4", "_", 5, 112), Qt::black, QPalette::ButtonText);
    addLaneButton("o2Button5", "J", 6, 176);
    addLaneButton("o2Button6", "K", 7, 208);
    addLaneButton("o2Button7", "L", 8, 240);

    auto makeSign = [this, &makeLabel](const char* panelName, const char* labelName,
                                       const QString& word, const QFont& font,
                                       const QColor& colour, DropRole role) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QString::fromLatin1(panelName));
        panel->setFrameStyle(QFrame::NoFrame);
        panel->setGeometry(8, 224, 177, 116);
        panel->hide();
        setDropRole(panel, role);
        QLabel* label = makeLabel(panel, labelName, word, {0, 0}, role);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(0, 0, 177, 116);
        setTextColour(label, colour, QPalette::WindowText);
        return panel;
    };
    // Over the "OK" sign a drop is refused; the "Cancel" sign takes it and unmaps.
    panelOK_ = makeSign("panelOK", "lblOK", QStringLiteral("OK"), verdana(96, true),
                        QColor(0, 255, 0), DropRole::Refuse);
    panelCancel_ = makeSign("panelCancel", "lblCancel", QStringLiteral("Cancel"), tahoma(48, true),
                            QColor(255, 0, 0), DropRole::Unmap);

    keyPresets_ = new QComboBox(this);
    keyPresets_->setObjectName(QStringLiteral("keyPresets"));
    keyPresets_->setEditable(false);
    keyPresets_->setFont(tahoma(13, false));
    keyPresets_->setGeometry(584, 312, 105, 24);

    // "mapping" above "Presets" above the list, each line clear of the next
    // whatever height the font gives them.
    QLabel* presets =
        makeLabel(this, "lblPresets", QStringLiteral("Presets"), {584, 280}, DropRole::Unmap);
    presets->setFont(tahoma(32, false));
    setTextColour(presets, QColor(255, 0, 255), QPalette::WindowText);
    presets->adjustSize();
    presets->move(584, keyPresets_->y() - presets->height());
    QLabel* mapping =
        makeLabel(this, "lblMapping", QStringLiteral("mapping"), {567, 264}, DropRole::Unmap);
    mapping->setFont(tahoma(32, false));
    setTextColour(mapping, QColor(0, 0, 128), QPalette::WindowText);
    mapping->adjustSize();
    mapping->move(567, presets->y() - mapping->height());

    // One line above the keys says how the page is used.
    QLabel* hint = makeLabel(this, "lblHowTo", QString::fromLatin1(HowToText), {8, 0}, DropRole::Unmap);
    hint->setFont(tahoma(12, false));
    hint->setGeometry(8, 0, keysBMS2_->geometry().right() - 8 + 1, keysBMS1_->y());
    hint->setAlignment(Qt::AlignCenter);
    for (const tarnwell::KeyMapPreset& preset : tarnwell::KeyMapPresets)
        keyPresets_->addItem(QString::fromUtf8(preset.name.data(), qsizetype(preset.name.size())));
    // The start-up table is that preset's.
    keyPresets_->setCurrentIndex(int(tarnwell::StartupPresetIndex));
    setDropRole(keyPresets_, DropRole::Unmap);
    // `activated` comes with every pick by the user, also of the item already
    // shown, so picking it again restores that preset after editing.
    connect(keyPresets_, &QComboBox::activated, this, [this] { keyPresetsChange(); });

    PaintMap();
}

QPushButton* KeyMappingPage::addKeyButton(QFrame* panel, const char* name, const char* caption,
                                          int tag, int left)
{
    auto* button = new KeyButton(this, panel);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QString::fromLatin1(caption));
    button->setProperty(TagProperty, tag);
    button->setGeometry(left, 41, tag == 5 ? 64 : 32, 49);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::SizeAllCursor);
    button->setToolTip(QStringLiteral("Drag this key to make a mapping connection"));
    setDropRole(button, DropRole::Refuse);
    return button;
}

QPushButton* KeyMappingPage::addLaneButton(const char* name, const char* caption, int tag, int left)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), keysO2_);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty(TagProperty, tag);
    button->setGeometry(left, 8, tag == 5 ? 64 : 32, 49);
    button->setFocusPolicy(Qt::NoFocus);
    setDropRole(button, DropRole::Map);
    return button;
}

void KeyMappingPage::setDropRole(QWidget* widget, DropRole role)
{
    widget->setProperty(DropRoleProperty, static_cast<int>(role));
}

KeyMappingPage::DropRole KeyMappingPage::roleOf(const QWidget* control) const
{
    // A control without a role of its own (a part of a compound control)
    // takes the role of the nearest control that has one.
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        const QVariant role = w->property(DropRoleProperty);
        if (role.isValid())
            return static_cast<DropRole>(role.toInt());
        if (w == this)
            break;
    }
    return DropRole::Refuse;
}

QMimeData* KeyMappingPage::keyDragData(const QWidget* keyButton) const
{
    if (!keyButton || keyEntry(keyButton) < 0)
        return nullptr;
    // The process and the page make a drag of one window's key unusable on
    // another window; the object name tells the key.
    const QString identity = QStringLiteral("%1:%2:%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(reinterpret_cast<quintptr>(this), 0, 16)
                                 .arg(keyButton->objectName());
    auto* data = new QMimeData;
    data->setData(KeyDragMimeType, identity.toUtf8());
    return data;
}

QPushButton* KeyMappingPage::keyButtonFromDragData(const QMimeData* data) const
{
    if (!data || !data->hasFormat(KeyDragMimeType))
        return nullptr;
    const QStringList parts = QString::fromUtf8(data->data(KeyDragMimeType)).split(u':');
    if (parts.size() != 3 || parts[0] != QString::number(QCoreApplication::applicationPid())
        || parts[1] != QString::number(reinterpret_cast<quintptr>(this), 16))
        return nullptr;
    for (const QFrame* panel : {keysBMS1_, keysBMS2_}) {
        auto* button = panel->findChild<QPushButton*>(parts[2], Qt::FindDirectChildrenOnly);
        if (button)
            return button;
    }
    return nullptr;
}

std::optional<tarnwell::ChartLane> KeyMappingPage::keyOf(const QWidget* keyButton) const
{
    if (!keyButton || !dynamic_cast<const KeyButton*>(keyButton))
        return std::nullopt;
    // A key button's tag is its key position; its panel tells the player.
    return tarnwell::ChartLane{keyButton->parentWidget() == keysBMS1_ ? 1 : 2, tagOf(keyButton)};
}

int KeyMappingPage::keyEntry(const QWidget* keyButton) const
{
    const auto key = keyOf(keyButton);
    return key ? int(key->index()) : -1;
}

void KeyMappingPage::showSign(bool ok)
{
    panelOK_->setVisible(ok);
    panelCancel_->setVisible(!ok);
}

bool KeyMappingPage::DragOver(QWidget* sender, QWidget* source)
{
    // Only the key buttons can be dragged; a drag of anything else is refused.
    if (!sender || keyEntry(source) < 0)
        return false;
    const DropRole role = roleOf(sender);
    if (role == DropRole::Refuse)
        return false;
    // The sign tells what a drop here would do: "OK" where it maps the key,
    // "Cancel" where it unmaps it.
    showSign(role == DropRole::Map);
    return true;
}

void KeyMappingPage::DragDrop(QWidget*, QWidget* source)
{
    const auto key = keyOf(source);
    if (!key)
        return;
    keyMap_.set(key->player, key->key, -1);
    panelCancel_->hide();
    showPresetOfMap();
    PaintMap();
}

void KeyMappingPage::O2KeysDragDrop(QWidget* sender, QWidget* source)
{
    const auto key = keyOf(source);
    const int lane = sender ? tagOf(sender) : 0;
    if (!key || lane < 2 || lane > 8)
        return;
    keyMap_.set(key->player, key->key, lane);
    panelOK_->hide();
    showPresetOfMap();
    PaintMap();
}

void KeyMappingPage::keyPresetsChange()
{
    const int index = keyPresets_->currentIndex();
    if (index < 0 || index >= int(tarnwell::KeyMapPresets.size()))
        return; // "Custom" is the map as edited: nothing to apply
    keyMap_.applyPreset(index);
    showPresetOfMap();
    PaintMap();
}

void KeyMappingPage::showPresetOfMap()
{
    const QSignalBlocker quiet(keyPresets_);
    const int presetCount = int(tarnwell::KeyMapPresets.size());
    const auto matches = [this](int index) {
        return index >= 0 && index < int(tarnwell::KeyMapPresets.size())
            && tarnwell::KeyMapPresets[std::size_t(index)].table == keyMap_.entries();
    };
    // The preset shown stays while the map is still its table; otherwise the
    // first preset with the map's table, or "Custom".
    int shown = keyPresets_->currentIndex();
    if (!matches(shown)) {
        shown = -1;
        for (int index = 0; index < presetCount && shown < 0; ++index)
            if (matches(index))
                shown = index;
    }
    if (shown >= 0) {
        keyPresets_->setCurrentIndex(shown);
        // "Custom" is listed only while it is what the map is.
        while (keyPresets_->count() > presetCount)
            keyPresets_->removeItem(presetCount);
        return;
    }
    if (keyPresets_->count() == presetCount)
        keyPresets_->addItem(QString::fromLatin1(CustomPresetText));
    keyPresets_->setCurrentIndex(presetCount);
}

void KeyMappingPage::selectPreset(int index)
{
    const QSignalBlocker quiet(keyPresets_);
    keyPresets_->setCurrentIndex(index);
    keyPresetsChange();
}

void KeyMappingPage::drawPlayerLines(QPainter& painter, const QFrame* panel, int startOffset,
                                     const QColor& colour, int player)
{
    painter.setPen(QPen(colour, 1, Qt::SolidLine));
    for (const QObject* child : panel->children()) {
        const auto* button = qobject_cast<const QPushButton*>(child);
        if (!button)
            continue;
        const int lane = keyMap_.get(player, tagOf(button));
        if (lane < 2 || lane > 8)
            continue;
        // Left and width are read now, so the line follows the button. The
        // default rounding mode sends halves to the even neighbour.
        const int x0 =
            int(std::nearbyint(button->x() + button->width() / 2.0)) + startOffset;
        painter.drawLine(QPoint(x0, 0), QPoint(laneEndX(player, lane), ViewHeight));
    }
}

void KeyMappingPage::PaintMap()
{
    QImage& picture = imgMap_->picture();
    if (picture.isNull())
        picture = QImage(ViewWidth, ViewHeight, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        drawPlayerLines(painter, keysBMS1_, Player1StartOffset, QColor(0, 0, 255), 1);
        // Player 2 after player 1: red covers blue where they cross.
        drawPlayerLines(painter, keysBMS2_, Player2StartOffset, QColor(255, 0, 0), 2);
    }
    imgMap_->update();
}

QWidget* KeyMappingPage::controlAt(QPoint pos)
{
    QWidget* control = childAt(pos);
    return control ? control : this;
}

void KeyMappingPage::dragEnterEvent(QDragEnterEvent* event)
{
    QPushButton* source = keyButtonFromDragData(event->mimeData());
    if (!source) {
        event->ignore();
        return;
    }
    // The page takes every key drag so that it hears all the moves; whether a
    // drop is possible is answered move by move (a move follows every enter),
    // for the control under the pointer.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    DragOver(controlAt(event->position().toPoint()), source);
}

void KeyMappingPage::dragMoveEvent(QDragMoveEvent* event)
{
    QPushButton* source = keyButtonFromDragData(event->mimeData());
    QWidget* control = controlAt(event->position().toPoint());
    // No answer rectangle: a panel's rectangle holds key buttons that refuse.
    if (DragOver(control, source)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void KeyMappingPage::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Leaving the page keeps the sign of the control last under the pointer.
    event->accept();
}

void KeyMappingPage::dropEvent(QDropEvent* event)
{
    QPushButton* source = keyButtonFromDragData(event->mimeData());
    QWidget* control = controlAt(event->position().toPoint());
    const DropRole role = roleOf(control);
    if (!source || role == DropRole::Refuse) {
        event->ignore();
        return;
    }
    if (role == DropRole::Map)
        O2KeysDragDrop(control, source);
    else
        DragDrop(control, source);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}
