#include "library/ArchiveFiles.h"

#include "bms/CalculationsUnit.h"
#include "core/Error.h"
#include "core/TextDetection.h"
#include "core/TextEncoding.h"
#include "convert/ChartFormats.h"

#include <QDir>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#ifdef __linux__
#include <locale.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace tarnwell {

namespace {

std::string fileNameText(const std::filesystem::path& path)
{
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

// libarchive converts the names of zip entries flagged UTF-8, of 7z entries
// (UTF-16) and of pax headers to the current locale's character set; in the
// "C" locale that the programs keep, every such name that is not ASCII fails
// to convert and comes back as nothing. Under a UTF-8 locale for this thread
// those names arrive as UTF-8, and names stored without a character set (zip
// without the flag, tar) arrive as their raw bytes. The guard must outlive
// the archive object: libarchive takes the character set on its first use.
class Utf8NamesForThisThread {
public:
    Utf8NamesForThisThread(const Utf8NamesForThisThread&) = delete;
    Utf8NamesForThisThread& operator=(const Utf8NamesForThisThread&) = delete;
#ifdef __linux__
    Utf8NamesForThisThread()
        : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0)))
        , previous_(utf8_ ? uselocale(utf8_) : static_cast<locale_t>(0))
    {
    }
    ~Utf8NamesForThisThread()
    {
        if (utf8_) {
            uselocale(previous_);
            freelocale(utf8_);
        }
    }

private:
    locale_t utf8_;
    locale_t previous_;
#else
    Utf8NamesForThisThread() = default;
#endif
};

// What a reader of some entries of a zip reads: the file's bytes up to its
// central directory, then a directory of those entries alone, so that the
// reader goes from one of them to the next without the others.
class ZipSelection {
public:
    ZipSelection(const std::filesystem::path& file, std::uint64_t prefix, std::vector<std::uint8_t> tail)
        : file_(file, std::ios::binary)
        , prefix_(prefix)
        , tail_(std::move(tail))
    {
    }
    bool open() const { return static_cast<bool>(file_); }

    static la_ssize_t read(archive* a, void* self, const void** data)
    {
        auto& s = *static_cast<ZipSelection*>(self);
        if (s.position_ < s.prefix_) {
            const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(s.buffer_.size(), s.prefix_ - s.position_));
            s.file_.clear();
            s.file_.seekg(static_cast<std::streamoff>(s.position_));
            s.file_.read(s.buffer_.data(), want);
            const std::streamsize got = s.file_.gcount();
            if (got <= 0) {
                archive_set_error(a, EIO, "Read error");
                return ARCHIVE_FATAL;
            }
            s.position_ += static_cast<std::uint64_t>(got);
            *data = s.buffer_.data();
            return got;
        }
        const std::uint64_t size = s.prefix_ + s.tail_.size();
        if (s.position_ >= size)
            return 0;
        const std::size_t at = static_cast<std::size_t>(s.position_ - s.prefix_);
        const std::size_t n = std::min(s.buffer_.size(), s.tail_.size() - at);
        *data = s.tail_.data() + at;
        s.position_ += n;
        return static_cast<la_ssize_t>(n);
    }

    static la_int64_t skip(archive*, void* self, la_int64_t request)
    {
        auto& s = *static_cast<ZipSelection*>(self);
        const std::uint64_t size = s.prefix_ + s.tail_.size();
        const std::uint64_t n = std::min<std::uint64_t>(request > 0 ? std::uint64_t(request) : 0,
                                                        size - std::min(size, s.position_));
        s.position_ += n;
        return static_cast<la_int64_t>(n);
    }

    static la_int64_t seek(archive*, void* self, la_int64_t offset, int whence)
    {
        auto& s = *static_cast<ZipSelection*>(self);
        const auto size = static_cast<la_int64_t>(s.prefix_ + s.tail_.size());
        const la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? la_int64_t(s.position_) : size;
        if (offset < -base)
            return ARCHIVE_FATAL;
        s.position_ = static_cast<std::uint64_t>(base + offset);
        return static_cast<la_int64_t>(s.position_);
    }

