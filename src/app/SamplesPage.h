#pragma once
// The "Samples" page: the list of the 999 sample slots, the information text,
// the "OJM Output" group, the batch-load panel and the preview player.
#include "core/LogSink.h"
#include "formats/SampleRegistry.h"
#include "convert/SampleSource.h"
#include "convert/SongSamples.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class PreviewPlayer;
class SamplesBoxView;
class SamplesModel;
class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QMenu;
class QPushButton;
class QRadioButton;

class QPlainTextEdit;

class SamplesPage : public QWidget {
    Q_OBJECT
public:
    explicit SamplesPage(tarnwell::SampleRegistry& registry, QWidget* parent = nullptr);

    // comboOJMEncryption's index: 0 "None", 1 "Qorv".
    int scrambleIndex() const;
    // The sample options of the "OJM Output" group's check boxes.
    tarnwell::SampleOptions sampleOptions() const;
    // Ticks the "OJM Output" group's check boxes as `options` say.
    void setSampleOptions(const tarnwell::SampleOptions& options);
    // Lists a song folder's sample table: its first 999 entries go into the
    // registry's slots in the table's order, and the information text says
    // what the table holds, in which bank, how many samples it left out (and
    // that it holds more than the list, when it does).
    void showSongSamples(const QString& folder, const tarnwell::SongSampleTable& table);
    // The information text as it is at start-up (no song folder's table shown).
    void showStandardInfo();
    // The window supplies the chart field of a difficulty (0 EX, 1 NX, 2 HX),
    // the BMS open dialog, and the log that import warnings go to.
    void setChartPathProvider(std::function<QString(int difficulty)> provider);
    void setBmsFilePicker(std::function<QString()> picker);
    void setLogSink(tarnwell::LogSink* log);
    PreviewPlayer* previewPlayer() const;

    // Replaces the open-sample dialog `dlgOpenSample` (tests): returns the
    // chosen path, or "" when cancelled. Without it the real dialog is shown.
    void setSampleFilePicker(std::function<QString()> picker);
    // The real open-sample dialog, made on first use and kept, so that it
    // opens on the file type chosen last.
    QFileDialog* sampleFileDialog();
    // Its file types: the fifth, "Compatible Sound Files", is chosen first.
    static QStringList sampleFileFilters();

    SamplesBoxView* samplesBox() const { return samplesBox_; }
    QMenu* samplesPopup() const { return popSamples_; }

    // The background of slot `slot`'s row, worked out each time the row is
    // drawn from the file that will be used: yellow when it cannot be found,
    // silver when its type is not exactly "OGG" (light green instead while
    // other formats are converted), otherwise invalid (the list's normal
    // background).
    QColor SamplesBoxCustomDrawItem(int slot) const;
    // Before the list's context menu opens: "&Delete" only for a selected,
    // registered slot.
    void SamplesBoxContextPopup();

public slots:
    void popImportSampleClick();
    void popDeleteSampleClick();
    // A double-click on the list: plays the selected row's sample, or
    // imports into the selected row when it holds none.
    void samplesBoxDoubleClick();
    void menuSampleClick();
    void menuSampleEasyClick();
    void menuSampleNormalClick();
    void menuSampleHardClick();
    void menuSampleCustomClick();
    void btnLoadSamplesClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildLeftPanel();
    QWidget* buildRightPanel();
    void sampleOptionsChanged();
    void showSamplesPopup(const QPoint& pos);
    QString chooseSampleFile();
    void batchImportFromChartField(int difficulty);
    void runBatchImport(const QString& chartPath);

    tarnwell::SampleRegistry& registry_;
    QPlainTextEdit* memoInfo_ = nullptr;
    std::function<QString(int)> chartPathProvider_;
    std::function<QString()> bmsFilePicker_;
    std::function<QString()> sampleFilePicker_;
    tarnwell::LogSink* log_ = nullptr;
    PreviewPlayer* player_ = nullptr;

    SamplesModel* model_ = nullptr;
    SamplesBoxView* samplesBox_ = nullptr;
    QMenu* popSamples_ = nullptr;
    QAction* popImportSample_ = nullptr;
    QAction* popDeleteSample_ = nullptr;
    QComboBox* comboOJMType_ = nullptr;
    QComboBox* comboOJMEncryption_ = nullptr;
    QCheckBox* chkConvertSamples_ = nullptr;
    QCheckBox* chkFindSamples_ = nullptr;
    QRadioButton* radioBMSSamples_ = nullptr;
    QComboBox* comboLoadFrom_ = nullptr;
    QRadioButton* radioFolderSamples_ = nullptr;
    QPushButton* btnLoadSamples_ = nullptr;
    QFileDialog* dlgOpenSample_ = nullptr;
};
