#include "app/TfrmMain.h"

#include "app/PathText.h"
#include "app/PreviewPlayer.h"

#include "app/ChartPage.h"
#include "app/KeyMappingPage.h"
#include "app/OutputPage.h"
#include "app/SamplesPage.h"
#include "app/SongInfoPage.h"
#include "app/TarnwellApplication.h"
#include "convert/SongCharts.h"
#include "convert/SongPaths.h"
#include "core/OutputFolderLock.h"
#include "song/SongFolder.h"
#include "audio/qt/PostedCall.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <clocale>

using tarnwell::app::guarded;
using tarnwell::app::tahomaFont;

namespace {

constexpr int ClientWidth = 724;
constexpr int ClientHeight = 450;
constexpr int ContentHeight = 390;

// A page of `Tabs` whose contents fill it.
QWidget* fillPage(QWidget* page, QWidget* contents)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contents);
    return page;
}

QAction* addItem(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

QString TfrmMain::programFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tarnwell RC2"));
    setFont(tahomaFont(13));

    // Every conversion between numbers and text uses "." whatever the
    // user's regional settings say.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("panelClient"));
    client->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(client);

    auto* content = new QWidget(client);
    content->setObjectName(QStringLiteral("panelContent"));
    content->setGeometry(0, 0, ClientWidth, ContentHeight);
    Tabs_ = new QTabWidget(content);
    Tabs_->setObjectName(QStringLiteral("Tabs"));
    Tabs_->setGeometry(5, 5, ClientWidth - 10, ContentHeight - 10);

    auto makePage = [](const char* name) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        return page;
    };
    songInfo_ = new SongInfoPage;
    samplesPage_ = new SamplesPage(samples_);
    keyMappingPage_ = new KeyMappingPage(keyMap_);
    output_ = new OutputPage;
    Tabs_->addTab(fillPage(makePage("Tab1"), songInfo_), QStringLiteral("Song Information"));
    Tabs_->addTab(fillPage(makePage("Tab2"), samplesPage_), QStringLiteral("Samples"));
    Tabs_->addTab(fillPage(makePage("Tab3"), keyMappingPage_), QStringLiteral("Key Mapping"));
    Tabs_->addTab(fillPage(makePage("Tab4"), output_), QStringLiteral("Output"));
    chartPage_ = new ChartPage;
    Tabs_->addTab(fillPage(makePage("Tab5"), chartPage_), QStringLiteral("Chart"));
    Tabs_->setCurrentIndex(0);

    auto* bottom = new QWidget(client);
    bottom->setObjectName(QStringLiteral("panelBottom"));
    bottom->setGeometry(0, ContentHeight, ClientWidth, ClientHeight - ContentHeight);
    btnConvert_ = new QPushButton(QStringLiteral("Convert now"), bottom);
    btnConvert_->setObjectName(QStringLiteral("btnConvert"));
    btnConvert_->setGeometry(129, 5, 466, 50);
    btnConvert_->setFont(tahomaFont(37));
    connect(btnConvert_, &QPushButton::clicked, this, &TfrmMain::btnConvertClick);
    progressConvert_ = new QProgressBar(bottom);
    progressConvert_->setObjectName(QStringLiteral("progressConvert"));
    progressConvert_->setGeometry(603, 22, 113, 16);
    progressConvert_->setTextVisible(false);
    progressConvert_->setRange(0, 1);
    progressConvert_->setValue(0);

    // The file dialogs live as long as the window and keep the folder the
    // user last went to; they start in the program's folder.
    dlgOpenFile_ = new QFileDialog(this, QStringLiteral("Open BMS files to convert..."), programFolder(),
                                   QStringLiteral("BMS Files (*.bms)"));
    dlgOpenFile_->setObjectName(QStringLiteral("dlgOpenFile"));
    dlgOpenFile_->setFileMode(QFileDialog::ExistingFile);
    dlgOpenFile_->setOption(QFileDialog::DontUseNativeDialog);
    dlgOpenFile_->setSizeGripEnabled(true);
    dlgOpenPicture_ = new QFileDialog(this, QStringLiteral("Open picture..."), programFolder());
    dlgOpenPicture_->setObjectName(QStringLiteral("dlgOpenPicture"));
    dlgOpenPicture_->setNameFilters({QStringLiteral("JPEG Image Files (*.jpg *.jpeg)"),
                                     QStringLiteral("Bitmaps (*.bmp)")});
    dlgOpenPicture_->setFileMode(QFileDialog::ExistingFile);
    dlgOpenPicture_->setOption(QFileDialog::DontUseNativeDialog);
    dlgOpenPicture_->setSizeGripEnabled(true);

    output_->setOutputFolder(programFolder());

    songInfo_->setBmsFilePicker([this] { return chooseBmsFile(); });
    songInfo_->setPictureFilePicker([this](SongInfoPage::PictureFilter filter) {
        dlgOpenPicture_->selectNameFilter(dlgOpenPicture_->nameFilters().value(filter - 1));
        return runOpenDialog(dlgOpenPicture_);
    });
    samplesPage_->setChartPathProvider([this](int difficulty) { return songInfo_->chartPath(difficulty); });
    samplesPage_->setBmsFilePicker([this] { return chooseBmsFile(); });
    samplesPage_->setLogSink(&output_->log());

    buildMenus();
    setAcceptDrops(true);

    // A fixed client area: the window cannot be resized or maximised.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmMain::~TfrmMain()
{
    stopRun();
    // The pages hold references to the registry and the key map, and the
    // preview player's thread may still read the registry: they go first,
    // while those members are still alive.
    delete takeCentralWidget();
}

void TfrmMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    QMenu* load = file->addMenu(QStringLiteral("&Load BMS..."));
    load->setObjectName(QStringLiteral("menuLoadBMS"));
    connect(addItem(load, "menuEasyBMS", QStringLiteral("&Easy...")), &QAction::triggered, songInfo_,
            &SongInfoPage::btnBrowseEXClick);
    connect(addItem(load, "menuNormalBMS", QStringLiteral("&Normal...")), &QAction::triggered, songInfo_,
            &SongInfoPage::btnBrowseNXClick);
    connect(addItem(load, "menuHardBMS", QStringLiteral("&Hard...")), &QAction::triggered, songInfo_,
            &SongInfoPage::btnBrowseHXClick);
    load->addSeparator();
    connect(addItem(load, "menuAllBMS", QStringLiteral("&All...")), &QAction::triggered, songInfo_,
            &SongInfoPage::menuAllBMSClick);
    connect(addItem(file, "menuOpenSongFolder", QStringLiteral("Open song &folder...")), &QAction::triggered,
            this, &TfrmMain::menuOpenSongFolderClick);
    menuSave_ = addItem(file, "menuSave", QStringLiteral("&Save OJN/OJM"));
    connect(menuSave_, &QAction::triggered, this, &TfrmMain::btnConvertClick);
    file->addSeparator();
    connect(addItem(file, "menuExit", QStringLiteral("E&xit")), &QAction::triggered, this,
            &TfrmMain::menuExitClick);

    QMenu* graphics = bar->addMenu(QStringLiteral("&Graphics"));
    graphics->setObjectName(QStringLiteral("menuGraphics"));
    connect(addItem(graphics, "menuImportPreview", QStringLiteral("Import &preview image...")),
            &QAction::triggered, songInfo_, &SongInfoPage::imgPreviewDblClick);
    connect(addItem(graphics, "menuImportLoading", QStringLiteral("Import &loading art...")),
            &QAction::triggered, songInfo_, &SongInfoPage::imgLoadingDblClick);

    QMenu* samples = bar->addMenu(QStringLiteral("&Samples"));
    samples->setObjectName(QStringLiteral("menuSamples"));
    connect(addItem(samples, "menuSample", QStringLiteral("&Import sample...")), &QAction::triggered,
            samplesPage_, &SamplesPage::menuSampleClick);
    addItem(samples, "menuDummySample", QStringLiteral("Insert &dummy sample"))->setEnabled(false);
    samples->addSeparator();
    QMenu* fromBms = samples->addMenu(QStringLiteral("Batch import from &BMS..."));
    fromBms->setObjectName(QStringLiteral("menuSampleBMSMenu"));
    fromBms->menuAction()->setObjectName(QStringLiteral("menuSampleBMS"));
    connect(addItem(fromBms, "menuSampleEasy", QStringLiteral("&Easy")), &QAction::triggered, samplesPage_,
            &SamplesPage::menuSampleEasyClick);
    connect(addItem(fromBms, "menuSampleNormal", QStringLiteral("&Normal")), &QAction::triggered,
            samplesPage_, &SamplesPage::menuSampleNormalClick);
    connect(addItem(fromBms, "menuSampleHard", QStringLiteral("&Hard")), &QAction::triggered, samplesPage_,
            &SamplesPage::menuSampleHardClick);
    fromBms->addSeparator();
    connect(addItem(fromBms, "menuSampleCustom", QStringLiteral("&Custom...")), &QAction::triggered,
            samplesPage_, &SamplesPage::menuSampleCustomClick);
    addItem(samples, "menuSampleFolder", QStringLiteral("Batch import from &folder..."))->setEnabled(false);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    connect(addItem(help, "menuAbout", QStringLiteral("&About")), &QAction::triggered, this,
            &TfrmMain::menuAboutClick);
}

