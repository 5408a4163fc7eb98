#pragma once
// The "Key Mapping" page: the BMS keys of both players as two rows of buttons,
// O2Jam's seven lanes below them, and a line from every mapped key to its lane.
// Dragging a key onto a lane maps it; dropping it anywhere else on the page
// unmaps it. The page edits the KeyMap it is given (the window's live map).
#include "formats/KeyMap.h"

#include <QImage>
#include <QWidget>

#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QMimeData;
class QPushButton;

// The mapping view `imgMap`: transparent, it shows only the lines of its own
// picture, which PaintMap draws and nothing else touches.
class KeyMapView : public QWidget {
    Q_OBJECT
public:
    explicit KeyMapView(QWidget* parent = nullptr);
    QImage& picture() { return picture_; }
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class KeyMappingPage : public QWidget {
    Q_OBJECT
public:
    explicit KeyMappingPage(tarnwell::KeyMap& keyMap, QWidget* parent = nullptr);

    // The MIME type of a key drag; its data names the dragged key button.
    static const QString KeyDragMimeType;
    // The data a drag of `keyButton` carries (null for a widget that is not
    // one of this page's key buttons). The caller owns the result.
    QMimeData* keyDragData(const QWidget* keyButton) const;
    // The key button of this page that `data` names, or null (foreign data).
    QPushButton* keyButtonFromDragData(const QMimeData* data) const;

    // Drag notification over `sender` (entering, moving or leaving it): shows
    // the sign of what a drop there would do. Returns whether it accepts.
    bool DragOver(QWidget* sender, QWidget* source);
    // Drop off the lane buttons: unmaps the dragged key.
    void DragDrop(QWidget* sender, QWidget* source);
    // Drop on a lane button: maps the dragged key to the sender's lane.
    void O2KeysDragDrop(QWidget* sender, QWidget* source);
    // The preset list's change event: applies the picked preset and repaints.
    void keyPresetsChange();
    // Shows preset `index` in the list, applies it and repaints.
    void selectPreset(int index);
    // Redraws the mapping view from the key map.
    void PaintMap();
    // Shows in the preset list the preset whose table the map is, or
    // "Custom" (listed last) when it is none of them.
    void showPresetOfMap();

    static constexpr const char* CustomPresetText = "Custom";
    static constexpr const char* HowToText =
        "Drag a BMS key onto an O2Jam lane to map it; drop it anywhere else to unmap it.";

    // The KeyMap entry (0 to 17) that a key button edits.
    int keyEntry(const QWidget* keyButton) const;

    tarnwell::KeyMap& keyMap() { return keyMap_; }

    static constexpr int PageWidth = 700;
    static constexpr int PageHeight = 345;

    // The control a drop at `pos` (page coordinates) lands on: the deepest
    // visible child there, or the page itself.
    QWidget* controlAt(QPoint pos);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class DropRole { Refuse, Unmap, Map };

    void setDropRole(QWidget* widget, DropRole role);
    DropRole roleOf(const QWidget* control) const;
    void showSign(bool ok);
    QPushButton* addKeyButton(QFrame* panel, const char* name, const char* caption, int tag,
                              int left);
    QPushButton* addLaneButton(const char* name, const char* caption, int tag, int left);
    void drawPlayerLines(QPainter& painter, const QFrame* panel, int startOffset, const QColor& colour,
                         int player);
    // The key that a key button edits; nullopt for any other widget.
    std::optional<tarnwell::ChartLane> keyOf(const QWidget* keyButton) const;

    tarnwell::KeyMap& keyMap_;
    QFrame* keysBMS1_ = nullptr;
    QFrame* keysBMS2_ = nullptr;
    QFrame* keysO2_ = nullptr;
    KeyMapView* imgMap_ = nullptr;
    QFrame* panelOK_ = nullptr;
    QFrame* panelCancel_ = nullptr;
    QComboBox* keyPresets_ = nullptr;
};
