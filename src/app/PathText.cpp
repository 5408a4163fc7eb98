/*
 * Converts between Qt text and file system paths, on Windows through wide strings and elsewhere
 * through the bytes QFile uses for file names; PathText goes through FilePath.
 */
#include "app/PathText.h"

#include <QFile>

namespace tarnwell::app {

std::filesystem::path FilePath(const QString& text)
{
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    // File names are bytes here, in the encoding Qt names files with.
    const QByteArray bytes = QFile::encodeName(text);
    // The byte count is passed, so no byte is dropped at a null.
    return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
#endif
}

std::string PathText(const QString& text)
{
    return FilePath(text).string();
}

QString PathQString(const std::string& text)
{
#ifdef _WIN32
    return QString::fromStdWString(std::filesystem::path(text).wstring());
#else
    return QFile::decodeName(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
#endif
}

} // namespace tarnwell::app
