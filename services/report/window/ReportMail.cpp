#include "ReportMail.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Folders.h"
#include "GeneralLog.h"
#include "SessionReportData.h"

namespace {

QString MailRoot()
{
    return folders::TempFolder() + QStringLiteral("/report-mail");
}

} // namespace

QString NewReportMailFolder(QString *error)
{
    const QString root = MailRoot();
    if (!folders::MakePrivateFolder(root)) {
        if (error)
            *error = QStringLiteral("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(root));
        return {};
    }
    QTemporaryDir dir(root + QStringLiteral("/XXXXXX")); // made with mode 0700
    if (!dir.isValid()) {
        if (error)
            *error = QStringLiteral("No folder can be made in %1: %2").arg(QDir::toNativeSeparators(root), dir.errorString());
        return {};
    }
    dir.setAutoRemove(false);
    return dir.path();
}

QString MailFileName(const QString &name)
{
    QString safe = name;
    return safe.replace(u'\'', QChar(0x2019)).replace(u',', QChar(0x201A));
}

void RemoveReportMailFolders(const QDateTime &before)
{
    QDir root(MailRoot());
    if (!root.exists())
        return;
    for (const QFileInfo &folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        if (!before.isValid() || folder.lastModified() < before)
            QDir(folder.filePath()).removeRecursively();
}

namespace {

int gMailsRunning = 0;

int ResultOfExit(int code)
{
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

} // namespace

int ReportMailsRunning()
{
    return gMailsRunning;
}

void SendReportMail(const TReportMail &mail, std::function<void(int result)> done)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        WriteLog(QStringLiteral("Email: xdg-email not found"));
        if (done)
            done(3);
        return;
    }
    // Plain addresses only: anything else could add options or fields of its own.
    for (const QString &address : mail.addresses)
        if (!EmailAddressProblem(address).isEmpty()) {
            WriteLog(QStringLiteral("Email: an address that is not plain was refused"));
            if (done)
                done(14);
            return;
        }
    // Owned by the application, not by the window: closing the window neither waits for the mail
    // program nor ends it.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    // xdg-email ends each line of the body with CR LF itself: a CR of ours would double it.
    QString body = mail.body;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    process->setArguments(QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject,
                                      QStringLiteral("--body"), body, QStringLiteral("--attach"), mail.attachment} +
                          mail.addresses);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    ++gMailsRunning;
    auto ended = std::make_shared<bool>(false);
    auto finish = [process, done, ended](int result) {
        if (*ended)
            return;
        *ended = true;
        --gMailsRunning;
        process->deleteLater();
        // Ended by the application's end: nobody is left to tell.
        if (done && !QCoreApplication::closingDown())
            done(result);
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit) {
            WriteLog(QStringLiteral("Email: xdg-email ended abnormally"));
            finish(2);
            return;
        }
        WriteLog(QStringLiteral("Email: xdg-email ended with %1").arg(code));
        finish(ResultOfExit(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        WriteLog(QStringLiteral("Email: xdg-email could not be started: ") + process->errorString());
        finish(3);
    });
    process->start();
}

QString MailResultText(int result)
{
    switch (result) {
    case 1: return QStringLiteral("No email has been sent");
    case 2: return QStringLiteral("Unspecified MAPI error");
    case 3:
        return QStringLiteral("No compatible email sending was found.\r\nYou will need a desktop mail program set up as "
                              "your default email program, reached through xdg-email (xdg-utils), before you can send "
                              "email from Plendo.");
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
