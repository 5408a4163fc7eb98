#pragma once
// Songs made in the test, as folders on disk and as archives written with
// libarchive: a chart with #WAV lines and real Ogg Vorbis samples.
#include "support/TestFiles.h"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnwell::test {

struct FileBytes {
    std::string name; // as stored: "/" between folders, the name's own bytes
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> textBytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A short Ogg Vorbis sample, made once.
inline const std::vector<std::uint8_t>& oggSample(int which)
{
    static std::vector<std::vector<std::uint8_t>> made;
    while (static_cast<int>(made.size()) <= which) {
        TempDir dir;
        makeOggVorbis(dir / "s.ogg", 1, 2000 + 500 * static_cast<long>(made.size()));
        made.push_back(readFile(dir / "s.ogg"));
    }
    return made[static_cast<std::size_t>(which)];
}

// One song's files under `prefix` ("" or "Folder/"): a chart whose title is
// `title` and whose lanes play the given samples (names as the chart writes
// them and as stored), each sample a distinct Ogg Vorbis file.
inline std::vector<FileBytes> songFiles(const std::string& prefix, const std::string& title,
                                        const std::vector<std::string>& samples, const std::string& chartName = "song.bme")
{
    std::string chart = "#PLAYER 1\n#TITLE " + title + "\n#ARTIST Artist\n#BPM 120\n#PLAYLEVEL 4\n";
    std::string notes;
    std::vector<FileBytes> files;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::string code = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
        chart += "#WAV" + code + " " + samples[i] + "\n";
        notes += code;
        files.push_back({prefix + samples[i], oggSample(static_cast<int>(i))});
    }
    chart += "#00111:" + notes + "\n";
    files.insert(files.begin(), {prefix + chartName, textBytes(chart)});
    return files;
}

inline void writeFolder(const std::filesystem::path& root, const std::vector<FileBytes>& files)
{
    for (const auto& file : files) {
        const auto path = root / file.name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, file.bytes);
    }
}

// Writes `files` as an archive of `format` ("zip", "7zip", "gnutar") through
// `filter` ("" or "gzip"); names are stored as their bytes.
inline void writeArchive(const std::filesystem::path& path, const std::string& format, const std::string& filter,
                         const std::vector<FileBytes>& files, const std::string& options = "")
{
    archive* out = archive_write_new();
    archive_write_set_format_by_name(out, format.c_str());
    if (!filter.empty())
        archive_write_add_filter_by_name(out, filter.c_str());
    if (!options.empty() && archive_write_set_options(out, options.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(out));
    if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(out));
    for (const auto& file : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_copy_pathname(entry, file.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(file.bytes.size()));
        archive_entry_set_mtime(entry, 1700000000, 0);
        if (archive_write_header(out, entry) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(out));
        archive_write_data(out, file.bytes.data(), file.bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

} // namespace tarnwell::test
