#pragma once
// The application object and the one error box of the window: no exception
// that a command does not handle may reach Qt's event loop, so every handler
// runs guarded, and notify() catches whatever still slips through.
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