QString TfrmMain::runOpenDialog(QFileDialog* dialog)
{
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dialog->selectedFiles().constFirst());
}

QString TfrmMain::chooseBmsFile() { return runOpenDialog(dlgOpenFile_); }

tarnwell::ConversionJob TfrmMain::jobFromControls() const
{
    tarnwell::ConversionJob job;
    songInfo_->fillJob(job);
    job.outputFolder = tarnwell::app::PathText(output_->outputFolder());
    job.textEncoding = output_->textEncoding().toStdString();
    job.faithful = output_->faithful();
    if (job.faithful)
        job.randomValues = output_->randomValues();
    job.scrambleIndex = samplesPage_->scrambleIndex();
    job.sampleOptions = samplesPage_->sampleOptions();
    job.keyMap = keyMap_;
    job.samples = samples_;
    // The copy belongs to the run: changes to it must not reach the list.
    job.samples.setChangeListener({});
    job.songFolder = songFolder_;
    job.songLog = songLog_;
    return job;
}

namespace {

// The one local folder that a drag carries, or "".
QString draggedFolder(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().constFirst();
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir() ? url.toLocalFile() : QString();
}

} // namespace

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!draggedFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    const QString folder = draggedFolder(event->mimeData());
    if (folder.isEmpty())
        return;
    event->acceptProposedAction();
    openSongFolder(folder);
}

void TfrmMain::menuOpenSongFolderClick()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open song folder..."),
                                                             programFolder(), QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        openSongFolder(folder);
}

QString TfrmMain::songFolder() const { return tarnwell::app::PathQString(songFolder_); }

void TfrmMain::openSongFolder(const QString& folder)
{
    guarded([&] {
        const tarnwell::SongPlan plan = tarnwell::PlanSongFolder(tarnwell::app::FilePath(folder));
        tarnwell::ConversionJob job = jobFromControls();
        tarnwell::ApplySongPlan(plan, job);
        job.songId = std::to_string(tarnwell::NextFreeSongId(tarnwell::app::FilePath(output_->outputFolder())));
        songInfo_->showSong(job);
        keyMappingPage_->selectPreset(static_cast<int>(plan.keyMapPreset));
        job.keyMap = keyMap_;
        output_->setFaithful(true);
        samplesPage_->setSampleOptions(job.sampleOptions);
        samplesPage_->showSongSamples(tarnwell::app::PathQString(job.songFolder), tarnwell::PreviewSongSamples(job));
        songFolder_ = job.songFolder;
        songLog_ = job.songLog;
        Tabs_->setCurrentIndex(0);
    });
}

