// The ThreadSanitizer suppressions (scripts/tsan.supp) hide nothing of ours,
// and a race fails the test program it happens in: a deliberate race between
// the window thread and a worker of ours, in a program that starts and ends as
// the window and player tests do and run with the options make test-tsan runs
// them with, is reported and turns the program's passing exit code into a
// failing one.
#include "support/CaseName.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace tarnwell {
namespace {

// What the canary program is run with: scripts/run-tests sets TSAN_OPTIONS
// for every test, this one included; run alone, the same default it uses.
QProcessEnvironment CanaryEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (environment.value("TSAN_OPTIONS").isEmpty())
        environment.insert("TSAN_OPTIONS", "suppressions=" TARNWELL_SOURCE_DIR "/scripts/tsan.supp");
    return environment;
}

struct CanaryRun {
    int exitCode = 0;
    std::string output;
};

CanaryRun RunCanary(const char* test)
{
    QProcess canary;
    canary.setProcessEnvironment(CanaryEnvironment());
    canary.setProcessChannelMode(QProcess::MergedChannels);
    canary.start(TARNWELL_TSAN_CANARY_PATH, {QStringLiteral("--gtest_filter=CanaryRace.") + test});
    EXPECT_TRUE(canary.waitForStarted(10000)) << canary.errorString().toStdString();
    EXPECT_TRUE(canary.waitForFinished(120000)) << "the canary did not end";
    CanaryRun run{canary.exitCode(), canary.readAll().toStdString()};
    EXPECT_EQ(canary.exitStatus(), QProcess::NormalExit) << run.output;
    return run;
}

struct CanaryCase {
    std::string name;
    const char* test;
    // Our functions on both sides of the report.
    const char* windowFrame;
    const char* workerFrame;
};

class WindowAndWorkerRace : public testing::TestWithParam<CanaryCase> {};

TEST_P(WindowAndWorkerRace, ReportedUnderTheProjectSuppressionsAndFailsTheRun)
{
    const CanaryCase& c = GetParam();
    const CanaryRun run = RunCanary(c.test);
    // The test itself passed: the failing exit code is ThreadSanitizer's.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.windowFrame), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.workerFrame), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("ThreadSanitizer: reported"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    ThreadSanitizerCanary, WindowAndWorkerRace,
    testing::Values(
        CanaryCase{"pool worker writes, window timer reads", "PoolWorkerWritesWindowTimerReads",
                   "CanaryWindowReads", "CanaryWorkerWrites"},
        CanaryCase{"window queued call writes, thread reads", "WindowQueuedCallWritesThreadReads",
                   "CanaryWindowWrites", "CanaryWorkerReads"},
        CanaryCase{"QThread object writes in a posted call, window timer reads",
                   "QThreadObjectWritesWindowTimerReads", "CanaryWindowReads", "CanaryWorkerWrites"},
        CanaryCase{"window writes after queueing a Qt pool task, the task reads",
                   "WindowWritesAfterQueueingQtPoolTaskReads", "CanaryWindowWrites", "CanaryWorkerReads"},
        CanaryCase{"thread writes after posting a call, the window's call reads",
                   "ThreadWritesAfterPostingWindowCallReads", "CanaryWindowReads", "CanaryWorkerWrites"}),
    test::CaseName());

// The same pool job and window timer with the value handed over under a lock:
// no report and a passing run, so the failures above come from the races.
TEST(ThreadSanitizerCanary, HandedOverUnderALockPasses)
{
    const CanaryRun run = RunCanary("PoolWorkerWritesWindowTimerReadsUnderALock");
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("ThreadSanitizer"), std::string::npos) << run.output;
}

} // namespace
} // namespace tarnwell
