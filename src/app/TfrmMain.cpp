#include "app/TfrmMain.h"

#include "app/PathText.h"
#include "app/PreviewPlayer.h"

#include "app/ChartPage.h"
#include "app/KeyMappingPage.h"
#include "app/OutputPage.h"
#include "app/SamplesPage.h"
#include "app/SongInfoPage.h"
#include "app/TarnwellApplication.h"
#include "app/About.h"
#include "app/WindowGrowth.h"
#include "convert/SampleImport.h"
#include "core/Product.h"
#include "formats/OjnWriter.h"
#include "core/OutputFolderLock.h"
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
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <utility>

using tarnwell::app::guarded;
using tarnwell::app::tahomaFont;

namespace {

constexpr int ClientWidth = 724;
constexpr int ClientHeight = 450;
constexpr int ContentHeight = 390;
constexpr int BottomHeight = ClientHeight - ContentHeight;
constexpr int ButtonWidth = 466;

// Where the window's size and output folder are remembered between runs.
const QString SizeKey = QStringLiteral("window/size");
const QString MaximizedKey = QStringLiteral("window/maximized");
const QString OutputFolderKey = QStringLiteral("output/folder");

// The bottom panel: "Convert now" centred, the progress bar at its right.
class BottomPanel : public QWidget {
public:
    using QWidget::QWidget;
    QPushButton* button = nullptr;
    QProgressBar* bar = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // At the starting width the button lies at (129, 5) and the bar at (603, 22).
        const int left = (width() - ButtonWidth) / 2;
        button->setGeometry(left, 5, ButtonWidth, 50);
        bar->setGeometry(left + ButtonWidth + 8, 22, 113, 16);
    }
};

// A page of `Tabs` whose contents fill it.
QWidget* fillPage(QWidget* page, QWidget* contents)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(contents);
    return page;
}

// The key-mapping board keeps its drawing's size: in a window larger than
// at the start it moves to the middle of the room, by half the growth.
class CentredBoard : public QWidget {
public:
    explicit CentredBoard(QWidget* board)
        : board_(board)
    {
        board_->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QSize growth = tarnwell::app::windowGrowth(this);
        board_->setGeometry(QRect(QPoint(growth.width() / 2, growth.height() / 2), size() - growth));
    }

private:
    QWidget* board_;
};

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
    setWindowTitle(QString::fromLatin1(tarnwell::ProductTitle));
    setFont(tahomaFont(13));

    // Every conversion between numbers and text uses "." whatever the
    // user's regional settings say.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    // The client area grows with the window; the content panel takes the
    // room, the bottom panel keeps its height.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("panelClient"));
    client->setMinimumSize(ClientWidth, ClientHeight);
    setCentralWidget(client);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    auto* content = new QWidget(client);
    content->setObjectName(QStringLiteral("panelContent"));
    content->setMinimumSize(ClientWidth, ContentHeight);
    clientLayout->addWidget(content, 1);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(5, 5, 5, 5);
    Tabs_ = new QTabWidget(content);
    Tabs_->setObjectName(QStringLiteral("Tabs"));
    contentLayout->addWidget(Tabs_);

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
    auto* board = new CentredBoard(keyMappingPage_);
    Tabs_->addTab(fillPage(makePage("Tab3"), board), QStringLiteral("Key Mapping"));
    Tabs_->addTab(fillPage(makePage("Tab4"), output_), QStringLiteral("Output"));
    chartPage_ = new ChartPage;
    Tabs_->addTab(fillPage(makePage("Tab5"), chartPage_), QStringLiteral("Chart"));
    Tabs_->setCurrentIndex(0);

    auto* bottom = new BottomPanel(client);
    bottom->setObjectName(QStringLiteral("panelBottom"));
    bottom->setFixedHeight(BottomHeight);
    clientLayout->addWidget(bottom, 0);
    btnConvert_ = bottom->button = new QPushButton(QStringLiteral("Convert now"), bottom);
    btnConvert_->setObjectName(QStringLiteral("btnConvert"));
    btnConvert_->setFont(tahomaFont(37));
    connect(btnConvert_, &QPushButton::clicked, this, &TfrmMain::btnConvertClick);
    progressConvert_ = bottom->bar = new QProgressBar(bottom);
    progressConvert_->setObjectName(QStringLiteral("progressConvert"));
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
    // Every error box of the window is written into the log as well.
    tarnwell::app::setErrorLog(&output_->log());

    // The song folder being converted: the pages follow it. Charts that the
    // user chooses any other way end it.
    draft_ = new SongDraft(this);
    connect(draft_, &SongDraft::opened, this, &TfrmMain::showSong);
    connect(draft_, &SongDraft::ended, this, &TfrmMain::endSong);
    connect(songInfo_, &SongInfoPage::chartsChosen, draft_, &SongDraft::end);
    // The song folder's texts are read again in the encoding picked.
    connect(songInfo_, &SongInfoPage::chartEncodingChosen, this, [this] {
        if (draft_->active())
            openSongFolder(songFolder());
    });
    connect(output_, &OutputPage::faithfulChanged, this, &TfrmMain::showSongSamples);

    buildMenus();
    setAcceptDrops(true);

    // The window opens with its client area at the starting size (or the size
    // it had when it last closed) and can be resized and maximised.
    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    setMinimumSize(size());
    restoreSettings();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QSize TfrmMain::startSize() { return QSize(ClientWidth, ClientHeight); }