private:
    std::ifstream file_;
    std::uint64_t prefix_;
    std::vector<std::uint8_t> tail_;
    std::uint64_t position_ = 0;
    std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

// One open archive, walked header by header. Only the formats and filters
// that songs come in: no format that reads other files of the disk (mtree)
// and no filter that starts an outside program.
class ArchiveReader {
public:
    explicit ArchiveReader(const std::filesystem::path& file)
        : name_(fileNameText(file))
        , archive_(archive_read_new(), archive_read_free)
    {
        if (!archive_)
            throw Error("The archive \"" + name_ + "\" is damaged: out of memory.");
        // Both zip readers: the seekable one, which reads the central
        // directory and skips data by seeking, reads a whole zip; the
        // streaming one a zip with no directory it finds.
        archive_read_support_format_zip(archive_.get());
        archive_read_support_format_7zip(archive_.get());
        archive_read_support_format_rar(archive_.get());
        archive_read_support_format_rar5(archive_.get());
        archive_read_support_format_tar(archive_.get());
        archive_read_support_filter_gzip(archive_.get());
        archive_read_support_filter_bzip2(archive_.get());
        archive_read_support_filter_xz(archive_.get());
        archive_read_support_filter_lzma(archive_.get());
        archive_read_support_filter_lzip(archive_.get());
        archive_read_support_filter_zstd(archive_.get());
        constexpr std::size_t blockSize = 64 * 1024;
#ifdef _WIN32
        const int opened = archive_read_open_filename_w(archive_.get(), file.c_str(), blockSize);
#else
        const int opened = archive_read_open_filename(archive_.get(), file.c_str(), blockSize);
#endif
        if (opened != ARCHIVE_OK)
            failDamaged(); // no format was chosen to ask about encryption
    }

    // Some entries of a zip, through the seekable zip reader alone.
    ArchiveReader(const std::filesystem::path& file, std::unique_ptr<ZipSelection> selection)
        : name_(fileNameText(file))
        , selection_(std::move(selection))
        , archive_(archive_read_new(), archive_read_free)
    {
        if (!archive_)
            throw Error("The archive \"" + name_ + "\" is damaged: out of memory.");
        archive_read_support_format_zip_seekable(archive_.get());
        archive_read_set_callback_data(archive_.get(), selection_.get());
        archive_read_set_read_callback(archive_.get(), &ZipSelection::read);
        archive_read_set_skip_callback(archive_.get(), &ZipSelection::skip);
        archive_read_set_seek_callback(archive_.get(), &ZipSelection::seek);
        if (archive_read_open1(archive_.get()) != ARCHIVE_OK)
            failDamaged();
    }
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next entry, with a name; nullptr after the last.
    archive_entry* next()
    {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(archive_.get(), &entry);
        if (status == ARCHIVE_EOF)
            return nullptr;
        if (status < ARCHIVE_WARN || archive_entry_pathname(entry) == nullptr)
            fail();
        if (archive_entry_is_encrypted(entry))
            throw Error("The archive \"" + name_ + "\" is encrypted.");
        return entry;
    }

    // Up to `size` bytes of the current entry's data; 0 at its end.
    std::size_t readData(std::uint8_t* data, std::size_t size)
    {
        const la_ssize_t got = archive_read_data(archive_.get(), data, size);
        if (got < 0)
            fail();
        return static_cast<std::size_t>(got);
    }

    const std::string& name() const { return name_; }

    // Whether the entries came from a zip read as it is, with no filter.
    bool isZip()
    {
        return archive_format(archive_.get()) == ARCHIVE_FORMAT_ZIP && archive_filter_count(archive_.get()) == 1;
    }

    // Throws what stopped the reading: encryption, else damage.
    [[noreturn]] void fail()
    {
        if (archive_read_has_encrypted_entries(archive_.get()) > 0)
            throw Error("The archive \"" + name_ + "\" is encrypted.");
        failDamaged();
    }

