#include "app/SongInfoPage.h"

#include "app/KeyFilters.h"
#include "app/PathText.h"
#include "app/Placeholders.h"
#include "app/TarnwellApplication.h"
#include "core/Error.h"
#include "core/Picture.h"
#include "core/TextDetection.h"
#include "formats/OjnHeader.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>

#include <cstdint>

using tarnwell::Error;
using tarnwell::app::guarded;

namespace {

// Positions inside a page are measured from its 5-pixel inner border.
constexpr int Border = 5;

QRect at(int x, int y, int w, int h) { return QRect(x + Border, y + Border, w, h); }

// A label to the left of its field, three pixels away, centred on it. It is
// right-aligned in a box wide enough for any font the fallback may bring.
QLabel* labelLeftOf(QWidget* field, const QString& text)
{
    constexpr int Width = 90;
    auto* label = new QLabel(text, field->parentWidget());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(field->x() - 3 - Width, field->y(), Width, field->height());
    label->setBuddy(field);
    label->lower();
    return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QRect& geometry, int maxLength = 0,
                    tarnwell::app::KeyFilter filter = {})
{
    QLineEdit* edit = filter ? new FilteredLineEdit(std::move(filter), parent) : new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

SongInfoPage::SongInfoPage(QWidget* parent)
    : QWidget(parent)
{
    using tarnwell::app::FloatOnlyKeyPress;
    using tarnwell::app::NumOnlyKeyPress;

    // Created in the tab order of the page.
    txtID_ = makeEdit(this, "txtID", at(96, 5, 50, 24), 4, NumOnlyKeyPress);
    // Ctrl+A selects the ID, so that typing replaces it.
    static_cast<FilteredLineEdit*>(txtID_)->setSelectAllAllowed(true);
    labelLeftOf(txtID_, QStringLiteral("ID:"));
    txtOJNVersion_ = makeEdit(this, "txtOJNVersion", at(96, 34, 50, 24), 4, FloatOnlyKeyPress);
    txtOJNVersion_->setText(QStringLiteral("0.0"));
    labelLeftOf(txtOJNVersion_, QStringLiteral("Version:"));
    txtTitle_ = makeEdit(this, "txtTitle", at(56, 100, 218, 24));
    labelLeftOf(txtTitle_, QStringLiteral("Title:"));
    txtArtist_ = makeEdit(this, "txtArtist", at(56, 136, 218, 24));
    labelLeftOf(txtArtist_, QStringLiteral("Artist:"));
    txtEditor_ = makeEdit(this, "txtEditor", at(56, 168, 218, 24));
    labelLeftOf(txtEditor_, QStringLiteral("Editor:"));

    auto* genreLabel = new QLabel(QStringLiteral("Genre:"), this);
    genreLabel->move(at(14, 204, 0, 0).topLeft());
    txtGenre_ = new QComboBox(this);
    txtGenre_->setObjectName(QStringLiteral("txtGenre"));
    txtGenre_->setGeometry(at(56, 200, 218, 24));
    // The index is the genre number written into the OJN header.
    for (const std::string_view genre : tarnwell::OjnGenres)
        txtGenre_->addItem(QString::fromUtf8(genre.data(), qsizetype(genre.size())));
    txtGenre_->setCurrentIndex(10); // "Etc"
    genreLabel->setBuddy(txtGenre_);

    PageControl1_ = new QTabWidget(this);
    PageControl1_->setObjectName(QStringLiteral("PageControl1"));
    PageControl1_->setGeometry(at(8, 232, 266, 105));
    static const char* const pageNames[3] = {"TabEasy", "TabNormal", "TabHard"};
    static const char* const captions[3] = {"Easy", "Normal", "Hard"};
    static const char* const chartNames[3] = {"txtEXNotechart", "txtNXNotechart", "txtHXNotechart"};
    static const char* const levelNames[3] = {"txtEXLvl", "txtNXLvl", "txtHXLvl"};
    static const char* const levelLabels[3] = {"EX Lvl:", "NX Lvl:", "HX Lvl:"};
    static const char* const browseNames[3] = {"btnBrowseEX", "btnBrowseNX", "btnBrowseHX"};
    for (int d = 0; d < 3; ++d) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(pageNames[d]));
        chartFields_[d] = makeEdit(page, chartNames[d], QRect(56, 10, 193, 24));
        // Only the user's typing: the song folder's own paths come by showSong.
        connect(chartFields_[d], &QLineEdit::textEdited, this, &SongInfoPage::chartsChosen);
        labelLeftOf(chartFields_[d], QStringLiteral("BMS:"));
        levelFields_[d] = makeEdit(page, levelNames[d], QRect(56, 42, 33, 24), 3, NumOnlyKeyPress);
        labelLeftOf(levelFields_[d], QString::fromLatin1(levelLabels[d]));
        auto* browse = new QPushButton(QStringLiteral("Browse"), page);
        browse->setObjectName(QString::fromLatin1(browseNames[d]));
        browse->setGeometry(112, 41, 137, 25);
        connect(browse, &QPushButton::clicked, this, [this, d] { browseChart(d); });
        PageControl1_->addTab(page, QString::fromLatin1(captions[d]));
    }

