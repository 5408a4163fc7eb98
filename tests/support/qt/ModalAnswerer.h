#pragma once
// Closing the modal boxes and dialogs that a widget opens while a test waits,
// for the window and the player tests; and finding controls by object name.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <ostream>
#include <vector>

// Texts in test messages as text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tarnwell::test {

// Answers for ModalAnswerer::onQuestion.
inline QMessageBox::StandardButton declineSampleImport(const QString& question)
{
    return question.startsWith(QStringLiteral("No samples are loaded")) ? QMessageBox::No : QMessageBox::Yes;
}

template <class T>
T* child(QObject* root, const char* name)
{
    return root->findChild<T*>(QString::fromLatin1(name));
}

struct ShownBox {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// While it lives, answers every modal box or dialog that opens: message boxes
// are recorded and confirmed; file dialogs go to `onFileDialog` (rejected
// when it is not set).
class ModalAnswerer {
public:
    ModalAnswerer()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }

    std::vector<ShownBox> boxes;
    std::function<void(QFileDialog*)> onFileDialog;
    // The answer to a question (a box with Yes and No instead of OK): Yes
    // unless `onQuestion` says otherwise for the question's text.
    std::function<QMessageBox::StandardButton(const QString& question)> onQuestion;

    std::vector<QString> texts() const
    {
        std::vector<QString> result;
        for (const ShownBox& box : boxes)
            result.push_back(box.text);
        return result;
    }
    // The texts of the boxes that asked nothing.
    std::vector<QString> notices() const
    {
        std::vector<QString> result;
        for (const ShownBox& box : boxes)
            if (box.icon != QMessageBox::Question)
                result.push_back(box.text);
        return result;
    }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back({box->icon(), box->windowTitle(), box->text()});
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            (ok ? ok : box->button(onQuestion ? onQuestion(box->text()) : QMessageBox::Yes))->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (onFileDialog)
                onFileDialog(dialog);
            else
                dialog->reject();
        }
    }

    QTimer timer_;
};

// Picks `path` in the file dialog that is open.
inline std::function<void(QFileDialog*)> choose(const QString& path)
{
    return [path](QFileDialog* dialog) {
        // Typed into the name field, as a user would: selectFile() needs the
        // folder's listing, which the dialog loads in the background.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
    };
}

} // namespace tarnwell::test
