#pragma once
// The "Output" page: the output folder with its browser, the text encoding of
// the OJN header's texts, "Play as BMS players do" with the #RANDOM values,
// and the log that every command appends to.
#include "core/LogSink.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// The window's log as a LogSink. append() may be called from any thread: the
// line reaches the window's thread as a signal, emitted there by a posted call
// when it comes from another thread, so the lines of a run on a worker thread
// keep their order.
class OutputLogSink : public QObject, public tarnwell::LogSink {
    Q_OBJECT
public:
    using QObject::QObject;
    void append(const std::string& line) override;

protected:
    bool event(QEvent* event) override;

signals:
    void lineReady(const QString& line);
};

class OutputPage : public QWidget {
    Q_OBJECT
public:
    explicit OutputPage(QWidget* parent = nullptr);

    QString outputFolder() const;
    void setOutputFolder(const QString& folder);
    QString textEncoding() const;
    // "Play as BMS players do", and the values typed for the charts' #RANDOM
    // lines (throws tarnwell::Error when they are not whole numbers).
    bool faithful() const;
    void setFaithful(bool on);
    std::vector<int> randomValues() const;
    QStringList logLines() const;
    tarnwell::LogSink& log() { return *sink_; }

signals:
    // "Play as BMS players do" was ticked or unticked.
    void faithfulChanged(bool on);

public slots:
    void appendLogLine(const QString& line);
    void btnBrowseOutputClick();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* txtOutput_ = nullptr;
    QComboBox* comboTextEncoding_ = nullptr;
    QCheckBox* chkFaithful_ = nullptr;
    QLineEdit* txtRandomValues_ = nullptr;
    QPlainTextEdit* txtLog_ = nullptr;
    OutputLogSink* sink_ = nullptr;
};
