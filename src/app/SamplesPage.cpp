// Placeholder until the Samples page lands.
#include "app/SamplesPage.h"

#include "app/PreviewPlayer.h"

SamplesPage::SamplesPage(tarnwell::SampleRegistry& registry, QWidget* parent)
    : QWidget(parent)
    , registry_(registry)
{
    player_ = new PreviewPlayer(registry_, this);
}

int SamplesPage::scrambleIndex() const { return 0; }
void SamplesPage::setChartPathProvider(std::function<QString(int)> provider) { chartPathProvider_ = std::move(provider); }
void SamplesPage::setBmsFilePicker(std::function<QString()> picker) { bmsFilePicker_ = std::move(picker); }
void SamplesPage::setLogSink(tarnwell::LogSink* log) { log_ = log; }
PreviewPlayer* SamplesPage::previewPlayer() const { return player_; }
void SamplesPage::popImportSampleClick() {}
void SamplesPage::popDeleteSampleClick() {}
void SamplesPage::menuSampleClick() {}
void SamplesPage::menuSampleEasyClick() {}
void SamplesPage::menuSampleNormalClick() {}
void SamplesPage::menuSampleHardClick() {}
void SamplesPage::menuSampleCustomClick() {}
void SamplesPage::btnLoadSamplesClick() {}
