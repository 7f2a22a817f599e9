// The test program's main(): the program's own application object, whose notify catches what a
// command throws.
#include <gtest/gtest.h>

#include "PlendoApplication.h"

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TPlendoApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
