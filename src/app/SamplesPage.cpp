#include "app/SamplesPage.h"

#include "app/PathText.h"
#include "app/PreviewPlayer.h"
#include "app/SamplesBoxView.h"
#include "app/SamplesModel.h"
#include "app/TarnwellApplication.h"
#include "convert/SampleImport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <exception>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

const QColor MissingFileMark(255, 255, 0); // yellow
const QColor NotOggMark(192, 192, 192);    // silver
const QColor ConvertedMark(144, 238, 144); // light green

// The information text beside the list: one paragraph a line, wrapped at
// the memo's width, with blank lines between them.
const char* const InfoLines[] = {
    "The M30 sample file (OJM) holds Ogg Vorbis samples only.",
    "",
    "MP3, WAV and WMA samples are converted to Ogg Vorbis with the song when \"Convert other formats to OGG\" "
    "is ticked; otherwise they are left out.",
    "",
    "With \"Find samples by other extensions\" ticked, a missing file is looked for with another extension "
    "(kick.ogg for kick.wav).",
    "",
    "Click a row to choose it for the preview; double-click it to play it, or an empty row to import a sample.",
    "",
    "The marks:",
    "- Yellow: file not found; left out.",
    "- Gray: not Ogg Vorbis; left out.",
    "- Light green: converted to Ogg Vorbis.",
};

// The left panel's groups take the panel's width (about 190), and the "OJM
// Output" group is taller than its two lists need, for the two check boxes
// below them. The groups below move down by as much, taking it from their
// gaps and the batch panel's spare room, so that the player still ends
// inside the page (about 350 high).
constexpr int LeftGroupWidth = 188;
constexpr int OjmGroupHeight = 108;
constexpr int LoadGroupTop = OjmGroupHeight + 4;
constexpr int LoadGroupHeight = 102;
constexpr int PreviewTop = LoadGroupTop + LoadGroupHeight + 4;
constexpr int CheckBoxLeft = 5;
constexpr int CheckBoxTop = 69;
constexpr int CheckBoxHeight = 18;

// The check boxes' font: the largest size, down to 9 pixels, at which every
// caption fits `width` in one line, so that the captions stay whole and
// exact. A narrow face is preferred where one is installed.
QFont checkBoxFont(const QFont& base, const QStringList& captions, int width)
{
    QFont font = base;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), base.family()});
    for (int pixels = 12; pixels >= 9; --pixels) {
        font.setPixelSize(pixels);
        bool fits = true;
        for (const QString& caption : captions) {
            QCheckBox probe(caption); // the style adds the indicator and its gap
            probe.setFont(font);
            fits = fits && probe.sizeHint().width() <= width && probe.sizeHint().height() <= CheckBoxHeight;
        }
        if (fits)
            break;
    }
    return font;
}

bool isExistingFile(const QString& path)
{
    std::error_code error;
    return !path.isEmpty() && std::filesystem::is_regular_file(tarnwell::app::FilePath(path), error);
}

} // namespace

