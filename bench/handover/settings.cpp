// Answers a new user's first-start questions in the settings under $XDG_CONFIG_HOME, as the user
// would: usage data is not sent and the what's-new notes count as read (no modal box or viewer
// window comes up to take the activation the bench measures).
#include <QCoreApplication>
#include <QString>

#include <cstdio>

#include "RegConfig.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
        std::fprintf(stderr, "bench_handover_settings: XDG_CONFIG_HOME is not set\n");
        return 2;
    }
    QObject owner;
    TRegConfig rc(&owner);
    rc.SetDefaultKeyBase();
    rc.SetString(QStringLiteral("SendUsage"), QStringLiteral("False"));
    rc.SetString(QStringLiteral("LastWhatsNew"), QStringLiteral("2999-12-31 23:59"));
    if (rc.GetString(QStringLiteral("SendUsage")) != QStringLiteral("False")) {
        std::fprintf(stderr, "bench_handover_settings: the settings could not be written (%s)\n", qPrintable(rc.UserHiveFile()));
        return 1;
    }
    std::printf("%s\n", qPrintable(rc.UserHiveFile()));
    return 0;
}
