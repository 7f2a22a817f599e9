// The program's entry: parameter list and log, hand-over to a running instance, the single-instance
// guard, then the main form.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QTimer>

#include "AboutBox.h"
#include "BoxDismissal.h"
#include "FFmpegLoader.h"
#include "Folders.h"
#include "GeneralLog.h"
#include "HandOver.h"
#include "Params.h"
#include "PlendoApplication.h"
#include "PlendoMain.h"
#include "RegStore.h"
#include "SaveFile.h"
#include "SingleInstance.h"
#include "VersionTable.h"

namespace {

bool HandOverRequested()
{
    for (const char *sw : {"-F", "-S", "-A", "-R"})
        if (HasParam(QString::fromLatin1(sw)))
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    InitParamList(argc, argv);
    StartLog();
    WriteLog(QStringLiteral("Plendo Version: ") + QStringLiteral(PLENDO_FILE_VERSION));
    // Saves note what they write, so that a later start removes only what a save cut short left.
    SetSaveJournalFolder(folders::StateFolder() + QStringLiteral("/saving"));

    // Held until this instance's hand-over receiver listens, so that starts at the same moment
    // see each other: a later start waits here and then hands over to us (or ends us).
    std::unique_ptr<QLockFile> startupLock = instance::LockStartup();
    // Only now does SIGTERM close the program in order: the guard ends only processes that handle
    // it, so a start still waiting for the lock is never taken for a running instance. Until here a
    // signal ends the program at once; it has nothing to save yet.
    instance::InstallTerminationSignals();

    if (!HasParam(QStringLiteral("--Restart")) && HandOverRequested() && handover::InstanceListening()) {
        WriteLog(QStringLiteral("Plendo already running"));
        WriteLog(QStringLiteral("Passing parameters: ") + handover::ParameterText(ParamList()));
        handover::Send(ParamList());
        StopLog();
        return 0;
    }

    QStringList notSignalled;
    if (!HasParam(QStringLiteral("--Allow2"))) {
        const instance::GuardResult guard = instance::EndOtherInstances(ProgramFileBytes());
        for (qint64 pid : guard.notSignalled) {
            const QString msg = QStringLiteral("Plendo is already running but not showing its window.\r\nRecommend killing process %1").arg(pid);
            std::fprintf(stderr, "Plendo already running: %s\n", qPrintable(msg));
            notSignalled.append(msg);
        }
    }

    // Qt sees only the program's name: "-platform", "-style" and the like are the program's own
    // parameters, read through its parameter list alone.
    char fallbackName[] = "Plendo";
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgc = 1;
    TPlendoApplication app(qtArgc, qtArgv);
    // Shown from the event loop: the settings code that finds a damaged file may run anywhere.
    SetRegUserNotice([](const QString &message) {
        QMetaObject::invokeMethod(
            qApp, [message] { QMessageBox::warning(nullptr, QStringLiteral("Plendo"), message); },
            Qt::QueuedConnection);
    });

    int rc = 0;
    {
        // Start-up may end early (help, restart, a failed initial download, no base file, an
        // exception): then the form is neither shown nor run, and nothing is saved.
        std::unique_ptr<TfPlendo> form;
        // A request to end while start-up shows a box closes that box (and any later one) as
        // cancelled: start-up then runs to its end and the form closes in order.
        auto startUpBoxes = std::make_unique<boxes::TCancelShownBoxes>([] { return instance::TerminationRequested(); });
        instance::SetTerminationHandler([] { boxes::CloseOpenBoxes(); });
        if (!EarlyTermination && !instance::TerminationRequested())
            form = std::make_unique<TfPlendo>();
        startUpBoxes.reset();
        handover::Receiver receiver;
        if (form && !EarlyTermination) {
            QString error;
            if (!receiver.Listen(&error))
                WriteLog(QStringLiteral("Hand-over receiver not started: ") + error);
            TfPlendo *target = form.get();
            QObject::connect(&receiver, &handover::Receiver::Received, target,
                             [target](const QStringList &lines) {
                                 HandOverMessage message(lines);
                                 QCoreApplication::sendEvent(target, &message);
                             });
            startupLock.reset();
            // Shown only now, so that a waiting start is not held behind a modal box.
            for (const QString &msg : notSignalled)
                QMessageBox::information(nullptr, QStringLiteral("Plendo already running"), msg);
            form->show();
            // FFmpeg's libraries load now, in the background (the first movie waits for them
            // without holding the window): loaded while the window was built they slowed it (the
            // loader's lock, page faults); a movie or thumbnail opened earlier waits for them.
            ffmpeg::StartLoading();
            // Bound from the running loop: a request that came while the form was being made
            // then closes the shown window in order (closed before it is shown, it would be shown
            // and run on).
            QTimer::singleShot(0, target, [target] {
                instance::SetTerminationHandler([target] { target->CloseWithoutPrompt(); });
            });
            rc = app.exec();
        }
        startupLock.reset();
    }
    SetRegUserNotice(nullptr);
    WriteLog(QStringLiteral("Last line"));
    StopLog();
    return rc;
}