void TfrmMain::restoreSettings()
{
    QSettings settings;
    const QSize remembered = settings.value(SizeKey).toSize();
    if (remembered.isValid())
        resize(remembered.expandedTo(minimumSize()));
    if (settings.value(MaximizedKey, false).toBool())
        setWindowState(windowState() | Qt::WindowMaximized);
    // A folder that has gone since leaves the program's folder in place.
    const QString folder = settings.value(OutputFolderKey).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        output_->setOutputFolder(folder);
}

void TfrmMain::saveSettings() const
{
    QSettings settings;
    // A maximised window remembers the size it goes back to.
    settings.setValue(SizeKey, isMaximized() ? normalGeometry().size() : size());
    settings.setValue(MaximizedKey, isMaximized());
    settings.setValue(OutputFolderKey, output_->outputFolder());
}

TfrmMain::~TfrmMain()
{
    if (tarnwell::app::errorLog() == &output_->log())
        tarnwell::app::setErrorLog(nullptr);
    // A planning under way posts to this window: it ends first.
    if (planner_.joinable())
        planner_.join();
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
    // A song folder's charts read as BMS players do share the song's sample
    // table; read the usual way they use the samples list like any charts.
    if (draft_->active()) {
        if (job.faithful)
            job.songFolder = draft_->folder();
        job.songLog = draft_->log();
    }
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

QString TfrmMain::songFolder() const
{
    return draft_->active() ? tarnwell::app::PathQString(draft_->folder()) : QString();
}

void TfrmMain::openSongFolder(const QString& folder)
{
    if (planning_) {
        pendingFolder_ = folder;
        return;
    }
    guarded([&] {
        tarnwell::ConversionJob controls = jobFromControls();
        const std::filesystem::path path = tarnwell::app::FilePath(folder);
        const std::filesystem::path output = tarnwell::app::FilePath(output_->outputFolder());
        if (planner_.joinable())
            planner_.join();
        planner_ = std::jthread([this, path, output, controls = std::move(controls)]() mutable {
            std::shared_ptr<SongDraft::Plan> plan;
            std::string error;
            try {
                plan = std::make_shared<SongDraft::Plan>(SongDraft::PlanFolder(path, std::move(controls), output));
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "Unknown error.";
            }
            tarnwell::PostCall(this, [this, plan, error] { finishPlanning(plan, error); });
        });
        planning_ = true;
        updateConvertButton();
    });
    // A folder that could not even be handed over has had its error box.
    if (!planning_)
        emit songFolderPlanned();
}

void TfrmMain::finishPlanning(std::shared_ptr<SongDraft::Plan> plan, const std::string& error)
{
    if (planner_.joinable())
        planner_.join();
    planning_ = false;
    updateConvertButton();
    if (closing_)
        return;
    // A folder opened meanwhile replaces this one.
    if (!pendingFolder_.isEmpty()) {
        openSongFolder(std::exchange(pendingFolder_, QString()));
        return;
    }
    if (plan)
        draft_->open(std::move(*plan));
    else
        tarnwell::app::showErrorBox(QString::fromUtf8(error.c_str()));
    emit songFolderPlanned();
}

void TfrmMain::showSong()
{
    const SongDraft::Plan& plan = draft_->plan();
    songInfo_->showSong(plan.job);
    songInfo_->showDetectedChartEncoding(plan.job.chartEncoding.empty() ? plan.chartEncoding : std::string());
    keyMappingPage_->selectPreset(plan.keyMapPreset);
    samplesPage_->setSampleOptions(plan.job.sampleOptions);
    // A song is read as BMS players do until the user says otherwise.
    if (output_->faithful())
        showSongSamples();
    else
        output_->setFaithful(true); // shows the song's samples
    Tabs_->setCurrentIndex(0);
}

void TfrmMain::endSong()
{
    // The song's samples and its text encoding go with it; the song fields
    // and chart paths stay.
    songInfo_->showDetectedChartEncoding({});
    while (samples_.count() > 0)
        samples_.remove(samples_.at(samples_.count() - 1).id);
    samplesPage_->showStandardInfo();
}

void TfrmMain::showSongSamples()
{
    if (!draft_->active())
        return;
    if (output_->faithful()) {
        samplesPage_->showSongSamples(tarnwell::app::PathQString(draft_->folder()), draft_->samples());
        return;
    }
    while (samples_.count() > 0)
        samples_.remove(samples_.at(samples_.count() - 1).id);
    tarnwell::VectorLogSink quiet;
    std::vector<std::string> imported;
    for (const std::string& chart : draft_->plan().job.chartPaths) {
        if (chart.empty() || std::find(imported.begin(), imported.end(), chart) != imported.end())
            continue;
        imported.push_back(chart);
        guarded([&] { tarnwell::ParseBmsSamples(samples_, chart, quiet); });
    }
    samplesPage_->showStandardInfo();
}

void TfrmMain::btnConvertClick()
{
    // A second run must not start while the first still holds its files, nor
    // one before the song folder being planned has filled the pages.
    if (running_ || planning_)
        return;
    guarded([&] {
        tarnwell::ConversionJob job = jobFromControls();
        tarnwell::DefaultValues(job, tarnwell::app::PathText(programFolder()));
        // "No" changes nothing, not even the defaults shown.
        if (!confirmReplace(job))
            return;
        offerChartSamples(job);
        songInfo_->showJobTexts(job);
        output_->setOutputFolder(tarnwell::app::PathQString(job.outputFolder));
        Tabs_->setCurrentIndex(3);
        startRun(std::move(job));
    });
}

bool TfrmMain::confirmReplace(const tarnwell::ConversionJob& job)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(tarnwell::OjnFilePath(job.outputFolder, job.songId), error)
        || std::filesystem::exists(tarnwell::OjmFilePath(job.outputFolder, job.songId), error);
    if (!exists)
        return true;
    return tarnwell::app::askYesNo(QStringLiteral("o2ma%1 already exists in %2. Replace it?")
                                       .arg(QString::fromUtf8(job.songId.c_str()),
                                            tarnwell::app::PathQString(job.outputFolder)));
}

