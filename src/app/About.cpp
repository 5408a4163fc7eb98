#include "app/About.h"

#include "core/Product.h"

#include <QtGlobal>

#include <archive.h>
#include <vorbis/codec.h>

extern "C" {
#include <libavutil/avutil.h>
}

namespace tarnwell::app {

namespace {

// "Xiph.Org libVorbis 1.3.7" -> "1.3.7".
QString lastWord(const char* text)
{
    const QString words = QString::fromLatin1(text).trimmed();
    return words.mid(words.lastIndexOf(u' ') + 1);
}

} // namespace

QStringList LibraryLines()
{
    return {
        QStringLiteral("Qt %1 (LGPLv3)").arg(QString::fromLatin1(qVersion())),
        QStringLiteral("libvorbis %1 and libogg (BSD licence)").arg(lastWord(vorbis_version_string())),
        QStringLiteral("FFmpeg %1 (LGPLv2.1 or later)").arg(QString::fromLatin1(av_version_info())),
        QStringLiteral("libarchive %1 (BSD licence)").arg(lastWord(archive_version_string())),
        // uchardet has no call that tells its version: the one built against.
        QStringLiteral("uchardet %1 (MPL 1.1)").arg(QStringLiteral(TARNWELL_UCHARDET_VERSION)),
    };
}

QString AboutText()
{
    return QStringLiteral("%1\n"
                          "Converts BMS charts into O2Jam's OJN chart and OJM sample files.\n\n"
                          "Uses:\n%3")
        .arg(QString::fromLatin1(ProductTitle), LibraryLines().join(QLatin1Char('\n')));
}

} // namespace tarnwell::app