    [[noreturn]] void failChanged()
    {
        throw Error("The archive \"" + name_ + "\" is damaged: it changed since it was listed.");
    }

    [[noreturn]] void failDamaged()
    {
        std::string message = archive_error_string(archive_.get()) ? archive_error_string(archive_.get()) : "";
        while (!message.empty() && (message.back() == '.' || message.back() == ' ' || message.back() == '\n'))
            message.pop_back();
        if (message.empty())
            message = "it cannot be read";
        throw Error("The archive \"" + name_ + "\" is damaged: " + message + ".");
    }

private:
    Utf8NamesForThisThread utf8Names_; // first in, last out: see the class
    std::string name_;
    std::unique_ptr<ZipSelection> selection_; // outlives the archive object that reads it
    // Freed also when the constructor throws.
    std::unique_ptr<archive, int (*)(archive*)> archive_;
};

// The entry's path with "/" between its parts and without empty or "." parts
// ("./a//b" is "a/b"); nothing when it is absolute ("/x", "\x", "C:x") or
// has a ".." part. Windows tools write "\" between folders.
std::optional<std::string> relativePath(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.starts_with('/') || (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':'))
        return std::nullopt;
    std::string path;
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view part = std::string_view(name).substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!path.empty())
                path += '/';
            path.append(part);
        }
        start = end + 1;
    }
    return path;
}

enum class EntryRead { Whole, TooBig, Stopped };

// Reads the current entry's data in pieces to `sink`, never more than
// `limit` bytes: one byte past it tells an entry that holds more.
EntryRead readEntry(ArchiveReader& reader, std::uint64_t limit,
                    const std::function<void(const std::uint8_t*, std::size_t)>& sink, const std::stop_token& stop)
{
    constexpr std::size_t piece = 64 * 1024;
    std::array<std::uint8_t, piece> buffer;
    std::uint64_t got = 0;
    for (;;) {
        if (stop.stop_requested())
            return EntryRead::Stopped;
        const std::uint64_t room = limit - got;
        const std::size_t want = room < piece ? static_cast<std::size_t>(room) + 1 : piece;
        const std::size_t n = reader.readData(buffer.data(), want);
        if (n == 0)
            return EntryRead::Whole;
        if (n > room)
            return EntryRead::TooBig;
        sink(buffer.data(), n);
        got += n;
    }
}

// The name a file's data is stored under: its own, or for a hard link the
// earlier file's.
const std::string& storedNameOf(const ArchiveIndex& index, std::size_t file)
{
    const ArchiveIndex::Place& place = index.places[file];
    const SongFiles::File& data = index.files[file];
    return !place.linkedName.empty() ? place.linkedName : data.rawPath.empty() ? data.path : data.rawPath;
}

// A reader of some of an archive's entries, one after another in the
// archive's order. A zip with its central directory is read through a
// directory of those entries alone; any other archive, or a zip whose
// directory does not lead to them, is walked from its start.
class EntryWalk {
public:
    // `entries`: header numbers, ascending, each once.
    EntryWalk(const ArchiveIndex& index, std::vector<std::uint64_t> entries)
        : index_(index)
        , entries_(std::move(entries))
    {
        if (index_.zipDirectory && !entries_.empty())
            direct_ = openDirect();
        if (!direct_)
            reader_.emplace(index_.archive);
    }

    // The next of the entries, which must be stored under `storedName`.
    // Throws tarnwell::Error when the archive is damaged or not as it was
    // listed; nothing when stopped.
    archive_entry* next(const std::string& storedName, const std::stop_token& stop)
    {
        const std::uint64_t wanted = entries_.at(done_++);
        if (direct_) {
            try {
                archive_entry* entry = reader_->next();
                if (entry != nullptr && storedName == archive_entry_pathname(entry))
                    return entry;
            } catch (const Error&) {
                // Walked from the start below, which tells what is wrong.
            }
            direct_ = false;
            reader_.reset();
            reader_.emplace(index_.archive);
            number_ = 0;
        }
        for (;;) {
            if (stop.stop_requested())
                return nullptr;
            archive_entry* entry = reader_->next();
            if (entry == nullptr)
                reader_->failChanged();
            if (number_++ != wanted)
                continue;
            if (storedName != archive_entry_pathname(entry))
                reader_->failChanged();
            return entry;
        }
    }