    txtOJNFormat_ = makeEdit(this, "txtOJNFormat", at(96, 63, 50, 24), 4, FloatOnlyKeyPress);
    txtOJNFormat_->setText(QStringLiteral("2.9"));
    txtOJNFormat_->setEnabled(false);
    txtOJNFormat_->setFocusPolicy(Qt::NoFocus);
    labelLeftOf(txtOJNFormat_, QStringLiteral("Format:"));

    buildPictureBox(preview_, QStringLiteral("Preview"), at(150, 3, 84, 84), QSize(80, 80),
                    QStringLiteral("Preview: image that appears in the song selection screen"));
    preview_.back->setPixmap(tarnwell::app::noImagePlaceholder());
    preview_.back->setScaledContents(false);
    buildPictureBox(loading_, QStringLiteral("Loading"), at(284, 15, 404, 304), QSize(400, 300),
                    QStringLiteral("Loading Art: image that appears while the song is being loaded"));
    loading_.back->setPixmap(tarnwell::app::loadingArtPlaceholder());
    loading_.back->setScaledContents(true);

    // The charts' text encoding, right-aligned under the loading art.
    comboChartEncoding_ = new QComboBox(this);
    comboChartEncoding_->setObjectName(QStringLiteral("comboChartEncoding"));
    comboChartEncoding_->setToolTip(QStringLiteral("The encoding of the charts' titles, artists and file names"));
    comboChartEncoding_->addItem(QStringLiteral("Automatic"), QString());
    for (const tarnwell::TextEncodingChoice& choice : tarnwell::ChartTextEncodingChoices)
        comboChartEncoding_->addItem(QString::fromLatin1(choice.shown), QString::fromLatin1(choice.encoding));
    comboChartEncoding_->setGeometry(at(284 + 404 - 170, 322, 170, 24));
    auto* encodingLabel = new QLabel(QStringLiteral("Text encoding:"), this);
    encodingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    encodingLabel->setGeometry(at(284, 322, 404 - 170 - 3, 24));
    encodingLabel->setBuddy(comboChartEncoding_);
    connect(comboChartEncoding_, &QComboBox::activated, this, &SongInfoPage::chartEncodingChosen);
}

