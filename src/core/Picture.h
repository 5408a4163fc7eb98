#pragma once
// The loading picture and the preview image: read whole when chosen, in the
// window and on the command line alike, and checked to be a picture of the
// kind that the file's extension names.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell {

// A picture as chosen: its path, the size its file had then, and its bytes,
// all read at the moment of choosing. Present when the path is not empty.
struct PictureData {
    std::string path;
    std::int32_t size = 0;
    std::vector<std::uint8_t> bytes;
    bool present() const { return !path.empty(); }
};

// A kind of picture file: its name ("BMP", "JPEG"), the extensions that
// name it (lower case, without the dot) and the bytes a file of it begins
// with (any one of them).
struct PictureKind {
    std::string_view name;
    std::span<const std::string_view> extensions;
    std::span<const std::string_view> signatures;
};

// The kinds the window has always loaded: bitmaps and JPEG (what the game
// shows), and the other kinds that Qt reads without extra plugins.
extern const std::span<const PictureKind> PictureKinds;

// The kind that the extension of `path` names, compared ignoring the case
// of A-Z; null for none.
const PictureKind* PictureKindOf(const std::filesystem::path& path);

// Whether `bytes` begin with one of the signatures of `kind`.
bool HasPictureSignature(const PictureKind& kind, std::span<const std::uint8_t> bytes);

// "\"<file name>\" is not a valid <kind> picture.": for a file whose bytes
// are no picture of the kind its extension names.
std::string InvalidPictureMessage(const std::filesystem::path& path, const PictureKind& kind);

// Reads a chosen picture file whole: its path as given, its size and its
// bytes. Throws tarnwell::Error with the message the user sees when the file
// cannot be opened or read, is larger than an OJN header can record (2 GB),
// has an extension of no picture kind, or does not begin with its kind's
// signature.
PictureData LoadPicture(const std::filesystem::path& path);

} // namespace tarnwell
