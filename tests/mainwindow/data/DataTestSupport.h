#pragma once
// Shared by the data-area tests: environment changes undone at the end, a temporary home with
// its own XDG folders, and the diagnostic log read back.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "GeneralLog.h"
#include "Params.h"
#include "TestSupport.h"

namespace datatest {

using testsupport::EnvScope;

// The smallest catalogue the main form loads: one movie, no groups.
inline const QByteArray kFormCatalogue =
    QByteArrayLiteral("<PLENDO><MOVIES><MOVIE Name=\"m1\" MOVIE=\"m1.mp4\"/></MOVIES><MOVIEGROUPS/></PLENDO>");

// A home, data, config and cache folder under one temporary folder; the program's own overrides
// and the Windows variables unset, so that every folder comes from the table of the foundation.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        env.Set("HOME", root + QStringLiteral("/home"));
        env.Set("XDG_DATA_HOME", root + QStringLiteral("/data"));
        env.Set("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
        env.Set("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
        for (const char *name : {"PLENDO_PUBLIC_DIR", "PLENDO_COMMON_DATA", "APPDATA", "LOCALAPPDATA", "PUBLIC",
                                 "PROGRAMDATA", "ALLUSERSPROFILE", "USERPROFILE", "HOMEPATH", "TEMP", "TMP"})
            env.Unset(name);
        StartAs(QStringLiteral("Plendo"));
    }
    void TearDown() override { StopLog(); }

    // Makes root/bin/<name> the program path (parameter 0) with the given arguments.
    void StartAs(const QString &name, const QStringList &args = {})
    {
        program = root + QStringLiteral("/bin/") + name;
        InitParamListFrom(QStringList{name} + args, program, root + QStringLiteral("/desktop"));
    }
    // Starts the diagnostic log (in the public folder) for the current program.
    void StartLogging()
    {
        StartAs(QFileInfo(program).fileName(), {QStringLiteral("--Logging")});
        StartLog();
        ASSERT_TRUE(LoggingOn());
    }
    QString LogText() const { return QString::fromUtf8(testsupport::readFile(LogFileName())); }

    QTemporaryDir tmp;
    QString root;
    QString program;
    EnvScope env;
};

} // namespace datatest