void SongInfoPage::buildPictureBox(PictureBox& box, const QString& name, const QRect& geometry,
                                   const QSize& pictureSize, const QString& hint)
{
    box.panel = new QFrame(this);
    box.panel->setObjectName(name + QStringLiteral("Panel"));
    box.panel->setGeometry(geometry);
    box.panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    box.panel->setLineWidth(1);

    const QRect inset(QPoint(2, 2), pictureSize);
    box.back = new QLabel(box.panel);
    box.back->setObjectName(QStringLiteral("img") + name + QStringLiteral("Back"));
    box.image = new QLabel(box.panel);
    box.image->setObjectName(QStringLiteral("img") + name);
    box.image->setScaledContents(true);
    box.image->hide();

    box.popup = new QMenu(this);
    box.popup->setObjectName(QStringLiteral("pop") + name);
    QAction* load = box.popup->addAction(QStringLiteral("&Load image..."));
    load->setObjectName(QStringLiteral("pop") + name + QStringLiteral("Load"));
    box.deleteItem = box.popup->addAction(QStringLiteral("&Delete"));
    box.deleteItem->setObjectName(QStringLiteral("pop") + name + QStringLiteral("Delete"));
    box.deleteItem->setEnabled(false);
    const bool isPreview = &box == &preview_;
    connect(load, &QAction::triggered, this,
            isPreview ? &SongInfoPage::imgPreviewDblClick : &SongInfoPage::imgLoadingDblClick);
    connect(box.deleteItem, &QAction::triggered, this,
            isPreview ? &SongInfoPage::popPreviewDeleteClick : &SongInfoPage::popLoadingDeleteClick);

    for (QLabel* label : {box.back, box.image}) {
        label->setGeometry(inset);
        label->setToolTip(hint);
        label->setContextMenuPolicy(Qt::DefaultContextMenu);
        label->installEventFilter(this);
    }
}

