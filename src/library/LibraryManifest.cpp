#include "library/LibraryManifest.h"

#include "core/Error.h"
#include "core/ReplacingFile.h"
#include "core/WholeFile.h"
#include "formats/OjnWriter.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace tarnwell {

namespace fs = std::filesystem;

namespace {

constexpr int ManifestFormat = 1;

[[noreturn]] void cannotRead(const fs::path& path, const std::string& reason)
{
    throw Error("The manifest \"" + path.string() + "\" cannot be read: " + reason + ".");
}

bool sourceBefore(const ManifestSong& song, const std::string& source)
{
    return song.source < source;
}

QString qText(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// Nanosecond times pass 2^53, where readers that hold JSON numbers as doubles
// (JavaScript, jq) round them: they are kept as decimal text.
std::string timeText(std::int64_t nanoseconds)
{
    return std::to_string(nanoseconds);
}

bool parseTime(const QString& text, std::int64_t& nanoseconds)
{
    const std::string digits = text.toStdString();
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, nanoseconds);
    return !digits.empty() && error == std::errc() && stop == end;
}

QJsonObject songObject(const ManifestSong& song)
{
    QJsonObject object;
    object["source"] = qText(song.source);
    object["size"] = static_cast<qint64>(song.size);
    object["modified"] = qText(timeText(song.modified));
    object["chartHash"] = qText(song.chartHash);
    object["id"] = song.id;
    object["title"] = qText(song.title);
    object["artist"] = qText(song.artist);
    const auto triple = [](const std::array<int, 3>& values) {
        return QJsonArray{values[0], values[1], values[2]};
    };
    object["levels"] = triple(song.levels);
    object["notes"] = triple(song.notes);
    object["samples"] = QJsonObject{{"packed", song.packed},
                                    {"converted", song.converted},
                                    {"missing", song.missing},
                                    {"leftOut", song.leftOut}};
    object["warnings"] = song.warnings;
    if (song.pending)
        object["pending"] = true;
    if (!song.chartEncoding.empty())
        object["chartEncoding"] = qText(song.chartEncoding);
    if (song.outputs) {
        const auto file = [](const ManifestSong::OutputFile& output) {
            return QJsonObject{{"size", static_cast<qint64>(output.size)}, {"sha256", qText(output.sha256)}};
        };
        object["files"] = QJsonObject{{"ojn", file((*song.outputs)[0])}, {"ojm", file((*song.outputs)[1])}};
    }
    return object;
}

// The song of entry `index` (0-based) of the "songs" list.
ManifestSong readSong(const fs::path& path, const QJsonValue& value, qsizetype index)
{
    const std::string entry = "song " + std::to_string(index + 1);
    if (!value.isObject())
        cannotRead(path, entry + " is not an object");
    const QJsonObject object = value.toObject();
    const auto invalid = [&](const char* field) {
        cannotRead(path, entry + " has no valid \"" + field + "\"");
    };

    ManifestSong song;
    const QJsonValue source = object.value("source");
    if (!source.isString() || source.toString().isEmpty())
        invalid("source");
    song.source = source.toString().toStdString();

    const qint64 size = object.value("size").toInteger(-1);
    if (size < 0)
        invalid("size");
    song.size = static_cast<std::uint64_t>(size);

    const QJsonValue modified = object.value("modified");
    if (!modified.isString() || !parseTime(modified.toString(), song.modified))
        invalid("modified");

    const QJsonValue chartHash = object.value("chartHash");
    if (!chartHash.isString())
        invalid("chartHash");
    song.chartHash = chartHash.toString().toStdString();

    constexpr qint64 noId = std::numeric_limits<qint64>::min();
    const QJsonValue idValue = object.value("id");
    const qint64 id = idValue.toInteger(noId);
    if (id == noId)
        invalid("id");
    // o2ma-5.ojn is no song, and a huge ID no file name O2Jam reads.
    if (id < MinLibrarySongId || id > MaxLibrarySongId)
        cannotRead(path, entry + " has the ID " + std::to_string(id) + ", outside " + std::to_string(MinLibrarySongId)
                             + " to " + std::to_string(MaxLibrarySongId));
    song.id = static_cast<int>(id);

    // Only for reports: a manifest without them still keeps its IDs.
    song.title = object.value("title").toString().toStdString();
    song.artist = object.value("artist").toString().toStdString();
    const auto triple = [&](const char* field, std::array<int, 3>& values) {
        const QJsonArray array = object.value(field).toArray();
        for (qsizetype i = 0; i < 3 && i < array.size(); ++i)
            values[static_cast<std::size_t>(i)] = array.at(i).toInt();
    };
    triple("levels", song.levels);
    triple("notes", song.notes);
    const QJsonObject samples = object.value("samples").toObject();
    song.packed = samples.value("packed").toInt();
    song.converted = samples.value("converted").toInt();
    song.missing = samples.value("missing").toInt();
    song.leftOut = samples.value("leftOut").toInt();
    song.warnings = object.value("warnings").toInt();
    song.pending = object.value("pending").toBool();
    song.chartEncoding = object.value("chartEncoding").toString().toStdString();
    // Left out by older manifests: the song then converts again.
    if (const QJsonValue files = object.value("files"); !files.isUndefined()) {
        const auto file = [&](const char* name, ManifestSong::OutputFile& output) {
            const QJsonObject described = files.toObject().value(name).toObject();
            const qint64 bytes = described.value("size").toInteger(-1);
            const QJsonValue sha256 = described.value("sha256");
            if (bytes < 0 || !sha256.isString())
                invalid("files");
            output.size = static_cast<std::uint64_t>(bytes);
            output.sha256 = sha256.toString().toStdString();
        };
        std::array<ManifestSong::OutputFile, 2> outputs;
        file("ojn", outputs[0]);
        file("ojm", outputs[1]);
        song.outputs = outputs;
    }
    return song;
}

} // namespace

