#include "ReportMail.h"

#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Folders.h"
#include "GeneralLog.h"

namespace {

QString MailRoot()
{
    return folders::TempFolder() + QStringLiteral("/report-mail");
}

} // namespace

QString NewReportMailFolder()
{
    const QString root = MailRoot();
    if (!folders::MakePrivateFolder(root))
        return {};
    QTemporaryDir dir(root + QStringLiteral("/XXXXXX")); // made with mode 0700
    if (!dir.isValid())
        return {};
    dir.setAutoRemove(false);
    return dir.path();
}

void RemoveReportMailFolders()
{
    QDir root(MailRoot());
    if (!root.exists())
        return;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        QDir(root.filePath(name)).removeRecursively();
}

int SendReportMail(const TReportMail &mail)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        WriteLog(QStringLiteral("Email: xdg-email not found"));
        return 3;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments({QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject, QStringLiteral("--body"),
                          mail.body, QStringLiteral("--attach"), mail.attachment, mail.address});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    process.start();
    if (process.state() != QProcess::NotRunning)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.error() == QProcess::FailedToStart) {
        WriteLog(QStringLiteral("Email: xdg-email could not be started: ") + process.errorString());
        return 3;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return 2;
    const int code = process.exitCode();
    WriteLog(QStringLiteral("Email: xdg-email ended with %1").arg(code));
    switch (code) {
    case 0:
        return 0;
    case 2:
        return 11;
    case 3:
        return 3;
    case 5:
        return 12;
    default:
        return 2;
    }
}

QString MailResultText(int result)
{
    switch (result) {
    case 1: return QStringLiteral("No email has been sent");
    case 2: return QStringLiteral("Unspecified MAPI error");
    case 3:
        return QStringLiteral("No compatible email sending was found.\r\nYou will need to install MAPI software before "
                              "you can send email from Plendo.");
    case 4: return QStringLiteral("MAPI Error: Disk full");
    case 5: return QStringLiteral("MAPI Error: Out of memory");
    case 6: return QStringLiteral("MAPI Access denied");
    case 8: return QStringLiteral("MAPI Error: too many sessions");
    case 9: return QStringLiteral("MAPI Error: too many attachments");
    case 10: return QStringLiteral("MAPI Error: too many recipients");
    case 11: return QStringLiteral("MAPI Error: attachment not found");
    case 12: return QStringLiteral("MAPI Error: cannot open file");
    case 13: return QStringLiteral("MAPI Error: cannot write file");
    case 14: return QStringLiteral("MAPI Error: unknown recipient");
    default: return {};
    }
}
