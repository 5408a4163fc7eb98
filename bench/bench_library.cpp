// A library run against one `song` run after another: a generated library of
// 40 song folders (three 7-key charts each, 100 to 500 Ogg Vorbis samples),
// converted by `tarnwell-cli library --jobs J` and by `tarnwell-cli song`
// once per folder, both into empty output folders, the page cache warm for
// both. Prints songs per second of each, the ratio (goal: at most 0.6 with
// two cores) and the library run's peak memory (goal: at most 300 MB).
// Arguments (optional): the number of songs (default 40) and J (default 2).
#include "support/TestFiles.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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
};

// Runs the program with `args`, its output thrown away.
Child runProgram(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Child child;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    child.peakKilobytes = usage.ru_maxrss;
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

std::string chart(int difficulty, int samples, std::mt19937& random)
{
    std::string text = "#PLAYER 1\n#TITLE Song [" + std::to_string(difficulty) + "]\n#ARTIST Bench\n#BPM 150\n"
                       "#DIFFICULTY " + std::to_string(difficulty) + "\n#PLAYLEVEL " + std::to_string(3 * difficulty) + "\n";
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto code = [&](int n) { return std::string{digits[n / 36], digits[n % 36]}; };
    for (int i = 1; i <= samples; ++i)
        text += "#WAV" + code(i) + " s" + std::to_string(i) + ".ogg\n";
    // Every sample plays once, on the lanes and in the background.
    const int lanes[] = {11, 12, 13, 14, 15, 18, 19, 1};
    int next = 1;
    for (int measure = 1; next <= samples; ++measure)
        for (const int lane : lanes) {
            std::string cells;
            for (int k = 0; k < 8 && next <= samples; ++k)
                cells += (random() % 3 == 0 ? "00" : code(next++));
            char head[16];
            std::snprintf(head, sizeof head, "#%03d%02d:", measure, lane);
            text += head + cells + "\n";
            if (next > samples)
                break;
        }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int songs = argc > 1 ? std::atoi(argv[1]) : 40;
    const int jobs = argc > 2 ? std::atoi(argv[2]) : 2;
    const std::string cli = TARNWELL_CLI_PATH;
    TempDir dir;
    std::mt19937 random(7);

    // A few dozen distinct samples, written under every song's names.
    std::vector<std::vector<std::uint8_t>> sounds;
    for (int i = 0; i < 24; ++i) {
        makeOggVorbis(dir / "s.ogg", 1 + i % 2, 8000 + 1500 * i, 44100, 0.3f);
        sounds.push_back(readFile(dir / "s.ogg"));
    }
    std::uint64_t bytes = 0;
    int sampleCount = 0;
    for (int s = 0; s < songs; ++s) {
        const fs::path folder = dir / "library" / ("song" + std::to_string(s));
        fs::create_directories(folder);
        const int samples = 100 + static_cast<int>(random() % 401);
        sampleCount += samples;
        for (int d = 1; d <= 3; ++d)
            writeText(folder / ("chart" + std::to_string(d) + ".bme"), chart(d, samples, random));
        for (int i = 1; i <= samples; ++i) {
            const auto& sound = sounds[static_cast<std::size_t>(random() % sounds.size())];
            writeFile(folder / ("s" + std::to_string(i) + ".ogg"), sound);
            bytes += sound.size();
        }
    }
    std::printf("library: %d songs, %d samples, %.1f MB\n", songs, sampleCount, double(bytes) / 1e6);
    sync();

    // Warm the page cache and the program once.
    runProgram({cli, "library", (dir / "library").string(), "--output", (dir / "warm").string()});
    fs::remove_all(dir / "warm");
    sync();

    fs::create_directories(dir / "one-by-one");
    const auto start = Clock::now();
    for (int s = 0; s < songs; ++s) {
        const Child child = runProgram({cli, "song", (dir / "library" / ("song" + std::to_string(s))).string(),
                                        "--output", (dir / "one-by-one").string()});
        if (child.status != 0)
            std::printf("song %d: exit %d\n", s, child.status);
    }
    const double sequential = std::chrono::duration<double>(Clock::now() - start).count();
    sync();

    const Child library = runProgram({cli, "library", (dir / "library").string(), "--output",
                                      (dir / "together").string(), "--jobs", std::to_string(jobs)});
    if (library.status != 0)
        std::printf("library: exit %d\n", library.status);
    const double ratio = library.seconds / sequential;
    std::printf("one song run after another: %.2f s (%.2f songs/s)\n", sequential, songs / sequential);
    std::printf("library --jobs %d:            %.2f s (%.2f songs/s)\n", jobs, library.seconds,
                songs / library.seconds);
    std::printf("ratio: %.2f (goal at most 0.6 with two cores; %u usable)\n", ratio,
                static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
    std::printf("library peak memory: %.1f MB (goal at most 300 MB)\n", double(library.peakKilobytes) / 1024);

    // The same songs as one .tar archive each, read without unpacking.
    fs::create_directories(dir / "archives");
    for (int s = 0; s < songs; ++s) {
        const std::string name = "song" + std::to_string(s);
        const std::string command = "tar -cf '" + (dir / "archives" / (name + ".tar")).string() + "' -C '"
                                    + (dir / "library").string() + "' " + name;
        if (std::system(command.c_str()) != 0) {
            std::printf("tar failed; no archive figures\n");
            return 0;
        }
    }
    sync();
    const Child archives = runProgram({cli, "library", (dir / "archives").string(), "--output",
                                       (dir / "from-archives").string(), "--jobs", std::to_string(jobs)});
    if (archives.status != 0)
        std::printf("library of archives: exit %d\n", archives.status);
    std::printf("library of .tar archives --jobs %d: %.2f s (%.2f songs/s, ratio %.2f), peak memory %.1f MB\n", jobs,
                archives.seconds, songs / archives.seconds, archives.seconds / sequential,
                double(archives.peakKilobytes) / 1024);
    return 0;
}
