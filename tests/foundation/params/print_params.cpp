// Prints the parameter list that the program builds, one entry a line (used by the tests).
#include <cstdio>

#include <QCoreApplication>

#include "Params.h"

int main(int argc, char **argv)
{
    InitParamList(argc, argv);
    for (int i = 0; i <= ParamCount(); ++i)
        std::printf("%d:%s\n", i, ParamStr(i).toUtf8().constData());
    return 0;
}
