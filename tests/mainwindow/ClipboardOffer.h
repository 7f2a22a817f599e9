#pragma once
// The X clipboard as another program holds it, for a paste into the real program with Ctrl+V: a
// child process (the test program itself, running the disabled test DISABLED_ClipboardOwner.Serve
// on xcb) takes the clipboard of the display with the text and HTML offered and serves it until
// the offer ends. Include in one source of a test program only (it defines that test).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"

// The child runs on the display (the test program's own main picks the platform from this).
inline const bool kClipboardChildOnXcb = [] {
    if (qEnvironmentVariableIsSet("PLENDO_CLIPBOARD_OFFER"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

class ClipboardOffer {
public:
    ClipboardOffer(const QString &text, const QString &html = QString())
    {
        testsupport::writeFile(fDir.filePath(QStringLiteral("text")), text.toUtf8());
        if (!html.isEmpty())
            testsupport::writeFile(fDir.filePath(QStringLiteral("html")), html.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLENDO_CLIPBOARD_OFFER"), fDir.path());
        fChild.setProcessEnvironment(env);
        fChild.setProcessChannelMode(QProcess::ForwardedChannels);
        fChild.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=DISABLED_ClipboardOwner.Serve")});
    }
    ~ClipboardOffer()
    {
        testsupport::writeFile(fDir.filePath(QStringLiteral("end")), "");
        if (!fChild.waitForFinished(60000))
            fChild.kill();
        fChild.waitForFinished(10000);
    }
    // Waits until the child holds the clipboard.
    bool Ready()
    {
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(fDir.filePath(QStringLiteral("ready")))) {
            if (clock.elapsed() > 60000 || fChild.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

private:
    QTemporaryDir fDir;
    QProcess fChild;
};

// Not a test: the clipboard's owner in the child (see above).
TEST(DISABLED_ClipboardOwner, Serve)
{
    const QString dir = qEnvironmentVariable("PLENDO_CLIPBOARD_OFFER");
    if (dir.isEmpty())
        GTEST_SKIP() << "run by ClipboardOffer only";
    auto *data = new QMimeData;
    data->setText(QString::fromUtf8(testsupport::readFile(dir + QStringLiteral("/text"))));
    if (QFile::exists(dir + QStringLiteral("/html")))
        data->setHtml(QString::fromUtf8(testsupport::readFile(dir + QStringLiteral("/html"))));
    QGuiApplication::clipboard()->setMimeData(data);
    QElapsedTimer clock;
    clock.start();
    while (!QGuiApplication::clipboard()->ownsClipboard() && clock.elapsed() < 30000)
        QTest::qWait(10);
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    testsupport::writeFile(dir + QStringLiteral("/ready"), "");
    // Served while the offer lasts (the program asks when it pastes).
    while (!QFile::exists(dir + QStringLiteral("/end")) && clock.elapsed() < 600000)
        QTest::qWait(20);
}
