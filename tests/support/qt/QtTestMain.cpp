// Test main for the window and player tests: one QApplication for the whole run.
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Each test starts without remembered settings.
class ForgetSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { QSettings().clear(); }
};

} // namespace

int main(int argc, char** argv)
{
    // gtest_discover_tests runs this binary without the test environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName("Tarnwell");
        // The window remembers its size and output folder: the tests keep
        // theirs in a folder of their own, emptied before each test, and
        // never read or write the user's.
        QApplication::setOrganizationName("TarnwellTests");
        QTemporaryDir settingsFolder;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetSettings);
        result = RUN_ALL_TESTS();
    }
    // Qt's PulseAudio back end keeps libpulse's mainloop thread running into
    // the destruction of static objects, where it can still deliver a
    // callback to a destroyed object and crash a run whose tests all passed.
    // The leak check runs now, and the process ends without those destructors.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    // _exit, not std::_Exit: ThreadSanitizer sets a failing exit code for a
    // run that reported a race when the program exits or calls _exit, which
    // it intercepts; std::_Exit passes it by and a run full of races passed.
    _exit(result);
}
