#pragma once
// Starts tarnwell-cli as a child process, as scripts and users run it, with
// its standard output and error going to files.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "support/TestFiles.h"

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

namespace tarnwell::test {

// The child's pid (or -1). `inChild` runs in the child after its output is
// redirected and before the program starts (a folder change, a limit, the
// environment); the child ends with 126 when the redirection fails.
inline pid_t StartCli(const std::vector<std::string>& args, const std::filesystem::path& stdoutPath,
                      const std::filesystem::path& stderrPath, const std::function<bool()>& inChild = {})
{
    std::vector<std::string> all{TARNWELL_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0)
            _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (inChild && !inChild())
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

struct CliRun {
    int exitCode = -1;
    std::string out, err;

    std::vector<std::string> outLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

// Runs tarnwell-cli in `folder`; `fileLimit` caps the size of the files it
// writes, as a full disk would; `inChild` runs in the child after the change
// of folder (the environment, the user).
inline CliRun runCli(const std::vector<std::string>& args, const std::filesystem::path& folder,
                     rlim_t fileLimit = RLIM_INFINITY, const std::function<bool()>& inChild = {})
{
    const std::filesystem::path outPath = folder / ".cli-stdout";
    const std::filesystem::path errPath = folder / ".cli-stderr";
    std::optional<FileSizeLimit> limit; // in the child: the program runs under it
    const pid_t pid = StartCli(args, outPath, errPath, [&] {
        if (chdir(folder.c_str()) != 0)
            return false;
        if (fileLimit != RLIM_INFINITY)
            limit.emplace(fileLimit);
        return !inChild || inChild();
    });
    CliRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = readText(outPath);
    run.err = readText(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
}


struct Child {
    bool stopped = false;   // stopped at the point asked for
    bool killed = false;    // then ended by SIGKILL
    int exitCode = -1;      // when it ran to its end instead
    std::vector<std::string> namesWhileStopped;
};

// Runs tarnwell-cli with `environment` added; when it stops itself, lists
// `folder` and kills it.
inline Child runAndKill(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                 const std::filesystem::path& logFolder, const std::filesystem::path& folder)
{
    const pid_t pid = StartCli(args, logFolder / "stdout", logFolder / "stderr", [&] {
        for (const auto& variable : environment)
            putenv(const_cast<char*>(variable.c_str()));
        return true;
    });
    Child child;
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, WUNTRACED) != pid)
        return child;
    if (WIFSTOPPED(status)) {
        child.stopped = true;
        child.namesWhileStopped = fileNames(folder);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        child.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    } else if (WIFEXITED(status)) {
        child.exitCode = WEXITSTATUS(status);
    }
    return child;
}

} // namespace tarnwell::test
