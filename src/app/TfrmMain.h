#pragma once
// The main window: the four pages, the menus, the file dialogs, and the
// conversion run started by "Convert now", which works on a worker thread
// with a copy of the job so that the window keeps painting.
#include "convert/ConversionRun.h"
#include "formats/KeyMap.h"
#include "formats/SampleRegistry.h"

#include <QMainWindow>
#include <QString>

#include <thread>

class ChartPage;
class KeyMappingPage;
class OutputPage;
class QAction;
class QFileDialog;
class QProgressBar;
class QPushButton;
class QTabWidget;
class SamplesPage;
class SongInfoPage;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The folder that holds the running program, without a trailing separator.
    static QString programFolder();

    bool conversionRunning() const { return running_; }
    SongInfoPage* songInfoPage() const { return songInfo_; }
    OutputPage* outputPage() const { return output_; }
    SamplesPage* samplesPage() const { return samplesPage_; }
    ChartPage* chartPage() const { return chartPage_; }
    tarnwell::KeyMap& keyMap() { return keyMap_; }
    tarnwell::SampleRegistry& sampleRegistry() { return samples_; }

    // The job as the controls hold it now (no defaults written).
    tarnwell::ConversionJob jobFromControls() const;

    // Fills the pages from a BMS song folder (its charts, song information,
    // pictures, sample table and the options a song is converted with), so
    // that "Convert now" converts the song; shows the error when the folder
    // cannot be planned and changes nothing then.
    void openSongFolder(const QString& folder);
    // The song folder that "Convert now" converts, or "" for none.
    QString songFolder() const;

public slots:
    void btnConvertClick();
    void menuExitClick();
    void menuAboutClick();
    void menuOpenSongFolderClick();

signals:
    // After a run's boxes have been shown and the button is enabled again.
    void conversionFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A folder dropped on the window is opened as a song folder.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Runs the calls that the conversion thread posts (progress, the end of the run).
    bool event(QEvent* event) override;

private:
    void buildMenus();
    QString runOpenDialog(QFileDialog* dialog);
    QString chooseBmsFile();
    void startRun(tarnwell::ConversionJob job);
    void finishRun(const tarnwell::ConversionResult& result);
    void setRunning(bool running);
    void waitForRun();
    // Asks the run under way to stop and waits until it has.
    void stopRun();

    // Owned for the window's whole life; the pages hold references to them.
    tarnwell::KeyMap keyMap_;
    tarnwell::SampleRegistry samples_;

    QTabWidget* Tabs_ = nullptr;
    SongInfoPage* songInfo_ = nullptr;
    SamplesPage* samplesPage_ = nullptr;
    KeyMappingPage* keyMappingPage_ = nullptr;
    OutputPage* output_ = nullptr;
    ChartPage* chartPage_ = nullptr;
    QPushButton* btnConvert_ = nullptr;
    QProgressBar* progressConvert_ = nullptr;
    QAction* menuSave_ = nullptr;
    QFileDialog* dlgOpenFile_ = nullptr;
    QFileDialog* dlgOpenPicture_ = nullptr;

    // The song folder last opened, and its planning's log lines.
    std::string songFolder_;
    std::vector<tarnwell::LogLine> songLog_;

    // The run under way; its stop token ends it early when the window closes.
    std::jthread worker_;
    bool running_ = false;
    bool closing_ = false;
};
