#pragma once
// The "Samples" page: the list of the 999 sample slots, the information text,
// the "OJM Output" group, the batch-load panel and the preview player.
#include "core/LogSink.h"
#include "formats/SampleRegistry.h"

#include <QString>
#include <QWidget>

#include <functional>

class PreviewPlayer;

class SamplesPage : public QWidget {
    Q_OBJECT
public:
    explicit SamplesPage(tarnwell::SampleRegistry& registry, QWidget* parent = nullptr);

    // comboOJMEncryption's index: 0 "None", 1 "Qorv".
    int scrambleIndex() const;
    // The window supplies the chart field of a difficulty (0 EX, 1 NX, 2 HX),
    // the BMS open dialog, and the log that import warnings go to.
    void setChartPathProvider(std::function<QString(int difficulty)> provider);
    void setBmsFilePicker(std::function<QString()> picker);
    void setLogSink(tarnwell::LogSink* log);
    PreviewPlayer* previewPlayer() const;

public slots:
    void popImportSampleClick();
    void popDeleteSampleClick();
    void menuSampleClick();
    void menuSampleEasyClick();
    void menuSampleNormalClick();
    void menuSampleHardClick();
    void menuSampleCustomClick();
    void btnLoadSamplesClick();

private:
    tarnwell::SampleRegistry& registry_;
    std::function<QString(int)> chartPathProvider_;
    std::function<QString()> bmsFilePicker_;
    tarnwell::LogSink* log_ = nullptr;
    PreviewPlayer* player_ = nullptr;
};
