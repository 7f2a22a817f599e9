#pragma once
// A window manager (openbox) on the test's X server for the life of the object, or none: the
// program's tests that depend on activation, focus or window placement run with and without one.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "ProgramRun.h"

class WindowManager {
public:
    explicit WindowManager(bool wanted = false)
    {
        if (wanted)
            Start();
    }
    // Starts openbox; true once it runs (announced on the root window).
    bool Start()
    {
        if (!Available())
            return false;
        fProcess.setProgram(QStringLiteral("openbox"));
        fProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        fProcess.start();
        fRunning = fProcess.waitForStarted(10000) && WaitUntil([] {
            return ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--limit"), QStringLiteral("1"),
                                        QStringLiteral("--class"), QStringLiteral("openbox")})
                       .size() > 0 ||
                   Root(QStringLiteral("_NET_SUPPORTING_WM_CHECK")).contains(QStringLiteral("window id"));
        }, 30000);
        return fRunning;
    }
    ~WindowManager()
    {
        if (fProcess.state() != QProcess::NotRunning) {
            fProcess.terminate();
            if (!fProcess.waitForFinished(10000)) {
                fProcess.kill();
                fProcess.waitForFinished(10000);
            }
        }
    }
    bool Running() const { return fRunning; }

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(); }

    // A property of the root window as xprop prints it.
    static QString Root(const QString &property)
    {
        QProcess x;
        x.start(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
        x.waitForFinished(10000);
        return QString::fromUtf8(x.readAllStandardOutput());
    }

    // The window takes the keyboard as a user gives it: activated through the window manager
    // when one runs, else focused directly.
    static void Focus(const QString &window, bool manager)
    {
        ProgramRun::Xdotool({manager ? QStringLiteral("windowactivate") : QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    }

private:
    QProcess fProcess;
    bool fRunning = false;
};
