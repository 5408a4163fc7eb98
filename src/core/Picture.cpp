/*
 * Decides a picture file's kind from its extension and checks its first bytes against that kind's
 * signatures. LoadPicture reads the whole file first, then makes both checks, turning each failure
 * into an Error carrying the message the user sees. The kinds form one constant table that
 * PictureKinds exposes and PictureKindOf searches in order.
 */
#include "core/Picture.h"

#include "core/Error.h"
#include "core/WholeFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace tarnwell {

namespace {

using namespace std::string_view_literals;

constexpr std::array BmpExtensions{"bmp"sv};
constexpr std::array BmpSignatures{"BM"sv};
constexpr std::array JpegExtensions{"jpg"sv, "jpeg"sv};
constexpr std::array JpegSignatures{"\xFF\xD8\xFF"sv};
constexpr std::array PngExtensions{"png"sv};
constexpr std::array PngSignatures{"\x89PNG\r\n\x1A\n"sv};
constexpr std::array GifExtensions{"gif"sv};
constexpr std::array GifSignatures{"GIF87a"sv, "GIF89a"sv};
constexpr std::array IcoExtensions{"ico"sv};
constexpr std::array IcoSignatures{"\0\0\1\0"sv};
constexpr std::array CurExtensions{"cur"sv};
constexpr std::array CurSignatures{"\0\0\2\0"sv};
constexpr std::array PbmExtensions{"pbm"sv};
constexpr std::array PgmExtensions{"pgm"sv};
constexpr std::array PpmExtensions{"ppm"sv};
// The three portable anymap kinds read each other's forms.
constexpr std::array AnymapSignatures{"P1"sv, "P2"sv, "P3"sv, "P4"sv, "P5"sv, "P6"sv};
constexpr std::array XbmExtensions{"xbm"sv};
constexpr std::array XbmSignatures{"#define"sv};
constexpr std::array XpmExtensions{"xpm"sv};
constexpr std::array XpmSignatures{"/* XPM */"sv};

// No extension appears under two kinds, so the first match in PictureKindOf is the only one; the
// spans point into the constant arrays above, which live as long as the program.
constexpr std::array Kinds{
    PictureKind{"BMP", BmpExtensions, BmpSignatures},
    PictureKind{"JPEG", JpegExtensions, JpegSignatures},
    PictureKind{"PNG", PngExtensions, PngSignatures},
    PictureKind{"GIF", GifExtensions, GifSignatures},
    PictureKind{"ICO", IcoExtensions, IcoSignatures},
    PictureKind{"CUR", CurExtensions, CurSignatures},
    PictureKind{"PBM", PbmExtensions, AnymapSignatures},
    PictureKind{"PGM", PgmExtensions, AnymapSignatures},
    PictureKind{"PPM", PpmExtensions, AnymapSignatures},
    PictureKind{"XBM", XbmExtensions, XbmSignatures},
    PictureKind{"XPM", XpmExtensions, XpmSignatures},
};

// The text after the last dot of the file name, in lower case; empty when
// the name has no dot.
std::string extensionOf(const std::filesystem::path& path)
{
    // Taking filename() first keeps a dot in a folder name out: "a.b/c" gives an empty extension,
    // "x.tar.PNG" gives "png", and a name ending in "." gives an empty one.
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

} // namespace

const std::span<const PictureKind> PictureKinds(Kinds);

const PictureKind* PictureKindOf(const std::filesystem::path& path)
{
    const std::string extension = extensionOf(path);
    // No list holds an empty extension, so a name without a dot yields null.
    for (const PictureKind& kind : Kinds)
        if (std::find(kind.extensions.begin(), kind.extensions.end(), extension) != kind.extensions.end())
            return &kind;
    return nullptr;
}

bool HasPictureSignature(const PictureKind& kind, std::span<const std::uint8_t> bytes)
{
    return std::any_of(kind.signatures.begin(), kind.signatures.end(), [&](std::string_view signature) {
        // A file shorter than a signature fails it instead of being read past its end: a two-byte
        // file fails the three-byte JPEG signature.
        return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
    });
}

std::string InvalidPictureMessage(const std::filesystem::path& path, const PictureKind& kind)
{
    return "\"" + path.filename().string() + "\" is not a valid " + std::string(kind.name) + " picture.";
}

PictureData LoadPicture(const std::filesystem::path& path)
{
    const std::string text = path.string();
    PictureData picture;
    picture.path = text;
    int error = 0;
    // The OJN header records a picture's length in 32 bits.
    switch (ReadFileBytes(path, picture.bytes, error, std::numeric_limits<std::int32_t>::max())) {
    // Every outcome other than Read throws, so after the switch the bytes are the whole file.
    case FileReadOutcome::Read:
        break;
    case FileReadOutcome::CannotOpen:
        throw Error("Cannot open file \"" + text + "\". " + std::strerror(error));
    case FileReadOutcome::TooLarge:
        throw Error("The picture file \"" + text + "\" is too large.");
    case FileReadOutcome::CannotRead:
        throw Error("Cannot read file \"" + text + "\". " + std::strerror(error));
    }
    // The read was capped at the int32 maximum above, which keeps this cast in range.
    picture.size = static_cast<std::int32_t>(picture.bytes.size());

    // The picture's kind follows the file's extension.
    const PictureKind* kind = PictureKindOf(path);
    // The bytes are read before the kind is checked, so a file that cannot be opened is reported
    // as such whatever its extension.
    if (!kind)
        throw Error("Unknown picture file extension (." + extensionOf(path) + ")");
    // An empty file fails every signature and gets the invalid-picture message.
    if (!HasPictureSignature(*kind, picture.bytes))
        throw Error(InvalidPictureMessage(path, *kind));
    return picture;
}

} // namespace tarnwell
