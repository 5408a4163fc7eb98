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

namespace {
tarnwell::LogSink* errorLogSink = nullptr;
}

void setErrorLog(tarnwell::LogSink* log) { errorLogSink = log; }
tarnwell::LogSink* errorLog() { return errorLogSink; }

void showErrorBox(const QString& message, const QString& detail)
{
    if (errorLogSink) {
        errorLogSink->write(tarnwell::LogLine::error(message.toStdString()));
        if (!detail.isEmpty())
            errorLogSink->append("    " + detail.toStdString());
    }
    showBox(QMessageBox::Critical, message);
}

bool askYesNo(const QString& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tarnwell"), question, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void showInformationBox(const QString& message) { showBox(QMessageBox::Information, message); }

} // namespace tarnwell::app

TarnwellApplication::TarnwellApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tarnwell"));
    // Names the settings (window size, output folder) kept between runs.
    setOrganizationName(QStringLiteral("Tarnwell"));
}

bool TarnwellApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    tarnwell::app::guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