SamplesPage::SamplesPage(tarnwell::SampleRegistry& registry, QWidget* parent)
    : QWidget(parent)
    , registry_(registry)
{
    setObjectName(QStringLiteral("SamplesPage"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The sample list takes the room a larger window gives.
    layout->addWidget(buildLeftPanel(), 0);
    layout->addWidget(buildRightPanel(), 1);

    // The registry may outlive the page (or the other way round when the
    // window closes), so the listener only reaches the model while it lives.
    QPointer<SamplesModel> model = model_;
    QPointer<PreviewPlayer> player = player_;
    registry_.setChangeListener([model, player](int slot) {
        if (model)
            model->slotChanged(slot);
        if (player)
            player->slotChanged(slot);
    });
}

QWidget* SamplesPage::buildLeftPanel()
{
    auto* panelLeft = new QWidget(this);
    panelLeft->setObjectName(QStringLiteral("panelLeft"));
    panelLeft->setFixedWidth(LeftGroupWidth + 2);

    auto* groupOjm = new QGroupBox(QStringLiteral("OJM Output"), panelLeft);
    groupOjm->setObjectName(QStringLiteral("groupOJMOutput"));
    groupOjm->setGeometry(0, 0, LeftGroupWidth, OjmGroupHeight);
    auto* lblType = new QLabel(QStringLiteral("Type:"), groupOjm);
    lblType->setGeometry(8, 24, 76, 17);
    comboOJMType_ = new QComboBox(groupOjm);
    comboOJMType_->setObjectName(QStringLiteral("comboOJMType"));
    comboOJMType_->addItem(QStringLiteral("M30"));
    comboOJMType_->setCurrentIndex(0);
    comboOJMType_->setEnabled(false); // the container is always M30
    comboOJMType_->setGeometry(88, 20, 90, 21);
    auto* lblEncryption = new QLabel(QStringLiteral("Encryption:"), groupOjm);
    lblEncryption->setGeometry(8, 49, 78, 17);
    comboOJMEncryption_ = new QComboBox(groupOjm);
    comboOJMEncryption_->setObjectName(QStringLiteral("comboOJMEncryption"));
    comboOJMEncryption_->addItems({QStringLiteral("None"), QStringLiteral("Qorv")});
    comboOJMEncryption_->setCurrentIndex(0);
    comboOJMEncryption_->setGeometry(88, 45, 90, 21);

    // Both off at start: the song is packed exactly as registered.
    chkConvertSamples_ = new QCheckBox(QStringLiteral("Convert other formats to OGG"), groupOjm);
    chkConvertSamples_->setObjectName(QStringLiteral("chkConvertSamples"));
    chkFindSamples_ = new QCheckBox(QStringLiteral("Find samples by other extensions"), groupOjm);
    chkFindSamples_->setObjectName(QStringLiteral("chkFindSamples"));
    const int checkBoxWidth = LeftGroupWidth - 2 * CheckBoxLeft;
    const QFont font = checkBoxFont(chkConvertSamples_->font(),
                                    {chkConvertSamples_->text(), chkFindSamples_->text()}, checkBoxWidth);
    chkConvertSamples_->setFont(font);
    chkFindSamples_->setFont(font);
    chkConvertSamples_->setGeometry(CheckBoxLeft, CheckBoxTop, checkBoxWidth, CheckBoxHeight);
    chkFindSamples_->setGeometry(CheckBoxLeft, CheckBoxTop + CheckBoxHeight, checkBoxWidth, CheckBoxHeight);
    connect(chkConvertSamples_, &QCheckBox::toggled, this, &SamplesPage::sampleOptionsChanged);
    connect(chkFindSamples_, &QCheckBox::toggled, this, &SamplesPage::sampleOptionsChanged);

    auto* groupLoadSamples = new QGroupBox(QStringLiteral("Batch Load Samples From"), panelLeft);
    groupLoadSamples->setObjectName(QStringLiteral("groupLoadSamples"));
    groupLoadSamples->setGeometry(0, LoadGroupTop, LeftGroupWidth, LoadGroupHeight);
    radioBMSSamples_ = new QRadioButton(QStringLiteral("BMS:"), groupLoadSamples);
    radioBMSSamples_->setObjectName(QStringLiteral("radioBMSSamples"));
    radioBMSSamples_->setGeometry(15, 25, 51, 17);
    radioBMSSamples_->setChecked(true);
    comboLoadFrom_ = new QComboBox(groupLoadSamples);
    comboLoadFrom_->setObjectName(QStringLiteral("comboLoadFrom"));
    comboLoadFrom_->addItems({QStringLiteral("Easy"), QStringLiteral("Normal"), QStringLiteral("Hard"),
                              QStringLiteral("Custom...")});
    comboLoadFrom_->setCurrentIndex(0);
    comboLoadFrom_->setGeometry(70, 20, 86, 21);
    radioFolderSamples_ = new QRadioButton(QStringLiteral("Folder"), groupLoadSamples);
    radioFolderSamples_->setObjectName(QStringLiteral("radioFolderSamples"));
    radioFolderSamples_->setGeometry(15, 47, 61, 17);
    radioFolderSamples_->setEnabled(false); // loading a folder is not offered
    btnLoadSamples_ = new QPushButton(QStringLiteral("OK"), groupLoadSamples);
    btnLoadSamples_->setObjectName(QStringLiteral("btnLoadSamples"));
    btnLoadSamples_->setGeometry(10, 70, 145, 25);
    btnLoadSamples_->setDefault(true);
    connect(btnLoadSamples_, &QPushButton::clicked, this, &SamplesPage::btnLoadSamplesClick);

    player_ = new PreviewPlayer(registry_, panelLeft);
    player_->setGeometry(0, PreviewTop, 166, 126);
    return panelLeft;
}

QWidget* SamplesPage::buildRightPanel()
{
    auto* panelRight = new QWidget(this);
    panelRight->setObjectName(QStringLiteral("panelRight"));
    panelRight->setMinimumWidth(520);
    auto* layout = new QHBoxLayout(panelRight);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    model_ = new SamplesModel(registry_, this);
    samplesBox_ = new SamplesBoxView(panelRight);
    samplesBox_->setModel(model_);
    samplesBox_->setRowMarkProvider(
        [this](int row) { return SamplesBoxCustomDrawItem(SamplesModel::slotOfRow(row)); });
    connect(samplesBox_, &SamplesBoxView::listDoubleClicked, this, &SamplesPage::samplesBoxDoubleClick);
    // The row chosen in the list is the preview's slot.
    connect(samplesBox_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const int row = samplesBox_->selectedRow();
        if (row >= 0)
            player_->showSlot(SamplesModel::slotOfRow(row));
    });
    connect(samplesBox_, &QWidget::customContextMenuRequested, this, &SamplesPage::showSamplesPopup);
    layout->addWidget(samplesBox_, 1);

    popSamples_ = new QMenu(this);
    popSamples_->setObjectName(QStringLiteral("popSamples"));
    popImportSample_ = popSamples_->addAction(QStringLiteral("&Import..."));
    popImportSample_->setObjectName(QStringLiteral("popImportSample"));
    popSamples_->addSeparator();
    popDeleteSample_ = popSamples_->addAction(QStringLiteral("&Delete"));
    popDeleteSample_->setObjectName(QStringLiteral("popDeleteSample"));
    popDeleteSample_->setEnabled(false);
    connect(popImportSample_, &QAction::triggered, this, &SamplesPage::popImportSampleClick);
    connect(popDeleteSample_, &QAction::triggered, this, &SamplesPage::popDeleteSampleClick);

    auto* sampleInfo = new QFrame(panelRight);
    sampleInfo->setObjectName(QStringLiteral("SampleInfo"));
    sampleInfo->setFrameStyle(QFrame::Panel | QFrame::Raised);
    sampleInfo->setFixedWidth(270);
    sampleInfo->setMinimumHeight(337);
    auto* memoInfo = memoInfo_ = new QPlainTextEdit(sampleInfo);
    memoInfo->setObjectName(QStringLiteral("memoInfo"));
    memoInfo->setGeometry(10, 10, 251, 316);
    memoInfo->setReadOnly(true);
    // Small enough that each line of the text fits the memo's width unwrapped.
    QFont memoFont;
    memoFont.setPixelSize(11);
    memoInfo->setFont(memoFont);
    memoInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The lines wrap at the memo's width, so there is nothing to scroll sideways.
    memoInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    showStandardInfo();
    layout->addWidget(sampleInfo, 0);
    return panelRight;
}

void SamplesPage::showStandardInfo()
{
    QStringList lines;
    for (const char* line : InfoLines)
        lines << QString::fromLatin1(line);
    memoInfo_->setPlainText(lines.join(QLatin1Char('\n')));
}

int SamplesPage::scrambleIndex() const { return comboOJMEncryption_->currentIndex(); }

void SamplesPage::setSampleOptions(const tarnwell::SampleOptions& options)
{
    chkConvertSamples_->setChecked(options.convertOtherFormats);
    chkFindSamples_->setChecked(options.findByOtherExtensions);
}

void SamplesPage::showSongSamples(const QString& folder, const tarnwell::SongSampleTable& table)
{
    while (registry_.count() > 0)
        registry_.remove(registry_.at(registry_.count() - 1).id);
    const auto& entries = table.entries;
    const int listed = std::min<int>(static_cast<int>(entries.size()), tarnwell::SampleRegistry::SlotCount);
    for (int i = 0; i < listed; ++i) {
        const auto& entry = entries[static_cast<std::size_t>(i)];
        // A file that was not found shows as its text inside the folder.
        const std::filesystem::path file = entry.file.empty() ? tarnwell::app::FilePath(folder) / entry.fileText
                                                              : entry.file;
        registry_.registerSample(i + 1, file.string());
    }
    QStringList lines;
    lines << QStringLiteral("Samples of the song folder")
          << QStringLiteral("\"%1\":").arg(folder) << QString()
          << QStringLiteral("%1 samples: %2 heard on the lanes, %3 only in the background.")
                 .arg(table.laneSamples + table.backgroundSamples)
                 .arg(table.laneSamples)
                 .arg(table.backgroundSamples)
          << QStringLiteral("%1 in the first bank, %2 in the second; %3 left out (the two banks hold %4 at most).")
                 .arg(table.firstBankCount)
                 .arg(table.secondBankCount)
                 .arg(table.leftOut)
                 .arg(tarnwell::SongSampleRoom);
    if (table.leftOut > 0)
        lines << QStringLiteral("%1 notes and %2 background sounds play nothing.")
                     .arg(table.silentNotes)
                     .arg(table.silentBackgroundSounds);
    if (static_cast<int>(entries.size()) > listed)
        lines << QString()
              << QStringLiteral("Only the first %1 are listed here; all %2 are packed when the song is converted.")
                     .arg(listed)
                     .arg(entries.size());
    lines << QString() << QStringLiteral("They are packed as the song's charts name them; the list shows them "
                                         "and plays them.");
    memoInfo_->setPlainText(lines.join(QLatin1Char('\n')));
}

tarnwell::SampleOptions SamplesPage::sampleOptions() const
{
    tarnwell::SampleOptions options;
    options.convertOtherFormats = chkConvertSamples_->isChecked();
    options.findByOtherExtensions = chkFindSamples_->isChecked();
    return options;
}

void SamplesPage::sampleOptionsChanged()
{
    // The cells follow the file used; the marks are worked out at the next paint.
    model_->setFindByOtherExtensions(chkFindSamples_->isChecked());
    samplesBox_->viewport()->update();
    player_->setFindByOtherExtensions(chkFindSamples_->isChecked());
}
void SamplesPage::setChartPathProvider(std::function<QString(int)> provider) { chartPathProvider_ = std::move(provider); }
void SamplesPage::setBmsFilePicker(std::function<QString()> picker) { bmsFilePicker_ = std::move(picker); }
void SamplesPage::setSampleFilePicker(std::function<QString()> picker) { sampleFilePicker_ = std::move(picker); }
void SamplesPage::setLogSink(tarnwell::LogSink* log) { log_ = log; }
PreviewPlayer* SamplesPage::previewPlayer() const { return player_; }

QStringList SamplesPage::sampleFileFilters()
{
    return {
        QStringLiteral("MP3 Files (*.mp3)"),
        QStringLiteral("Ogg Vorbis Files (*.ogg)"),
        QStringLiteral("Wave Files (*.wav)"),
        QStringLiteral("Windows Media Audio Files (*.wma)"),
        QStringLiteral("Compatible Sound Files (*.mp3 *.ogg *.wav *.wma)"),
    };
}

QFileDialog* SamplesPage::sampleFileDialog()
{
    if (!dlgOpenSample_) {
        dlgOpenSample_ = new QFileDialog(this, QStringLiteral("Import sample..."),
                                         QCoreApplication::applicationDirPath());
        dlgOpenSample_->setObjectName(QStringLiteral("dlgOpenSample"));
        dlgOpenSample_->setAcceptMode(QFileDialog::AcceptOpen);
        dlgOpenSample_->setFileMode(QFileDialog::ExistingFile);
        dlgOpenSample_->setOption(QFileDialog::DontUseNativeDialog);
        dlgOpenSample_->setSizeGripEnabled(true);
        const QStringList filters = sampleFileFilters();
        dlgOpenSample_->setNameFilters(filters);
        dlgOpenSample_->selectNameFilter(filters.at(4));
    }
    return dlgOpenSample_;
}

QString SamplesPage::chooseSampleFile()
{
    if (sampleFilePicker_)
        return sampleFilePicker_();
    QFileDialog* dialog = sampleFileDialog();
    if (dialog->exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog->selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

QColor SamplesPage::SamplesBoxCustomDrawItem(int slot) const
{
    if (!registry_.findSlot(slot))
        return {};
    const auto located = model_->locate(slot);
    if (!located)
        return MissingFileMark;
    // The type decides, as it does for silver: nothing is decoded while painting.
    if (located->used.type != "OGG")
        return chkConvertSamples_->isChecked() ? ConvertedMark : NotOggMark;
    return {};
}

void SamplesPage::SamplesBoxContextPopup()
{
    const int row = samplesBox_->selectedRow();
    popDeleteSample_->setEnabled(row >= 0 && registry_.findSlot(SamplesModel::slotOfRow(row)) != nullptr);
}

void SamplesPage::showSamplesPopup(const QPoint& pos)
{
    SamplesBoxContextPopup();
    popSamples_->popup(samplesBox_->viewport()->mapToGlobal(pos));
}

void SamplesPage::popImportSampleClick()
{
    const QString path = chooseSampleFile();
    if (path.isEmpty())
        return;
    const int row = samplesBox_->selectedRow();
    const int slot = row >= 0 ? SamplesModel::slotOfRow(row) : registry_.firstFreeSlot();
    if (slot == 0) {
        tarnwell::app::showErrorBox(QStringLiteral("All 999 sample slots are in use."));
        return;
    }
    registry_.registerSample(slot, tarnwell::app::PathText(path));
}

void SamplesPage::samplesBoxDoubleClick()
{
    // A row holding a sample plays it; an empty row imports into itself.
    const int row = samplesBox_->selectedRow();
    if (row >= 0 && registry_.findSlot(SamplesModel::slotOfRow(row))) {
        player_->previewSlot(SamplesModel::slotOfRow(row));
        return;
    }
    popImportSampleClick();
}

void SamplesPage::popDeleteSampleClick()
{
    const int row = samplesBox_->selectedRow();
    if (row < 0)
        return;
    registry_.remove(SamplesModel::slotOfRow(row));
}

void SamplesPage::menuSampleClick()
{
    // The menu's import always fills the first free slot.
    samplesBox_->clearSelection();
    popImportSampleClick();
}

void SamplesPage::menuSampleEasyClick() { batchImportFromChartField(0); }
void SamplesPage::menuSampleNormalClick() { batchImportFromChartField(1); }
void SamplesPage::menuSampleHardClick() { batchImportFromChartField(2); }

void SamplesPage::menuSampleCustomClick()
{
    if (!bmsFilePicker_)
        return;
    const QString path = bmsFilePicker_();
    if (!path.isEmpty())
        runBatchImport(path);
}

void SamplesPage::btnLoadSamplesClick()
{
    if (!radioBMSSamples_->isChecked())
        return;
    switch (comboLoadFrom_->currentIndex()) {
    case 0: menuSampleEasyClick(); break;
    case 1: menuSampleNormalClick(); break;
    case 2: menuSampleHardClick(); break;
    case 3: menuSampleCustomClick(); break;
    default: break;
    }
}

void SamplesPage::batchImportFromChartField(int difficulty)
{
    if (!chartPathProvider_)
        return;
    // The chart as typed; a field naming no file does nothing, silently.
    const QString path = chartPathProvider_(difficulty);
    if (isExistingFile(path))
        runBatchImport(path);
}

void SamplesPage::runBatchImport(const QString& chartPath)
{
    tarnwell::VectorLogSink discarded;
    tarnwell::LogSink& log = log_ ? *log_ : discarded;
    try {
        tarnwell::ParseBmsSamples(registry_, tarnwell::app::PathText(chartPath), log);
    } catch (const std::exception& error) {
        // Slots registered from earlier lines stay; no success box.
        tarnwell::app::showErrorBox(QString::fromLocal8Bit(error.what()));
        return;
    }
    tarnwell::app::showInformationBox(QStringLiteral("Samples successfully imported!"));
}

void SamplesPage::keyPressEvent(QKeyEvent* event)
{
    // "OK" is a default button of the window: Enter that no control took starts it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && btnLoadSamples_->isVisible() && btnLoadSamples_->isEnabled()) {
        btnLoadSamples_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
