#include "app/TarnwellApplication.h"

#include <QMessageBox>

namespace tarnwell::app {

namespace {
void showBox(QMessageBox::Icon icon, const QString& message)
{
    // No owner window: the box stands on its own, captioned with the
    // application's title.
    QMessageBox box(icon, QStringLiteral("Tarnwell"), message, QMessageBox::Ok);
    box.exec();
}
} // namespace

void showErrorBox(const QString& message) { showBox(QMessageBox::Critical, message); }
void showInformationBox(const QString& message) { showBox(QMessageBox::Information, message); }

} // namespace tarnwell::app

TarnwellApplication::TarnwellApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tarnwell"));
}

bool TarnwellApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    tarnwell::app::guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
