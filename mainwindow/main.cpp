// The program's entry: parameter list and log, hand-over to a running instance, the single-instance
// guard, then the main form.
#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QTimer>

#include "AboutBox.h"
#include "BoxDismissal.h"
#include "CloseRequest.h"
#include "FFmpegLoader.h"
#include "Folders.h"
#include "FocusReturn.h"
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

    const bool handOver = !HasParam(QStringLiteral("--Restart")) && HandOverRequested();
    const bool guard = !HasParam(QStringLiteral("--Allow2"));
    // Held until this instance's hand-over receiver listens, so that starts at the same moment
    // see each other: a later start waits here and then hands over to us (or ends us). A plain
    // start takes the place of the one it waits for: it asks that one to close meanwhile, as it
    // would once it held the lock, so that a start held by a box nobody answers ends in order
    // now rather than when the wait gives up.
    const QByteArray program = ProgramFileBytes();
    std::unique_ptr<QLockFile> startupLock = instance::LockStartup(30000, handOver || !guard ? std::function<void()>()
                                                                                              : [&program] { instance::AskOtherInstancesToClose(program); });
    // Only now does SIGTERM close the program in order: the guard ends only processes that handle
    // it, so a start still waiting for the lock is never taken for a running instance. Until here a
    // signal ends the program at once; it has nothing to save yet.
    instance::InstallTerminationSignals();

    if (handOver && !closing::Asked() && handover::InstanceListening()) {
        WriteLog(QStringLiteral("Plendo already running"));
        WriteLog(QStringLiteral("Passing parameters: ") + handover::ParameterText(ParamList()));
        handover::Send(ParamList());
        StopLog();
        return 0;
    }

    QStringList notSignalled;
    if (guard && !closing::Asked()) {
        const instance::GuardResult result = instance::EndOtherInstances(program);
        for (qint64 pid : result.ended)
            WriteLog(QStringLiteral("Process %1 closed").arg(pid));
        for (qint64 pid : result.killed)
            WriteLog(QStringLiteral("Process %1 did not close in time: killed").arg(pid));
        for (qint64 pid : result.notSignalled) {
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
    // A window of the program that goes hands the keys back to the one it came from.
    TFocusReturn focusReturn;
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
        // A close asked for while a box is up closes that box as cancelled, and every box shown
        // after it ends so at once; each step of the start asks closing::Asked() before it shows
        // anything, and the start ends in order.
        boxes::TCancelShownBoxes cancelBoxes;
        instance::SetTerminationHandler([] { boxes::CloseOpenBoxes(); });
        if (!EarlyTermination && !closing::Asked())
            form = std::make_unique<TfPlendo>();
        handover::Receiver receiver;
        if (form && !EarlyTermination) {
            TfPlendo *target = form.get();
            if (!closing::Asked()) {
                QString error;
                if (!receiver.Listen(&error))
                    WriteLog(QStringLiteral("Hand-over receiver not started: ") + error);
                QObject::connect(&receiver, &handover::Receiver::Received, target,
                                 [target](const QStringList &lines) {
                                     HandOverMessage message(lines);
                                     QCoreApplication::sendEvent(target, &message);
                                 });
                startupLock.reset();
                // Shown only now, so that a waiting start is not held behind a modal box.
                for (const QString &msg : notSignalled)
                    if (!closing::Asked())
                        QMessageBox::information(nullptr, QStringLiteral("Plendo already running"), msg);
            }
            if (!closing::Asked()) {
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
            } else {
                // Asked before the window showed: the start ends here, and what it holds (the
                // user's data it loaded and merged) is saved as a close saves it.
                WriteLog(QStringLiteral("Closing before the main window showed"));
                target->CloseWithoutPrompt();
            }
        }
        startupLock.reset();
    }
    SetRegUserNotice(nullptr);
    WriteLog(QStringLiteral("Last line"));
    StopLog();
    return rc;
}
