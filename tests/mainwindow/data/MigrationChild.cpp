// Starts the folder migration for the program path given and stops for good after the first file
// was copied, so that the test can kill it there. Prints "COPIED <name>" at that point.
#include <cstdio>

#include <unistd.h>

#include <QCoreApplication>

#include "DataFolders.h"
#include "Params.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    InitParamListFrom({}, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    TDataFolders folders;
    folders.OnMigratedFile = [](const QString &name) {
        std::printf("COPIED %s\n", qPrintable(name));
        std::fflush(stdout);
        for (;;)
            ::pause();
        return true;
    };
    folders.SetDefaults();
    return 1;
}