    ArchiveReader& reader() { return *reader_; }

private:
    bool openDirect()
    {
        const ZipDirectory& directory = *index_.zipDirectory;
        std::vector<std::size_t> records;
        for (const std::uint64_t entry : entries_) {
            if (entry >= directory.records.size())
                return false;
            records.push_back(static_cast<std::size_t>(entry));
        }
        std::optional<std::vector<std::uint8_t>> tail = ZipDirectoryOf(index_.archive, directory, records);
        if (!tail)
            return false;
        auto selection = std::make_unique<ZipSelection>(index_.archive, directory.start, std::move(*tail));
        if (!selection->open())
            return false;
        try {
            reader_.emplace(index_.archive, std::move(selection));
        } catch (const Error&) {
            reader_.reset();
            return false;
        }
        return true;
    }

    const ArchiveIndex& index_;
    std::vector<std::uint64_t> entries_;
    std::size_t done_ = 0;
    std::optional<ArchiveReader> reader_;
    bool direct_ = false;
    std::uint64_t number_ = 0; // walking: the number of the next header
};

// Whether two names of one entry agree: the directory's stored name and the
// name the listing read from its local header ("\" and "/" taken as one, a
// folder's last "/" left out).
bool sameEntryName(std::string_view stored, std::string_view listed)
{
    const auto trimmed = [](std::string_view name) {
        return name.ends_with('/') || name.ends_with('\\') ? name.substr(0, name.size() - 1) : name;
    };
    stored = trimmed(stored);
    listed = trimmed(listed);
    return std::equal(stored.begin(), stored.end(), listed.begin(), listed.end(), [](char a, char b) {
        return a == b || ((a == '/' || a == '\\') && (b == '/' || b == '\\'));
    });
}

} // namespace

bool IsArchivePath(const std::filesystem::path& path)
{
    static const std::array<std::string_view, 13> endings{
        ".ZIP", ".7Z", ".RAR", ".TAR", ".TAR.GZ", ".TGZ", ".TAR.BZ2", ".TBZ2",
        ".TAR.XZ", ".TXZ", ".TAR.ZST", ".TAR.LZ", ".TAR.LZMA"};
    const std::string name = UpperAscii(fileNameText(path));
    return std::any_of(endings.begin(), endings.end(),
                       [&](std::string_view ending) { return name.size() > ending.size() && name.ends_with(ending); });
}

