// A library run over one zip of many songs against the same songs as
// folders: a generated library of N songs (three charts and five Ogg Vorbis
// samples each), converted by `tarnwell-cli library --jobs 2` from the
// folders and from the zip, each into an empty output folder. Prints the
// time of each and their ratio (goal: the zip at most 1.5 times the
// folders), the time per song of the first and of the last 100 songs done
// (goal: the last within 1.5 times the first), songs stored after 100,000
// other entries of a zip against the same songs at the zip's front (goal:
// the same cost; the median of three runs each), and the peak memory of
// each run.
// Arguments (optional): N (default 1000), the filler entries (default
// 100000), the jobs (default 2) and the songs before or after the filler
// entries (default 50). TARNWELL_CLI names another build of the program.
#include "support/TestFiles.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tarnwell::test;

namespace {

struct Child {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
    std::vector<double> songsDoneAt; // seconds from the start, one per progress line of a finished song
};

// Runs the program with `args`; its stdout is thrown away, and the lines it
// writes to stderr (one per finished song when stderr is no terminal) are
// timed as they come.
Child runProgram(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        std::freopen("/dev/null", "w", stdout);
        dup2(channel[1], 2);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(channel[1]);
    Child child;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
        const double at = std::chrono::duration<double>(Clock::now() - start).count();
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n')
                child.songsDoneAt.push_back(at);
    }
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    child.peakKilobytes = usage.ru_maxrss;
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

struct File {
    std::string name;
    const std::vector<std::uint8_t>* bytes;
};

void writeZip(const fs::path& path, const std::vector<File>& files)
{
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, path.c_str());
    for (const File& file : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(file.bytes->size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, file.bytes->data(), file.bytes->size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

std::vector<std::uint8_t> chart(int song, int difficulty)
{
    std::string text = "#PLAYER 1\n#TITLE Song " + std::to_string(song) + "\n#ARTIST Bench\n#BPM 150\n#DIFFICULTY "
                       + std::to_string(difficulty) + "\n#PLAYLEVEL " + std::to_string(3 * difficulty) + "\n";
    for (int i = 1; i <= 5; ++i)
        text += "#WAV0" + std::to_string(i) + " s" + std::to_string(i) + ".ogg\n";
    text += "#00111:0102030405\n#00212:0504030201\n#00301:01020304050000000000\n";
    return {text.begin(), text.end()};
}

// The mean time per song of the first and of the last `count` songs done.
std::pair<double, double> perSong(const std::vector<double>& doneAt, std::size_t count)
{
    count = std::min(count, doneAt.size() / 2);
    if (count == 0)
        return {0, 0};
    const double first = doneAt[count - 1] / double(count);
    const double last = (doneAt.back() - doneAt[doneAt.size() - 1 - count]) / double(count);
    return {first, last};
}

} // namespace

int main(int argc, char** argv)
{
    const int songs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int fillers = argc > 2 ? std::atoi(argv[2]) : 100'000;
    const std::string jobs = argc > 3 ? argv[3] : "2";
    const int songsAtEnds = argc > 4 ? std::atoi(argv[4]) : 50;
    // TARNWELL_CLI names another build of the program to measure.
    const std::string cli = std::getenv("TARNWELL_CLI") ? std::getenv("TARNWELL_CLI") : TARNWELL_CLI_PATH;
    TempDir dir;

    std::vector<std::vector<std::uint8_t>> sounds;
    for (int i = 0; i < 10; ++i) {
        makeOggVorbis(dir / "s.ogg", 1, 2000 + 700 * i, 44100, 0.3f);
        sounds.push_back(readFile(dir / "s.ogg"));
    }
    std::vector<std::vector<std::uint8_t>> charts; // 3 per song
    for (int s = 0; s < songs; ++s)
        for (int d = 1; d <= 3; ++d)
            charts.push_back(chart(s, d));
    const auto songFiles = [&](int s, const std::string& folder) {
        std::vector<File> files;
        for (int d = 1; d <= 3; ++d)
            files.push_back({folder + "/chart" + std::to_string(d) + ".bme", &charts[std::size_t(3 * s + d - 1)]});
        for (int i = 1; i <= 5; ++i)
            files.push_back({folder + "/s" + std::to_string(i) + ".ogg", &sounds[std::size_t((s + i) % 10)]});
        return files;
    };
    std::vector<File> zipped;
    for (int s = 0; s < songs; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "song%05d", s);
        for (const File& file : songFiles(s, name)) {
            zipped.push_back(file);
            fs::create_directories((dir / "folders" / file.name).parent_path());
            writeFile(dir / "folders" / file.name, *file.bytes);
        }
    }
    writeZip(dir / "pack.zip", zipped);

    const std::vector<std::uint8_t> filler{'x'};
    std::vector<File> endSongs;
    for (int s = 0; s < songsAtEnds; ++s) {
        const std::vector<File> files = songFiles(s % songs, "Song" + std::to_string(s));
        endSongs.insert(endSongs.end(), files.begin(), files.end());
    }
    std::vector<File> front = endSongs, back;
    for (int i = 0; i < fillers; ++i) {
        const File file{"filler/" + std::to_string(i) + ".txt", &filler};
        front.push_back(file);
        back.push_back(file);
    }
    back.insert(back.end(), endSongs.begin(), endSongs.end());
    writeZip(dir / "front.zip", front);
    writeZip(dir / "back.zip", back);
    std::printf("library: %d songs (3 charts, 5 Ogg samples each), zip %.1f MB; load %s\n", songs,
                double(fs::file_size(dir / "pack.zip")) / 1e6, [] {
                    static char load[32] = "?";
                    if (std::FILE* in = std::fopen("/proc/loadavg", "r")) {
                        if (std::fscanf(in, "%31s", load) != 1)
                            load[0] = '?', load[1] = 0;
                        std::fclose(in);
                    }
                    return load;
                }());
    sync();

    // Warm the page cache and the program once.
    runProgram({cli, "library", (dir / "front.zip").string(), "--output", (dir / "warm").string()});

    const auto library = [&](const fs::path& source, const std::string& output) {
        const Child child = runProgram({cli, "library", source.string(), "--output", (dir / output).string(),
                                        "--jobs", jobs});
        if (child.status != 0)
            std::printf("%s: exit %d\n", source.filename().c_str(), child.status);
        return child;
    };
    const Child folders = library(dir / "folders", "out-folders");
    const Child zip = library(dir / "pack.zip", "out-zip");
    const auto [foldersFirst, foldersLast] = perSong(folders.songsDoneAt, 100);
    const auto [zipFirst, zipLast] = perSong(zip.songsDoneAt, 100);
    std::printf("folders: %.2f s, %zu songs done, peak %.1f MB; per song: first 100 %.1f ms, last 100 %.1f ms\n",
                folders.seconds, folders.songsDoneAt.size(), folders.peakKilobytes / 1024.0, 1000 * foldersFirst,
                1000 * foldersLast);
    std::printf("zip:     %.2f s, %zu songs done, peak %.1f MB; per song: first 100 %.1f ms, last 100 %.1f ms\n",
                zip.seconds, zip.songsDoneAt.size(), zip.peakKilobytes / 1024.0, 1000 * zipFirst, 1000 * zipLast);
    std::printf("zip / folders: %.2f (goal: at most 1.5); last / first 100 of the zip: %.2f (goal: at most 1.5)\n",
                zip.seconds / folders.seconds, zipFirst > 0 ? zipLast / zipFirst : 0.0);

    // Three runs of each, taken in turns; the median of each counts (the
    // machine is shared).
    std::vector<Child> fronts, backs;
    for (int round = 0; round < 3; ++round) {
        fronts.push_back(library(dir / "front.zip", "out-front" + std::to_string(round)));
        backs.push_back(library(dir / "back.zip", "out-back" + std::to_string(round)));
    }
    const auto median = [](std::vector<Child> runs) {
        std::sort(runs.begin(), runs.end(), [](const Child& a, const Child& b) { return a.seconds < b.seconds; });
        return runs[runs.size() / 2];
    };
    const Child atFront = median(fronts);
    const Child atBack = median(backs);
    std::printf("%d songs and %d other entries (median of 3): songs at the front %.2f s (peak %.1f MB), after them %.2f s "
                "(peak %.1f MB); ratio %.2f (goal: about 1)\n",
                songsAtEnds, fillers, atFront.seconds, atFront.peakKilobytes / 1024.0, atBack.seconds,
                atBack.peakKilobytes / 1024.0, atBack.seconds / atFront.seconds);
    return folders.status == 0 && zip.status == 0 && atFront.status == 0 && atBack.status == 0 ? 0 : 1;
}
