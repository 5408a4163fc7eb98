#pragma once
// Songs made in the test, as folders on disk and as archives written with
// libarchive: a chart with #WAV lines and real Ogg Vorbis samples.
#include "support/TestFiles.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>

#include <filesystem>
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

struct ArchiveEntry {
    std::string name; // as stored; a name ending in "/" is a folder
    std::string data;
    std::string symlink = {}; // the target, for a symbolic link
    std::string hardlink = {}; // the earlier entry, for a hard link (stored without data, as GNU tar does)
};

struct ArchiveKind {
    const char* format;                // libarchive's name of the writer
    const char* filter = nullptr;      // a compression around it
    const char* options = nullptr;     // writer options
    bool utf8Names = false;            // written under a UTF-8 locale: the writer stores names as UTF-8
};

// Writes `entries` into an archive at `path` as libarchive's writer does.
inline void writeArchive(const std::filesystem::path& path, const ArchiveKind& kind, const std::vector<ArchiveEntry>& entries)
{
    // Under the "C" locale the zip and tar writers store names as their bytes.
    const locale_t utf8 = kind.utf8Names ? newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))
                                         : static_cast<locale_t>(0);
    const locale_t previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_by_name(writer, kind.format), ARCHIVE_OK);
    if (kind.filter) {
        ASSERT_EQ(archive_write_add_filter_by_name(writer, kind.filter), ARCHIVE_OK);
    }
    if (kind.options) {
        ASSERT_EQ(archive_write_set_options(writer, kind.options), ARCHIVE_OK) << archive_error_string(writer);
        ASSERT_EQ(archive_write_set_passphrase(writer, "secret"), ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    for (const auto& [name, data, symlink, hardlink] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        const bool folder = name.ends_with('/');
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : !symlink.empty() ? AE_IFLNK : AE_IFREG);
        if (!symlink.empty())
            archive_entry_set_symlink(entry, symlink.c_str());
        if (!hardlink.empty())
            archive_entry_set_hardlink(entry, hardlink.c_str());
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        if (!folder && symlink.empty() && hardlink.empty()) {
            EXPECT_EQ(archive_write_data(writer, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        }
        archive_entry_free(entry);
    }
    EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
    if (utf8) {
        uselocale(previous);
        freelocale(utf8);
    }
}

// Writes `files` as an archive of `format` ("zip", "7zip", "gnutar") through
// `filter` ("" or "gzip"); names are stored as their bytes.
inline void writeArchive(const std::filesystem::path& path, const std::string& format, const std::string& filter,
                         const std::vector<FileBytes>& files)
{
    std::vector<ArchiveEntry> entries;
    for (const auto& file : files)
        entries.push_back({file.name, std::string(file.bytes.begin(), file.bytes.end())});
    writeArchive(path, ArchiveKind{format.c_str(), filter.empty() ? nullptr : filter.c_str()}, entries);
}

// A zip written byte for byte as the archivers of Japanese and Korean
// Windows write one: each name as its bytes in the system's code page with
// general-purpose bit 11 (UTF-8) clear, made by MS-DOS (version 2.0), stored
// uncompressed, no extra fields; a local header and the data for each entry,
// then the central directory and its end record. A name ending in "/" is a
// folder (DOS attribute 0x10), any other a file (archive attribute 0x20).
inline std::vector<std::uint8_t> windowsZipBytes(const std::vector<FileBytes>& entries)
{
    const auto crc32 = [](const std::vector<std::uint8_t>& data) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const std::uint8_t byte : data) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    std::vector<std::uint8_t> zip, directory;
    const auto put = [](std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const std::uint16_t dosTime = (12 << 11) | (34 << 5) | (56 / 2); // 12:34:56
    const std::uint16_t dosDate = ((2009 - 1980) << 9) | (4 << 5) | 1; // 2009-04-01
    for (const FileBytes& entry : entries) {
        const bool folder = entry.name.ends_with('/');
        const std::uint32_t crc = crc32(entry.bytes);
        const auto size = static_cast<std::uint32_t>(entry.bytes.size());
        const auto offset = static_cast<std::uint32_t>(zip.size());
        const auto nameLength = static_cast<std::uint32_t>(entry.name.size());
        // Local file header.
        put(zip, 0x04034B50, 4);
        put(zip, 20, 2);            // version needed: 2.0
        put(zip, 0, 2);             // flags: bit 11 clear, the name is not UTF-8
        put(zip, 0, 2);             // method: stored
        put(zip, dosTime, 2);
        put(zip, dosDate, 2);
        put(zip, crc, 4);
        put(zip, size, 4);          // compressed size
        put(zip, size, 4);          // uncompressed size
        put(zip, nameLength, 2);
        put(zip, 0, 2);             // extra field length
        zip.insert(zip.end(), entry.name.begin(), entry.name.end());
        zip.insert(zip.end(), entry.bytes.begin(), entry.bytes.end());
        // Its central directory header.
        put(directory, 0x02014B50, 4);
        put(directory, 20, 2);      // made by: MS-DOS, 2.0
        put(directory, 20, 2);      // version needed
        put(directory, 0, 2);       // flags
        put(directory, 0, 2);       // method
        put(directory, dosTime, 2);
        put(directory, dosDate, 2);
        put(directory, crc, 4);
        put(directory, size, 4);
        put(directory, size, 4);
        put(directory, nameLength, 2);
        put(directory, 0, 2);       // extra field length
        put(directory, 0, 2);       // comment length
        put(directory, 0, 2);       // disk number
        put(directory, 0, 2);       // internal attributes
        put(directory, folder ? 0x10 : 0x20, 4); // external: DOS attributes
        put(directory, offset, 4);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip.insert(zip.end(), directory.begin(), directory.end());
    // End of central directory record.
    put(zip, 0x06054B50, 4);
    put(zip, 0, 2);                 // this disk
    put(zip, 0, 2);                 // the disk of the directory
    put(zip, static_cast<std::uint32_t>(entries.size()), 2);
    put(zip, static_cast<std::uint32_t>(entries.size()), 2);
    put(zip, static_cast<std::uint32_t>(directory.size()), 4);
    put(zip, directoryOffset, 4);
    put(zip, 0, 2);                 // comment length
    return zip;
}

} // namespace tarnwell::test