ArchiveIndex ListArchive(const std::filesystem::path& archive)
{
    struct Entry {
        std::string name; // as stored
        bool file = false;
        std::uint64_t size = 0;
        bool sizeDeclared = false;
        std::string hardlink; // as stored: the earlier entry whose data this one is
    };
    std::vector<Entry> entries;
    bool zip = false;
    {
        ArchiveReader reader(archive);
        while (archive_entry* entry = reader.next()) {
            if (entries.size() == MaxArchiveEntries)
                throw Error("The archive \"" + reader.name() + "\" holds more than 1,000,000 entries.");
            Entry& e = entries.emplace_back();
            e.name = archive_entry_pathname(entry);
            const char* linked = archive_entry_hardlink(entry);
            // A tar hard link comes with no file type; it names the earlier file.
            e.file = archive_entry_filetype(entry) == AE_IFREG || (linked && archive_entry_filetype(entry) == 0);
            e.sizeDeclared = archive_entry_size_is_set(entry) != 0;
            e.size = e.sizeDeclared ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
            // A hard link with data of its own (pax may store it so) reads as any file.
            if (linked && e.size == 0)
                e.hardlink = linked;
        }
        zip = reader.isZip();
    }

    ArchiveIndex index;
    index.archive = archive;
    if (zip) {
        std::vector<std::string> names;
        std::optional<ZipDirectory> directory = ReadZipDirectory(archive, &names, MaxArchiveEntries);
        if (directory && names.size() == entries.size()
            && std::equal(names.begin(), names.end(), entries.begin(),
                          [](const std::string& stored, const Entry& e) { return sameEntryName(stored, e.name); }))
            index.zipDirectory = std::make_shared<const ZipDirectory>(std::move(*directory));
    }
    std::vector<std::string_view> foreignNames;
    for (const auto& e : entries)
        if (!IsValidUtf8(e.name))
            foreignNames.push_back(e.name);
    if (!foreignNames.empty())
        index.nameEncoding = DetectSongTextEncodings({.charts = {}, .fileNames = foreignNames}).fileNames;

    const auto decoded = [&](const std::string& stored) {
        return IsValidUtf8(stored) ? stored : DecodeText(stored, index.nameEncoding);
    };
    std::unordered_map<std::string, std::size_t> fileAt; // path -> the latest of `files` so far
    for (std::uint64_t number = 0; number < entries.size(); ++number) {
        Entry& e = entries[number];
        std::string name = decoded(e.name);
        std::optional<std::string> path = relativePath(name);
        if (!path)
            throw Error("The archive \"" + fileNameText(archive) + "\" holds an entry that leads out of it (\"" + name
                        + "\").");
        if (!e.file || path->empty())
            continue;
        ArchiveIndex::Place place{number, e.sizeDeclared, {}};
        std::uint64_t size = e.size;
        if (!e.hardlink.empty()) {
            // The data is that of the file of the link's name as the archive held it up to here.
            const std::optional<std::string> targetPath = relativePath(decoded(e.hardlink));
            const auto target = targetPath ? fileAt.find(*targetPath) : fileAt.end();
            if (target == fileAt.end())
                continue; // no such file before it: nothing to read
            place = index.places[target->second];
            if (place.linkedName.empty()) {
                const SongFiles::File& data = index.files[target->second];
                place.linkedName = data.rawPath.empty() ? data.path : data.rawPath;
            }
            size = index.files[target->second].size;
        }
        fileAt[*path] = index.files.size();
        SongFiles::File& file = index.files.emplace_back();
        if (*path != e.name)
            file.rawPath = std::move(e.name);
        file.path = std::move(*path);
        file.size = size;
        index.places.push_back(std::move(place));
    }

    // A path held twice is the later file.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < index.files.size(); ++i)
        last[index.files[i].path] = i;
    if (last.size() < index.files.size()) {
        ArchiveIndex kept;
        for (std::size_t i = 0; i < index.files.size(); ++i)
            if (last.at(index.files[i].path) == i) {
                kept.files.push_back(std::move(index.files[i]));
                kept.places.push_back(index.places[i]);
            }
        index.files = std::move(kept.files);
        index.places = std::move(kept.places);
    }
    index.byPath.resize(index.files.size());
    for (std::size_t i = 0; i < index.files.size(); ++i)
        index.byPath[i] = i;
    std::sort(index.byPath.begin(), index.byPath.end(),
              [&](std::size_t a, std::size_t b) { return index.files[a].path < index.files[b].path; });
    return index;
}

std::vector<std::string> ArchiveSongFolders(const ArchiveIndex& index)
{
    std::set<std::string> folders;
    for (const auto& file : index.files)
        if (IsChartName(file.path)) {
            const std::size_t slash = file.path.rfind('/');
            folders.insert(slash == std::string::npos ? std::string() : file.path.substr(0, slash));
        }
    return {folders.begin(), folders.end()};
}

