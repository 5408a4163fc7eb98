#pragma once
// The "Song Information" page: the song fields with their keystroke filters,
// the three difficulty pages with their chart files, and the two picture
// boxes with the picture state that the conversion writes into the OJN file.
#include "convert/ConversionJob.h"

#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QFrame;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;

class SongInfoPage : public QWidget {
    Q_OBJECT
public:
    // The filter entries of the picture dialog: 1 JPEG files, 2 bitmaps.
    enum PictureFilter { JpegFilter = 1, BitmapFilter = 2 };
    // Both return "" when the user cancels.
    using BmsFilePicker = std::function<QString()>;
    using PictureFilePicker = std::function<QString(PictureFilter preselected)>;

    explicit SongInfoPage(QWidget* parent = nullptr);

    void setBmsFilePicker(BmsFilePicker picker) { bmsPicker_ = std::move(picker); }
    void setPictureFilePicker(PictureFilePicker picker) { picturePicker_ = std::move(picker); }

    // The song fields, chart paths and pictures, as the controls hold them now.
    void fillJob(tarnwell::ConversionJob& job) const;
    // Shows the defaulted texts of `job` in their fields.
    void showJobTexts(const tarnwell::ConversionJob& job);
    // Shows what a song folder gave: the song fields, the chart of each
    // difficulty and its level, and the pictures made from the folder's.
    void showSong(const tarnwell::ConversionJob& job);
    QString chartPath(int difficulty) const;
    // Shows the charts' text encoding detected in a song folder after the
    // choice "Automatic" ("Automatic: Shift_JIS"); "Automatic" alone for "".
    void showDetectedChartEncoding(const std::string& encoding);

    const tarnwell::PictureData& previewPicture() const { return preview_.data; }
    const tarnwell::PictureData& loadingPicture() const { return loading_.data; }

    // Loads the picture file and, only when it loads, makes it the box's
    // picture with its path, size and bytes; throws tarnwell::Error otherwise
    // and leaves the box as it was.
    void importPreviewImage(const QString& path);
    void importLoadingArt(const QString& path);

signals:
    // The user chose charts: typed a chart path, or picked a chart with a
    // "Browse" button or "Load BMS". (A song folder's paths shown by showSong
    // are not a choice of the user.)
    void chartsChosen();
    // The user picked the charts' text encoding ("Automatic" or one of them).
    void chartEncodingChosen();

public slots:
    void btnBrowseEXClick();
    void btnBrowseNXClick();
    void btnBrowseHXClick();
    void menuAllBMSClick();
    void imgPreviewDblClick();
    void imgLoadingDblClick();
    void popPreviewDeleteClick();
    void popLoadingDeleteClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct PictureBox {
        QFrame* panel = nullptr;
        QLabel* back = nullptr;
        QLabel* image = nullptr;
        QMenu* popup = nullptr;
        QAction* deleteItem = nullptr;
        tarnwell::PictureData data;
    };

    void buildPictureBox(PictureBox& box, const QString& name, const QRect& geometry,
                         const QSize& pictureSize, const QString& hint);
    void browseChart(int difficulty);
    void importPictureInteractive(PictureBox& box, PictureFilter filter);
    void importPicture(PictureBox& box, const QString& path);
    void showPicture(PictureBox& box, const tarnwell::PictureData& data);
    // Shows `image` in the box, which then offers to delete it.
    void showImage(PictureBox& box, const QImage& image);
    void deletePicture(PictureBox& box);

    QLineEdit* txtID_ = nullptr;
    QLineEdit* txtOJNVersion_ = nullptr;
    QLineEdit* txtOJNFormat_ = nullptr;
    QLineEdit* txtTitle_ = nullptr;
    QLineEdit* txtArtist_ = nullptr;
    QLineEdit* txtEditor_ = nullptr;
    QComboBox* txtGenre_ = nullptr;
    QComboBox* comboChartEncoding_ = nullptr;
    QTabWidget* PageControl1_ = nullptr;
    QLineEdit* chartFields_[3] = {};
    QLineEdit* levelFields_[3] = {};
    PictureBox preview_;
    PictureBox loading_;
    BmsFilePicker bmsPicker_;
    PictureFilePicker picturePicker_;
};
