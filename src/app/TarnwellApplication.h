#pragma once
// The application object and the one error box of the window: no exception
// that a command does not handle may reach Qt's event loop, so every handler
// runs guarded, and notify() catches whatever still slips through.
#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

namespace tarnwell::app {

// An error box captioned "Tarnwell" without an owner window.
void showErrorBox(const QString& message);
// An information box captioned "Tarnwell" without an owner window.
void showInformationBox(const QString& message);

// Runs `command`; an exception it throws is shown in the error box and the
// command stops there, as a command of the window does.
template <class Command>
void guarded(Command&& command)
{
    try {
        std::forward<Command>(command)();
    } catch (const std::exception& e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown error."));
    }
}

} // namespace tarnwell::app

class TarnwellApplication : public QApplication {
    Q_OBJECT
public:
    TarnwellApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