namespace {

// The stored name of a file relative to its song's folder, for look-ups by
// the name's own bytes: the folder's components dropped from the front. "/"
// is never part of a CP932 or CP949 character, so the stored name splits
// there safely; a name stored with other separators gives nothing.
std::string relativeRawPath(const std::string& rawPath, const std::string& folder)
{
    if (rawPath.empty() || folder.empty())
        return rawPath;
    std::size_t components = 1 + static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
    std::size_t at = 0;
    while (at < rawPath.size() && rawPath[at] == '/')
        ++at;
    for (; components > 0; --components) {
        const std::size_t slash = rawPath.find('/', at);
        if (slash == std::string::npos)
            return {};
        at = slash + 1;
        while (at < rawPath.size() && rawPath[at] == '/')
            ++at;
    }
    return rawPath.substr(at);
}

} // namespace

ArchiveSongFiles::ArchiveSongFiles(std::shared_ptr<const ArchiveIndex> index, std::string folder, std::uint64_t maxBytes,
                                   std::shared_ptr<const ArchiveSpool> spool)
    : index_(std::move(index))
    , spool_(std::move(spool))
    , folder_(std::move(folder))
    , maxBytes_(maxBytes)
{
    const std::string prefix = folder_.empty() ? std::string() : folder_ + "/";
    // The paths below the folder follow one another in path order; the
    // song's files keep the archive's order.
    const auto byPath = [&](std::size_t i) -> const std::string& { return index_->files[i].path; };
    for (auto at = std::lower_bound(index_->byPath.begin(), index_->byPath.end(), prefix,
                                    [&](std::size_t i, const std::string& p) { return byPath(i) < p; });
         at != index_->byPath.end() && byPath(*at).starts_with(prefix); ++at)
        indexFiles_.push_back(*at);
    std::sort(indexFiles_.begin(), indexFiles_.end());
    for (const std::size_t i : indexFiles_) {
        const auto& file = index_->files[i];
        files_.push_back({file.path.substr(prefix.size()), relativeRawPath(file.rawPath, folder_), file.size});
    }
}

const std::vector<SongFiles::File>& ArchiveSongFiles::files() const
{
    return files_;
}

std::string ArchiveSongFiles::describe() const
{
    const std::string name = fileNameText(index_->archive);
    return folder_.empty() ? name : name + "/" + folder_;
}

void ArchiveSongFiles::read(const std::vector<std::string>& wanted,
                            const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
                            std::stop_token stop) const
{
    if (spool_) {
        readSpooled(wanted, each, stop);
        return;
    }
    std::unordered_map<std::string_view, std::size_t> byPath; // -> position in index_->files
    for (std::size_t i = 0; i < files_.size(); ++i)
        byPath.emplace(files_[i].path, indexFiles_[i]);
    struct Target {
        std::uint64_t entry; // its header's number
        std::size_t file;    // position in index_->files
        std::size_t wanted;  // index into wanted
    };
    std::vector<Target> targets;
    for (std::size_t w = 0; w < wanted.size(); ++w)
        if (const auto found = byPath.find(wanted[w]); found != byPath.end())
            targets.push_back({index_->places[found->second].entry, found->second, w});
    if (targets.empty())
        return;
    // In archive order.
    std::sort(targets.begin(), targets.end(),
              [](const Target& a, const Target& b) { return std::pair(a.entry, a.wanted) < std::pair(b.entry, b.wanted); });

    const auto tooBig = [&] {
        return Error("The song \"" + describe() + "\" unpacks to more than its archive declares.");
    };
    std::vector<std::uint64_t> entries;
    for (const Target& target : targets)
        if (entries.empty() || entries.back() != target.entry)
            entries.push_back(target.entry);
    EntryWalk walk(*index_, std::move(entries));
    std::uint64_t total = 0; // bytes unpacked by this read
    auto target = targets.begin();
    while (target != targets.end()) {
        if (stop.stop_requested() || walk.next(storedNameOf(*index_, target->file), stop) == nullptr)
            return;
        const SongFiles::File& file = index_->files[target->file];
        const ArchiveIndex::Place& place = index_->places[target->file];

        // A declared size is the entry's limit; a file of undeclared size is
        // bounded by what the read may still unpack.
        if (place.sizeDeclared && file.size > maxBytes_ - std::min(total, maxBytes_))
            throw tooBig();
        const std::uint64_t limit = place.sizeDeclared ? file.size : maxBytes_ - std::min(total, maxBytes_);
        std::vector<std::uint8_t> bytes;
        const EntryRead got = readEntry(walk.reader(), limit, [&](const std::uint8_t* data, std::size_t n) {
            bytes.insert(bytes.end(), data, data + n);
        }, stop);
        if (got == EntryRead::Stopped)
            return;
        if (got == EntryRead::TooBig || total + bytes.size() > maxBytes_)
            throw tooBig();
        total += bytes.size();

        // The same path may be wanted more than once: each gets its own bytes.
        const std::uint64_t entryNumber = target->entry;
        while (target != targets.end() && target->entry == entryNumber) {
            const auto following = std::next(target);
            if (following != targets.end() && following->entry == entryNumber) {
                std::vector<std::uint8_t> copy = bytes;
                each(target->wanted, copy);
            } else {
                each(target->wanted, bytes);
            }
            target = following;
        }
    }
}