void TfrmMain::btnConvertClick()
{
    // A second run must not start while the first still holds its files.
    if (running_)
        return;
    guarded([&] {
        tarnwell::ConversionJob job = jobFromControls();
        tarnwell::DefaultValues(job, tarnwell::app::PathText(programFolder()));
        songInfo_->showJobTexts(job);
        output_->setOutputFolder(tarnwell::app::PathQString(job.outputFolder));
        Tabs_->setCurrentIndex(3);
        startRun(std::move(job));
    });
}

void TfrmMain::setRunning(bool running)
{
    running_ = running;
    btnConvert_->setEnabled(!running);
    menuSave_->setEnabled(!running);
}

void TfrmMain::startRun(tarnwell::ConversionJob job)
{
    waitForRun();
    progressConvert_->setRange(0, 1);
    progressConvert_->setValue(0);

    tarnwell::LogSink& log = output_->log();
    QProgressBar* bar = progressConvert_;
    worker_ = std::jthread([this, &log, bar, job = std::move(job)](std::stop_token stop) {
        tarnwell::ConversionResult result;
        try {
            const tarnwell::OutputFolderLock folderLock(
                job.outputFolder, [&log](const std::string& line) { log.append(line); }, stop);
            result = tarnwell::RunConversion(
                job, log,
                [this, bar](int done, int total) {
                    tarnwell::PostCall(this, [bar, done, total] {
                        bar->setRange(0, total > 0 ? total : 1);
                        bar->setValue(done);
                    });
                },
                stop);
        } catch (const std::exception& e) {
            result.stopped = true;
            result.stopMessage = e.what();
        } catch (...) {
            result.stopped = true;
            result.stopMessage = "Unknown error.";
        }
        // Queued behind the run's log lines, so the boxes follow the log.
        tarnwell::PostCall(this, [this, result] { finishRun(result); });
    });
    // Only now: a thread that could not start leaves the button usable.
    setRunning(true);
}

bool TfrmMain::event(QEvent* event)
{
    return tarnwell::RunPostedCall(this, event) || QMainWindow::event(event);
}

void TfrmMain::waitForRun()
{
    if (worker_.joinable())
        worker_.join();
}

void TfrmMain::stopRun()
{
    worker_.request_stop();
    waitForRun();
}

void TfrmMain::finishRun(const tarnwell::ConversionResult& result)
{
    waitForRun();
    if (closing_ || result.cancelled)
        return;
    progressConvert_->setValue(progressConvert_->maximum());
    // The picture of the files just written waits on the "Chart" page.
    if (!result.stopped && !result.ojnFailed)
        chartPage_->showChart(tarnwell::app::PathQString(result.ojnPath));
    if (result.stopped) {
        tarnwell::app::showErrorBox(QString::fromUtf8(result.stopMessage.c_str()));
    } else {
        if (result.ojnFailed)
            tarnwell::app::showErrorBox(QString::fromLatin1(tarnwell::OjnStageError));
        if (result.ojmFailed)
            tarnwell::app::showErrorBox(QString::fromLatin1(tarnwell::OjmStageError));
        tarnwell::app::showInformationBox(QString::fromLatin1(tarnwell::DoneMessage));
    }
    setRunning(false);
    emit conversionFinished();
}

void TfrmMain::menuExitClick() { close(); }

void TfrmMain::menuAboutClick()
{
    tarnwell::app::showInformationBox(
        QStringLiteral("Tarnwell RC2 (version %1)\n"
                       "Converts BMS charts into O2Jam's OJN chart and OJM sample files.\n\n"
                       "Built with:\n"
                       "Qt %2 (LGPLv3)\n"
                       "libvorbis and libogg (BSD licence)\n"
                       "FFmpeg (LGPLv2.1 or later)")
            .arg(QStringLiteral("0.2.0"), QString::fromLatin1(qVersion())));
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // A run under way stops before its next chart or sample: the file it was
    // writing is abandoned, earlier files stay; its boxes are no longer shown.
    closing_ = true;
    stopRun();
    // Nothing is asked or saved; the preview stops and its playback thread ends.
    samplesPage_->previewPlayer()->shutdown();
    QMainWindow::closeEvent(event);
}
