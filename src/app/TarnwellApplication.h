#pragma once
// The application object and the one error box of the window: no exception
// that a command does not handle may reach Qt's event loop, so every handler
// runs guarded, and notify() catches whatever still slips through.
#include "core/LogSink.h"

#include <QApplication>
#include <QFont>
#include <QString>

#include <exception>
#include <utility>

namespace tarnwell::app {

// The window's Tahoma at `pixelSize`; DejaVu Sans where Tahoma is not
// installed (off Windows). Weight and style are left to the widget's font.
inline QFont tahomaFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

// An error box captioned "Tarnwell" without an owner window. Its text also
// goes into the error log (see setErrorLog), followed by `detail` (the file
// it concerns, the reason) on a line of its own when there is one.
void showErrorBox(const QString& message, const QString& detail = {});
// Where error boxes are written as well: the window's log (nullptr: nowhere).
void setErrorLog(tarnwell::LogSink* log);
tarnwell::LogSink* errorLog();
// A question box captioned "Tarnwell" with the buttons Yes and No: true for Yes.
bool askYesNo(const QString& question);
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
