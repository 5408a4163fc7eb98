// Test main for the window and player tests: one QApplication for the whole run.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    // gtest_discover_tests runs this binary without the test environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnwell");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