void TfrmMain::offerChartSamples(tarnwell::ConversionJob& job)
{
    // A song folder's conversion takes its samples from the song's table.
    if (!job.songFolder.empty() || samples_.count() > 0)
        return;
    std::vector<std::string> charts;
    for (const std::string& chart : job.chartPaths) {
        std::error_code error;
        if (!chart.empty() && std::filesystem::is_regular_file(chart, error)
            && std::find(charts.begin(), charts.end(), chart) == charts.end())
            charts.push_back(chart);
    }
    // Imported as the batch import does, chart by chart (EX, NX, HX); a
    // chart that cannot be read stops here. Charts without "#WAV" lines have
    // nothing to offer.
    tarnwell::SampleRegistry imported;
    tarnwell::VectorLogSink importLog;
    for (const std::string& chart : charts)
        tarnwell::ParseBmsSamples(imported, chart, importLog);
    if (imported.count() == 0)
        return;
    if (!tarnwell::app::askYesNo(QStringLiteral("No samples are loaded: the song will be silent. "
                                                "Import the samples of the charts' #WAV lines first?")))
        return;
    for (const std::string& line : importLog.lines)
        output_->log().append(line);
    for (const tarnwell::TSample& sample : imported)
        samples_.registerSample(sample.id, sample.path);
    job.samples = samples_;
    job.samples.setChangeListener({});
}

void TfrmMain::updateConvertButton()
{
    btnConvert_->setEnabled(!running_ && !planning_);
    menuSave_->setEnabled(!running_ && !planning_);
}

void TfrmMain::setRunning(bool running)
{
    running_ = running;
    updateConvertButton();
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
    const tarnwell::ConversionReport report = tarnwell::DescribeResult(result);
    if (closing_ || report.outcome == tarnwell::ConversionOutcome::Cancelled)
        return;
    progressConvert_->setValue(progressConvert_->maximum());
    // The picture of the files just written waits on the "Chart" page.
    if (report.done() && !result.ojnFailed)
        chartPage_->showChart(tarnwell::app::PathQString(result.ojnPath));
    // Each failure in its box; the log also tells the file and the reason.
    for (const tarnwell::ConversionFailure& failure : report.failures) {
        QString detail;
        if (!failure.file.empty())
            detail = QStringLiteral("\"%1\"").arg(tarnwell::app::PathQString(failure.file));
        if (!failure.reason.empty())
            detail += (detail.isEmpty() ? QString() : QStringLiteral(": ")) + QString::fromUtf8(failure.reason.c_str());
        tarnwell::app::showErrorBox(QString::fromUtf8(failure.text.c_str()), detail);
    }
    if (report.done())
        tarnwell::app::showInformationBox(QString::fromLatin1(tarnwell::DoneMessage));
    setRunning(false);
    emit conversionFinished();
}

void TfrmMain::menuExitClick() { close(); }

void TfrmMain::menuAboutClick()
{
    tarnwell::app::showInformationBox(tarnwell::app::AboutText());
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // A run under way stops before its next chart or sample: the file it was
    // writing is abandoned, earlier files stay; its boxes are no longer shown.
    closing_ = true;
    saveSettings();
    stopRun();
    // Nothing is asked or saved; the preview stops and its playback thread ends.
    samplesPage_->previewPlayer()->shutdown();
    QMainWindow::closeEvent(event);
}
