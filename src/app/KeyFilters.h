#pragma once
// The keystroke filters of the number fields. A filter sees each character
// before the field does: it passes it (possibly changed) or discards it.
#include <QChar>
#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>

namespace tarnwell::app {

using KeyFilter = std::function<std::optional<QChar>(QChar key, const QString& currentText)>;

// Backspace and the digits "0" to "9" pass; everything else is discarded.
std::optional<QChar> NumOnlyKeyPress(QChar key, const QString& currentText);
// Backspace, digits, "." and "," pass, "," becoming "."; a "." is discarded
// when the field's whole text already holds one, whatever is selected.
std::optional<QChar> FloatOnlyKeyPress(QChar key, const QString& currentText);

} // namespace tarnwell::app

// A line edit whose typed characters and pasted texts go through a filter.
// A paste is taken whole or not at all: one discarded character leaves the
// field unchanged. Cutting is refused (it would change the field without the
// filter's say), drops are not accepted; copying is harmless and stays.
class FilteredLineEdit : public QLineEdit {
    Q_OBJECT
public:
    FilteredLineEdit(tarnwell::app::KeyFilter filter, QWidget* parent = nullptr);

    // Lets Ctrl+A select the whole text (off by default: it reaches the
    // field as a control character, which the filter discards).
    void setSelectAllAllowed(bool allowed) { selectAllAllowed_ = allowed; }

public slots:
    void pasteFiltered();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The text after the filter, or nothing when a character was discarded.
    std::optional<QString> filtered(const QString& input) const;

    tarnwell::app::KeyFilter filter_;
    bool selectAllAllowed_ = false;
};