void ArchiveSongFiles::readSpooled(const std::vector<std::string>& wanted,
                                   const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& each,
                                   std::stop_token stop) const
{
    std::unordered_map<std::string_view, std::size_t> byPath; // -> position in index_->files
    for (std::size_t i = 0; i < files_.size(); ++i)
        byPath.emplace(files_[i].path, indexFiles_[i]);
    struct Target {
        std::uint64_t entry;
        std::size_t file;
        std::size_t wanted;
    };
    std::vector<Target> targets;
    for (std::size_t w = 0; w < wanted.size(); ++w)
        if (const auto found = byPath.find(wanted[w]); found != byPath.end())
            targets.push_back({index_->places[found->second].entry, found->second, w});
    // In archive order, as the pass reaches them.
    std::sort(targets.begin(), targets.end(),
              [](const Target& a, const Target& b) { return std::pair(a.entry, a.wanted) < std::pair(b.entry, b.wanted); });
    const auto tooBig = [&] {
        return Error("The song \"" + describe() + "\" unpacks to more than its archive declares.");
    };
    std::uint64_t total = 0;
    for (const Target& target : targets) {
        if (stop.stop_requested())
            return;
        std::filesystem::path where;
        if (spool_->wait(target.file, where, stop) == ArchiveSpool::State::TooBig)
            throw tooBig();
        if (stop.stop_requested())
            return;
        std::error_code error;
        const std::uint64_t size = std::filesystem::file_size(where, error);
        std::ifstream in(where, std::ios::binary);
        if (error || !in)
            throw Error("Cannot read \"" + where.generic_string() + "\".");
        if (size > maxBytes_ - std::min(total, maxBytes_))
            throw tooBig();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            throw Error("Cannot read \"" + where.generic_string() + "\".");
        total += size;
        each(target.wanted, bytes);
    }
}