bool SongInfoPage::eventFilter(QObject* watched, QEvent* event)
{
    for (PictureBox* box : {&preview_, &loading_}) {
        if (watched != box->back && watched != box->image)
            continue;
        if (event->type() == QEvent::MouseButtonDblClick) {
            if (box == &preview_)
                imgPreviewDblClick();
            else
                imgLoadingDblClick();
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            box->popup->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SongInfoPage::fillJob(tarnwell::ConversionJob& job) const
{
    job.songId = utf8(txtID_->text());
    job.formatVersion = utf8(txtOJNFormat_->text());
    job.version = utf8(txtOJNVersion_->text());
    job.genre = txtGenre_->currentIndex();
    for (int d = 0; d < 3; ++d) {
        job.levels[static_cast<std::size_t>(d)] = utf8(levelFields_[d]->text());
        job.chartPaths[static_cast<std::size_t>(d)] = tarnwell::app::PathText(chartFields_[d]->text());
    }
    job.title = utf8(txtTitle_->text());
    job.artist = utf8(txtArtist_->text());
    job.editor = utf8(txtEditor_->text());
    job.loadingPicture = loading_.data;
    job.previewPicture = preview_.data;
    job.chartEncoding = comboChartEncoding_->currentData().toString().toStdString();
}

void SongInfoPage::showDetectedChartEncoding(const std::string& encoding)
{
    comboChartEncoding_->setItemText(
        0, encoding.empty()
               ? QStringLiteral("Automatic")
               : QStringLiteral("Automatic: %1").arg(QString::fromStdString(tarnwell::TextEncodingShownName(encoding))));
}

void SongInfoPage::showJobTexts(const tarnwell::ConversionJob& job)
{
    txtID_->setText(fromUtf8(job.songId));
    txtOJNFormat_->setText(fromUtf8(job.formatVersion));
    txtOJNVersion_->setText(fromUtf8(job.version));
    for (int d = 0; d < 3; ++d)
        levelFields_[d]->setText(fromUtf8(job.levels[static_cast<std::size_t>(d)]));
}

QString SongInfoPage::chartPath(int difficulty) const
{
    if (difficulty < 0 || difficulty > 2)
        return {};
    return chartFields_[difficulty]->text();
}

void SongInfoPage::browseChart(int difficulty)
{
    guarded([&] {
        const QString path = bmsPicker_ ? bmsPicker_() : QString();
        if (path.isEmpty())
            return;
        chartFields_[difficulty]->setText(path);
        emit chartsChosen();
    });
}

void SongInfoPage::btnBrowseEXClick() { browseChart(0); }
void SongInfoPage::btnBrowseNXClick() { browseChart(1); }
void SongInfoPage::btnBrowseHXClick() { browseChart(2); }

void SongInfoPage::menuAllBMSClick()
{
    guarded([&] {
        const QString path = bmsPicker_ ? bmsPicker_() : QString();
        if (path.isEmpty())
            return;
        for (QLineEdit* field : chartFields_)
            field->setText(path);
        emit chartsChosen();
    });
}

void SongInfoPage::importPictureInteractive(PictureBox& box, PictureFilter filter)
{
    guarded([&] {
        const QString path = picturePicker_ ? picturePicker_(filter) : QString();
        if (!path.isEmpty())
            importPicture(box, path);
    });
}

void SongInfoPage::imgPreviewDblClick() { importPictureInteractive(preview_, BitmapFilter); }
void SongInfoPage::imgLoadingDblClick() { importPictureInteractive(loading_, JpegFilter); }
void SongInfoPage::importPreviewImage(const QString& path) { importPicture(preview_, path); }
void SongInfoPage::importLoadingArt(const QString& path) { importPicture(loading_, path); }

void SongInfoPage::importPicture(PictureBox& box, const QString& path)
{
    using tarnwell::app::FilePath;
    // Read and checked as the command line does; the window also shows it.
    const std::filesystem::path file = FilePath(path);
    tarnwell::PictureData data = tarnwell::LoadPicture(file);
    // LoadPicture has checked that the extension names a kind.
    const tarnwell::PictureKind& kind = *tarnwell::PictureKindOf(file);
    QImage image;
    const QByteArray format(kind.name.data(), qsizetype(kind.name.size()));
    if (!image.loadFromData(QByteArrayView(data.bytes.data(), qsizetype(data.bytes.size())), format.constData()))
        throw Error(tarnwell::InvalidPictureMessage(file, kind));

    // Only a picture that loaded becomes the box's picture: path, size and
    // bytes come from the one read, so they always belong together. The file
    // is written as read, so the recorded size is its written length.
    data.path = tarnwell::app::PathText(QFileInfo(path).absoluteFilePath());
    box.data = std::move(data);
    showImage(box, image);
}

void SongInfoPage::showSong(const tarnwell::ConversionJob& job)
{
    txtID_->setText(fromUtf8(job.songId));
    txtTitle_->setText(fromUtf8(job.title));
    txtArtist_->setText(fromUtf8(job.artist));
    txtEditor_->setText(fromUtf8(job.editor));
    txtGenre_->setCurrentIndex(job.genre);
    for (int d = 0; d < 3; ++d) {
        chartFields_[d]->setText(tarnwell::app::PathQString(job.chartPaths[static_cast<std::size_t>(d)]));
        levelFields_[d]->setText(fromUtf8(job.levels[static_cast<std::size_t>(d)]));
    }
    showPicture(loading_, job.loadingPicture);
    showPicture(preview_, job.previewPicture);
}

void SongInfoPage::showPicture(PictureBox& box, const tarnwell::PictureData& data)
{
    box.data = data;
    QImage image;
    if (!data.present()
        || !image.loadFromData(QByteArrayView(data.bytes.data(), qsizetype(data.bytes.size())))) {
        deletePicture(box);
        return;
    }
    showImage(box, image);
}

void SongInfoPage::showImage(PictureBox& box, const QImage& image)
{
    box.image->setPixmap(QPixmap::fromImage(image));
    box.image->show();
    box.image->raise();
    box.deleteItem->setEnabled(true);
}

void SongInfoPage::deletePicture(PictureBox& box)
{
    // Hidden, not forgotten: a later conversion still writes the picture.
    box.image->hide();
    box.deleteItem->setEnabled(false);
}

void SongInfoPage::popPreviewDeleteClick() { deletePicture(preview_); }
void SongInfoPage::popLoadingDeleteClick() { deletePicture(loading_); }
