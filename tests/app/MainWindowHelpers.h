#pragma once
// Helpers of the window tests: controls found by object name, the modal boxes
// and dialogs answered while a test waits, the samples list read as text and
// pixels, screenshots, and a conversion started from the window.
#include "support/qt/ModalAnswerer.h"

#include "app/SamplesModel.h"
#include "app/TfrmMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <filesystem>

namespace tarnwell::test {

inline QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The window's two questions before a conversion, as the user reads them.
inline const QString NoSamplesQuestion = QStringLiteral(
    "No samples are loaded: the song will be silent. Import the samples of the charts' #WAV lines first?");
inline QString replaceQuestion(const QString& id, const std::filesystem::path& folder)
{
    return "o2ma" + id + " already exists in " + qpath(folder) + ". Replace it?";
}

// Marks of the samples list: a missing file, a file of another type than Ogg Vorbis.
inline const QColor Yellow(255, 255, 0);
inline const QColor Silver(192, 192, 192);

// The text of a cell of the samples list.
inline QString cell(const QAbstractItemView& list, int slot, int column)
{
    return list.model()->index(SamplesModel::rowOfSlot(slot), column).data().toString();
}

// The colour inside a row's File cell of the samples list, right of its text.
inline QColor rowColour(const QAbstractItemView& list, const QImage& image, int slot)
{
    const QRect rect = list.visualRect(list.model()->index(SamplesModel::rowOfSlot(slot), SamplesModel::ColumnFile));
    return image.pixelColor(rect.right() - 3, rect.center().y());
}

// Saves `picture` (a QImage or QPixmap) as <build folder>/screenshots/<name>,
// for people to look at; false when the folder or the file cannot be written.
template <class Picture>
bool saveScreenshot(const Picture& picture, const QString& name)
{
    const QDir folder(QStringLiteral(TARNWELL_BINARY_DIR "/screenshots"));
    return folder.mkpath(QStringLiteral(".")) && picture.save(folder.filePath(name));
}

// Clicks "Convert now" (or triggers `via`, an item that runs the same
// command) and waits until the run has finished and its boxes have been
// answered; false when it does not finish within a minute.
inline bool convertAndWait(TfrmMain& window, QAction* via = nullptr)
{
    QSignalSpy finished(&window, &TfrmMain::conversionFinished);
    if (via)
        via->trigger();
    else
        QTest::mouseClick(child<QPushButton>(&window, "btnConvert"), Qt::LeftButton);
    return QTest::qWaitFor([&] { return finished.count() > 0; }, 60000);
}

// Opens a song folder as "File > Open song folder..." does and waits until
// its plan has filled the pages (or its error box has been answered); false
// when that takes more than a minute.
inline bool openSongAndWait(TfrmMain& window, const QString& folder)
{
    QSignalSpy planned(&window, &TfrmMain::songFolderPlanned);
    window.openSongFolder(folder);
    return QTest::qWaitFor([&] { return planned.count() > 0; }, 60000);
}

} // namespace tarnwell::test