ArchiveSpool::ArchiveSpool(std::shared_ptr<const ArchiveIndex> index, const std::vector<std::size_t>& wantedFiles,
                           std::uint64_t maxEntryBytes)
    : index_(std::move(index))
    , maxEntryBytes_(maxEntryBytes)
    , folder_(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tarnwell-archive-XXXXXX"))
    , slotOfFile_(index_->files.size(), 0)
{
    if (!folder_->isValid())
        throw Error("A temporary folder for the archive \"" + fileNameText(index_->archive)
                    + "\" cannot be made: " + folder_->errorString().toStdString() + ".");
    std::vector<std::uint64_t> entries;
    for (const std::size_t file : wantedFiles)
        entries.push_back(index_->places.at(file).entry);
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    slots_.resize(entries.size());
    for (std::size_t s = 0; s < entries.size(); ++s)
        slots_[s].entry = entries[s];
    for (const std::size_t file : wantedFiles) {
        const auto at = std::lower_bound(entries.begin(), entries.end(), index_->places[file].entry);
        const std::size_t slot = static_cast<std::size_t>(at - entries.begin());
        slotOfFile_[file] = slot + 1;
        ++slots_[slot].users;
    }
}

ArchiveSpool::~ArchiveSpool() = default;

ArchiveSpool::Slot* ArchiveSpool::slotOf(std::size_t file) const
{
    if (file >= slotOfFile_.size() || slotOfFile_[file] == 0)
        return nullptr;
    return &slots_[slotOfFile_[file] - 1];
}

namespace {

std::filesystem::path spooledPath(const QTemporaryDir& folder, std::uint64_t entry)
{
    return std::filesystem::path(folder.path().toStdU16String()) / std::to_string(entry);
}

} // namespace

void ArchiveSpool::run(std::stop_token stop)
{
    // The first file of the index that each slot's entry holds.
    std::vector<std::size_t> fileOfSlot(slots_.size(), 0);
    for (std::size_t file = 0; file < slotOfFile_.size(); ++file)
        if (slotOfFile_[file] != 0)
            fileOfSlot[slotOfFile_[file] - 1] = file;
    try {
        std::vector<std::uint64_t> entries;
        for (const Slot& slot : slots_)
            entries.push_back(slot.entry);
        EntryWalk walk(*index_, std::move(entries));
        for (std::size_t s = 0; s < slots_.size() && !stop.stop_requested(); ++s) {
            if (walk.next(storedNameOf(*index_, fileOfSlot[s]), stop) == nullptr)
                break;
            const SongFiles::File& file = index_->files[fileOfSlot[s]];
            const ArchiveIndex::Place& place = index_->places[fileOfSlot[s]];
            const std::filesystem::path where = spooledPath(*folder_, slots_[s].entry);
            std::ofstream out(where, std::ios::binary | std::ios::trunc);
            const EntryRead got = readEntry(walk.reader(), place.sizeDeclared ? file.size : maxEntryBytes_,
                                            [&](const std::uint8_t* data, std::size_t n) {
                                                out.write(reinterpret_cast<const char*>(data),
                                                          static_cast<std::streamsize>(n));
                                            }, stop);
            out.close();
            if (got == EntryRead::Stopped)
                break;
            if (!out)
                throw Error("Cannot write \"" + where.generic_string() + "\".");
            std::error_code error;
            const std::lock_guard lock(mutex_);
            Slot& slot = slots_[s];
            slot.done = true;
            slot.state = got == EntryRead::TooBig ? State::TooBig : State::Ready;
            if (slot.state == State::TooBig || slot.users <= 0)
                std::filesystem::remove(where, error);
            reached_.notify_all();
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    const std::lock_guard lock(mutex_);
    ended_ = true;
    reached_.notify_all();
}

ArchiveSpool::State ArchiveSpool::wait(std::size_t file, std::filesystem::path& where, std::stop_token stop) const
{
    Slot* slot = slotOf(file);
    if (slot == nullptr)
        throw Error("The archive \"" + fileNameText(index_->archive) + "\" was not unpacked for this song.");
    std::unique_lock lock(mutex_);
    reached_.wait(lock, stop, [&] { return slot->done || ended_; });
    if (slot->done) {
        where = spooledPath(*folder_, slot->entry);
        return slot->state;
    }
    if (failure_)
        std::rethrow_exception(failure_);
    throw Error("The archive \"" + fileNameText(index_->archive) + "\" was not read to its end.");
}

void ArchiveSpool::release(const std::vector<std::size_t>& files)
{
    const std::lock_guard lock(mutex_);
    for (const std::size_t file : files)
        if (Slot* slot = slotOf(file); slot && --slot->users == 0 && slot->done) {
            std::error_code error;
            std::filesystem::remove(spooledPath(*folder_, slot->entry), error);
        }
}

} // namespace tarnwell
