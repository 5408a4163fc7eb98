// Start-up of the window: from process start to the first shown window with
// its 999 sample rows. Starts the built program several times offscreen; the
// program leaves right after its first show and prints the time since its
// start and the processor time it used. Prints every run, the medians and the
// machine's load. The goal, under 0.5 s, is judged on the processor time: on
// a machine that others keep busy, the elapsed time mostly measures them.
#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using tarnwell::bench::median;

namespace {

constexpr int Runs = 7;
constexpr double GoalMs = 500.0;

struct Run {
    double wallToLineMs = -1; // measured here: spawn to the program's line
    double reportedMs = -1;   // the program's own figure since its start
    double processorMs = -1;  // processor time the program used until then
};

bool startOnce(const std::string& program, Run& run)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    std::string out;
    char buffer[256];
    while (out.find('\n') == std::string::npos) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    const auto lineAt = std::chrono::steady_clock::now();
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.wallToLineMs = std::chrono::duration<double, std::milli>(lineAt - start).count();
    return std::sscanf(out.c_str(), "shown after %lf ms, processor time %lf ms", &run.reportedMs, &run.processorMs) == 2 && WIFEXITED(status)
           && WEXITSTATUS(status) == 0;
}

} // namespace

int main()
{
    const std::string program = TARNWELL_BINARY_DIR "/src/tarnwell";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TARNWELL_EXIT_AFTER_SHOW", "1", 1);

    std::vector<double> wall, processor;
    for (int i = 0; i < Runs; ++i) {
        Run run;
        if (!startOnce(program, run)) {
            std::printf("run %d: %s did not start and show its window\n", i + 1, program.c_str());
            return 1;
        }
        std::printf("run %d: shown %.1f ms after start (program's figure %.1f ms), processor time %.1f ms\n", i + 1,
                    run.wallToLineMs, run.reportedMs, run.processorMs);
        wall.push_back(run.wallToLineMs);
        processor.push_back(run.processorMs);
    }
    double load[1] = {-1};
    getloadavg(load, 1);
    const double result = median(processor);
    std::printf("window start-up, median of %d: elapsed %.1f ms, processor time %.1f ms (load average %.2f on %ld "
                "processors); goal under %.0f ms of processor time: %s\n",
                Runs, median(wall), result, load[0], sysconf(_SC_NPROCESSORS_ONLN), GoalMs,
                result < GoalMs ? "met" : "MISSED");
    return result < GoalMs ? 0 : 1;
}
