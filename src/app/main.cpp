// Program start: the application object, then the main window until it closes.
#include "app/TarnwellApplication.h"
#include "app/TfrmMain.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Milliseconds since this process started, from the kernel's record of its
// start (in clock ticks since boot); -1 when that cannot be read.
double millisecondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 22 of the line is the start time; fields 3 to 21 come first.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long startTicks = 0;
    if (!(fields >> startTicks))
        return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - static_cast<double>(startTicks) * 1000.0 / ticksPerSecond;
}

// Processor time (user and system, all threads) this process has used so far.
double processorMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    TarnwellApplication app(argc, argv);
    TfrmMain window;
    window.show();

    // For the start-up benchmark: leave once the first show has been painted.
    if (const char* exitAfterShow = std::getenv("TARNWELL_EXIT_AFTER_SHOW"); exitAfterShow && *exitAfterShow == '1') {
        QTimer::singleShot(0, &app, [&app] {
            std::printf("shown after %.1f ms, processor time %.1f ms\n", millisecondsSinceProcessStart(),
                        processorMilliseconds());
            std::fflush(stdout);
            app.quit();
        });
    }
    return app.exec();
}