LibraryManifest LibraryManifest::Load(const fs::path& outputFolder)
{
    const fs::path path = outputFolder / LibraryManifestName;
    std::error_code statusError;
    const fs::file_status status = fs::status(path, statusError);
    // A named pipe would hold the run for ever; a folder reads as one below.
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
        cannotRead(path, "it is not a regular file");
    std::vector<std::uint8_t> bytes;
    int error = 0;
    switch (ReadFileBytes(path, bytes, error)) {
    case FileReadOutcome::Read:
        break;
    case FileReadOutcome::CannotOpen:
        if (error == ENOENT)
            return {};
        cannotRead(path, std::strerror(error));
    case FileReadOutcome::CannotRead:
    case FileReadOutcome::TooLarge: // no limit asked
        cannotRead(path, std::strerror(error));
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        cannotRead(path, parseError.errorString().toStdString() + " at byte " + std::to_string(parseError.offset));
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.contains("format") || !root.value("songs").isArray())
        cannotRead(path, "it is not a library manifest");
    const qint64 format = root.value("format").toInteger(-1);
    if (format < 0)
        cannotRead(path, "it is not a library manifest");
    if (format != ManifestFormat)
        cannotRead(path, "its format " + std::to_string(format) + " is not known");

    LibraryManifest manifest;
    const QJsonArray list = root.value("songs").toArray();
    for (qsizetype i = 0; i < list.size(); ++i)
        manifest.songs.push_back(readSong(path, list.at(i), i));
    std::sort(manifest.songs.begin(), manifest.songs.end(),
              [](const ManifestSong& a, const ManifestSong& b) { return a.source < b.source; });

    // Two songs of one source or of one ID would overwrite each other's files.
    std::set<int> ids;
    for (std::size_t i = 0; i < manifest.songs.size(); ++i) {
        const ManifestSong& song = manifest.songs[i];
        if (i > 0 && manifest.songs[i - 1].source == song.source)
            cannotRead(path, "the source \"" + song.source + "\" is listed twice");
        if (!ids.insert(song.id).second)
            cannotRead(path, "the ID " + std::to_string(song.id) + " is given to two songs");
    }
    return manifest;
}

void LibraryManifest::save(const fs::path& outputFolder) const
{
    // Sorted whatever the caller did to `songs`, so that a rerun that
    // changes nothing writes the same bytes.
    std::vector<const ManifestSong*> sorted;
    for (const ManifestSong& song : songs)
        sorted.push_back(&song);
    std::sort(sorted.begin(), sorted.end(),
              [](const ManifestSong* a, const ManifestSong* b) { return a->source < b->source; });
    QJsonArray list;
    for (const ManifestSong* song : sorted)
        list.append(songObject(*song));
    QJsonObject root;
    root["format"] = ManifestFormat;
    root["songs"] = list;

    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    ReplacingFile file(outputFolder / LibraryManifestName);
    file.write(text.constData(), static_cast<std::size_t>(text.size()));
    file.commit();
}

const ManifestSong* LibraryManifest::find(const std::string& source) const
{
    const auto it = std::lower_bound(songs.begin(), songs.end(), source, sourceBefore);
    return it != songs.end() && it->source == source ? &*it : nullptr;
}

void LibraryManifest::put(ManifestSong song)
{
    const auto it = std::lower_bound(songs.begin(), songs.end(), song.source, sourceBefore);
    if (it != songs.end() && it->source == song.source)
        *it = std::move(song);
    else
        songs.insert(it, std::move(song));
}

std::set<int> LibraryManifest::ids() const
{
    std::set<int> ids;
    for (const ManifestSong& song : songs)
        ids.insert(song.id);
    return ids;
}

int LowestFreeSongId(const std::set<int>& taken, const fs::path& outputFolder, int first)
{
    const std::string folder = outputFolder.string();
    // Any entry of the name counts, a broken link too: it would be replaced.
    const auto present = [](const std::string& path) {
        std::error_code error;
        return fs::exists(fs::symlink_status(path, error));
    };
    for (int id = std::max(first, MinLibrarySongId); id <= MaxLibrarySongId; ++id) {
        const std::string idText = std::to_string(id);
        if (!taken.contains(id) && !present(OjnFilePath(folder, idText)) && !present(OjmFilePath(folder, idText)))
            return id;
    }
    throw Error("No song ID from " + std::to_string(first) + " to " + std::to_string(MaxLibrarySongId) + " is free.");
}

std::optional<ManifestSong::OutputFile> DescribeOutputFile(const fs::path& file)
{
    QFile in(QString::fromStdU16String(file.u16string()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return std::nullopt;
    return ManifestSong::OutputFile{static_cast<std::uint64_t>(in.size()), hash.result().toHex().toStdString()};
}

bool HasItsOwnOutputs(const ManifestSong& song, const fs::path& outputFolder)
{
    if (!song.outputs)
        return false;
    const std::string folder = outputFolder.generic_string();
    const std::string id = std::to_string(song.id);
    const std::array<fs::path, 2> files{fs::path(OjnFilePath(folder, id)), fs::path(OjmFilePath(folder, id))};
    std::error_code error;
    for (std::size_t i = 0; i < 2; ++i)
        if (fs::file_size(files[i], error) != (*song.outputs)[i].size || error)
            return false;
    for (std::size_t i = 0; i < 2; ++i)
        if (DescribeOutputFile(files[i]) != (*song.outputs)[i])
            return false;
    return true;
}

} // namespace tarnwell
