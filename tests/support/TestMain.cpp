// Shared main() of every test program: one application object for the whole run.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    // ctest lists the tests without the test's environment, so the platform is chosen here.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
