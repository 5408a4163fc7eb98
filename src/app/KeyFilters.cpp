#include "app/KeyFilters.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

namespace {
// The character that Backspace (and Ctrl+H) types.
constexpr char16_t Backspace = 8;
} // namespace

namespace tarnwell::app {

namespace {
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

std::optional<QChar> NumOnlyKeyPress(QChar key, const QString&)
{
    if (key == QChar(Backspace) || isDigit(key))
        return key;
    return std::nullopt;
}

std::optional<QChar> FloatOnlyKeyPress(QChar key, const QString& currentText)
{
    if (key != QChar(Backspace) && !isDigit(key) && key != u'.' && key != u',')
        return std::nullopt;
    if (key == u',')
        key = u'.';
    if (key == u'.' && currentText.contains(u'.'))
        return std::nullopt;
    return key;
}

} // namespace tarnwell::app

FilteredLineEdit::FilteredLineEdit(tarnwell::app::KeyFilter filter, QWidget* parent)
    : QLineEdit(parent)
    , filter_(std::move(filter))
{
    setAcceptDrops(false);
}

std::optional<QString> FilteredLineEdit::filtered(const QString& input) const
{
    QString accepted;
    for (QChar c : input) {
        // A pasted text is judged as if typed character by character, each
        // one seeing the text that the ones before it would have made.
        const auto passed = filter_(c, text() + accepted);
        // Backspace passes as a key, but as text it would be a raw control
        // character inside the field.
        if (!passed || *passed == QChar(Backspace))
            return std::nullopt;
        accepted += *passed;
    }
    return accepted;
}

void FilteredLineEdit::pasteFiltered()
{
    if (isReadOnly())
        return;
    const QString clip = QGuiApplication::clipboard()->text();
    if (clip.isEmpty())
        return;
    if (const auto accepted = filtered(clip))
        insert(*accepted);
}

void FilteredLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteFiltered();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy) || (selectAllAllowed_ && event->matches(QKeySequence::SelectAll))) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString typed = event->text();
    // Keys that make no character (arrows, Home, End, Delete) move or delete
    // as usual; backspace is the one character that always passes.
    if (typed.isEmpty() || event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (typed == QString(QChar(Backspace))) { // Ctrl+H
        backspace();
        return;
    }
    if (const auto accepted = filtered(typed))
        insert(*accepted);
}

void FilteredLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    // Qt's standard items carry no names; they are known by their captions,
    // translated in QLineEdit's context the way Qt made them.
    const QString pasteCaption = QLineEdit::tr("&Paste");
    const QString cutCaption = QLineEdit::tr("Cu&t");
    for (QAction* action : menu->actions()) {
        const QString caption = action->text().section(QLatin1Char('\t'), 0, 0);
        if (caption == pasteCaption) {
            action->setObjectName(QStringLiteral("edit-paste"));
            disconnect(action, nullptr, this, nullptr); // Qt's own unfiltered paste
            connect(action, &QAction::triggered, this, &FilteredLineEdit::pasteFiltered);
        } else if (caption == cutCaption) {
            action->setObjectName(QStringLiteral("edit-cut"));
            action->setEnabled(false);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
