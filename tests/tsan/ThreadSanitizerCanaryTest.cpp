// The ThreadSanitizer suppressions (scripts/tsan.supp) hide nothing of ours:
// a deliberate race between the window thread and a worker of ours, run under
// exactly those suppressions, is still reported and fails the run.
#include "support/CaseName.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace tarnwell {
namespace {

struct CanaryCase {
    std::string name;
    const char* argument;
    // Our functions on both sides of the report.
    const char* windowFrame;
    const char* workerFrame;
};

class WindowAndWorkerRace : public testing::TestWithParam<CanaryCase> {};

TEST_P(WindowAndWorkerRace, ReportedUnderTheProjectSuppressions)
{
    const CanaryCase& c = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The file make test-tsan runs every test with; no other option that
    // could change what is reported.
    environment.insert("TSAN_OPTIONS",
                       "suppressions=" TARNWELL_SOURCE_DIR "/scripts/tsan.supp:print_suppressions=0");
    QProcess canary;
    canary.setProcessEnvironment(environment);
    canary.setProcessChannelMode(QProcess::MergedChannels);
    canary.start(TARNWELL_TSAN_CANARY_PATH, {c.argument});
    ASSERT_TRUE(canary.waitForStarted(10000)) << canary.errorString().toStdString();
    ASSERT_TRUE(canary.waitForFinished(120000)) << "the canary did not end";
    const std::string output = canary.readAll().toStdString();

    EXPECT_EQ(canary.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_NE(canary.exitCode(), 0) << output;
    EXPECT_NE(output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << output;
    EXPECT_NE(output.find(c.windowFrame), std::string::npos) << output;
    EXPECT_NE(output.find(c.workerFrame), std::string::npos) << output;
    EXPECT_NE(output.find("ThreadSanitizer: reported"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    ThreadSanitizerCanary, WindowAndWorkerRace,
    testing::Values(
        CanaryCase{"pool worker writes, window timer reads", "pool-worker-then-window-timer",
                   "CanaryWindowReads", "CanaryWorkerWrites"},
        CanaryCase{"window queued call writes, thread reads", "window-queued-call-then-thread",
                   "CanaryWindowWrites", "CanaryWorkerReads"},
        CanaryCase{"QThread object writes in a posted call, window timer reads",
                   "qthread-posted-call-then-window", "CanaryWindowReads", "CanaryWorkerWrites"}),
    test::CaseName());

} // namespace
} // namespace tarnwell
