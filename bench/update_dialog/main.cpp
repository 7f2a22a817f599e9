// bench_update_dialog COUNT open|closed: COUNT update lists in a fresh updates folder, read by the
// update engine's local check, with the update dialog open (each list arriving is shown in its
// grid) or without it. Prints the wall seconds from the check's start to the end of the check
// (open: to the last list shown in the grid) and the GUI thread's CPU milliseconds meanwhile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include "BenchClock.h"
#include "Threads.h"
#include "Update.h"
#include "UpdateDialog.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    // The machine's settings: a folder of the run's own.
    qputenv("XDG_CONFIG_DIRS", tmp.filePath("xdg").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toLocal8Bit());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const bool open = argc > 2 && std::strcmp(argv[2], "open") == 0;

    const QString folder = tmp.filePath("updates");
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QString date = QDate(2000, 1, 1).addDays(i).toString(QStringLiteral("yyyyMMdd"));
        QFile f(folder + QStringLiteral("/Plendo5%1.upd").arg(date));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("<UPDATE PRODUCT=\"Plendo\" VERSION=\"5\" DATE=\"%1\"><DESCRIPTION>Content of %1, list %2</DESCRIPTION>"
                               "<FILE DESTINATION=\"%3\" FILESIZE=\"4\"/><STATUS TOINSTALL=\"Y\"/></UPDATE>")
                    .arg(date)
                    .arg(i)
                    .arg(tmp.filePath("nowhere/a.bin"))
                    .toUtf8());
    }

    auto engine = std::make_unique<TUpdate>();
    engine->fDownloadFolder = folder;
    engine->fVersionLocal = QStringLiteral("5.0.0.0");
    engine->fVersionQuery = QStringLiteral("5.0.0");
    std::unique_ptr<TfUpdate> dialog;
    if (open) {
        dialog = std::make_unique<TfUpdate>();
        dialog->uc = engine.get();
        dialog->show();
        dialog->FormShow();
        QApplication::processEvents();
    }

    const double cpu0 = ThreadMs();
    const auto start = std::chrono::steady_clock::now();
    engine->CheckUpdates(false, false);
    if (open) {
        // The event loop runs, as under the program's modal dialog, until the list and its
        // heading are all in the grid and the check is done (looked at every 20 ms).
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (engine->getTask() != ttCheckLocalUpdates && engine->WaitIdle(0) && dialog->sgUpdates->rowCount() == count + 1)
                loop.quit();
        });
        poll.start(20);
        loop.exec();
    } else {
        engine->WaitIdle(-1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadMs() - cpu0;
    const int listed = [&] {
        auto lock = engine->LockList();
        return int(engine->fAvailableUpdates().size());
    }();
    std::printf("lists %d listed %d %s seconds %.3f gui-cpu-ms %.1f\n", count, listed, open ? "open" : "closed", seconds, cpu);
    if (dialog)
        dialog->Detach();
    return listed == count ? 0 : 1;
}
