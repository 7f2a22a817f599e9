/*
 * Hands a saved report to the desktop mail program through xdg-email and turns the outcome into a
 * message. A caller gets a private folder from NewReportMailFolder, names the report file with
 * MailFileName, and passes its path, subject, body and addresses to SendReportMail. SendReportMail
 * checks them, starts xdg-email without waiting, and reports one result code to its callback.
 * MailResultText turns that code into translated text, RemoveReportMailFolders later deletes the
 * folders that outlive each send, and gMailsRunning counts sends still in progress.
 */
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
#include "PlacedFile.h"
#include "SessionReportData.h"
#include "WinHelpers.h"

namespace {

QString MailRoot()
{
    return folders::TempFolder() + QStringLiteral("/report-mail");
}

} // namespace

QString NewReportMailFolder(QString *error)
{
    const QString root = MailRoot();
    // The shared root must exist before QTemporaryDir can make a uniquely named folder inside it;
    // on either failure the returned path is empty and *error, when given, says why.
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
    // Kept after this returns because the mail program reads the attachment later; the folder
    // stays until RemoveReportMailFolders deletes it.
    dir.setAutoRemove(false);
    return dir.path();
}

QString MailFileName(const QString &name)
{
    // Apostrophes and commas become typographic look-alikes, so a name built here passes the quote
    // and comma check in MailAttachmentProblem.
    QString safe = FileNameText(name);
    return safe.replace(u'\'', QChar(0x2019)).replace(u',', QChar(0x201A));
}

int MailAttachmentProblem(const QString &path)
{
    // Some mail programs get the path inside a quoted, comma-separated field (see MailFileName),
    // and xdg-email writes a line break of it as CR LF: such a path names no file there.
    if (path.isEmpty() || FileNameText(path) != path || path.contains(u'\'') || path.contains(u','))
        return kMailAttachmentUnfit;
    // A missing file gives 2 and any other failure to open it within kPlacedFileCap gives 5,
    // matching the texts ResultText shows for those codes; 0 means the file is fit to attach.
    TPlacedFile placed;
    if (!OpenPlacedDevice(path, kPlacedFileCap, &placed))
        return placed.status == TPlacedStatus::Missing ? 2 : 5;
    return 0;
}

void RemoveReportMailFolders(const QDateTime &before)
{
    QDir root(MailRoot());
    if (!root.exists())
        return;
    // An invalid before removes every folder; symbolic links are not listed, so removal never
    // follows one out of the root.
    for (const QFileInfo &folder : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        if (!before.isValid() || folder.lastModified() < before)
            QDir(folder.filePath()).removeRecursively();
}

namespace {

// Raised when a process is about to start and lowered once in finish; read through
// ReportMailsRunning.
int gMailsRunning = 0;

} // namespace

int ReportMailsRunning()
{
    return gMailsRunning;
}

void SendReportMail(const TReportMail &mail, std::function<void(int result)> done)
{
    // Each check below fails before any process exists, so done is then called at once,
    // synchronously, and gMailsRunning is left untouched.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        WriteLog(QStringLiteral("Email: xdg-email not found"));
        if (done)
            done(kMailNoXdgEmail);
        return;
    }
    // Plain addresses only: anything else could add options or fields of its own.
    for (const QString &address : mail.addresses)
        if (!EmailAddressProblem(address).isEmpty()) {
            WriteLog(QStringLiteral("Email: an address that is not plain was refused"));
            if (done)
                done(kMailAddressRefused);
            return;
        }
    // xdg-email ends well whether or not the mail program can have the file: what it could not
    // hand on is a failure told now, not an e-mail without its report.
    if (const int problem = MailAttachmentProblem(mail.attachment)) {
        WriteLog(QStringLiteral("Email: the attachment cannot be handed over (%1): %2").arg(problem).arg(mail.attachment));
        if (done)
            done(problem);
        return;
    }
    // Owned by the application, not by the window: closing the window neither waits for the mail
    // program nor ends it.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    // xdg-email ends each line of the body with CR LF itself: a CR of ours would double it.
    QString body = mail.body;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The addresses come last, after every option and its value, so xdg-email takes them as
    // recipients.
    process->setArguments(QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject,
                                      QStringLiteral("--body"), body, QStringLiteral("--attach"), mail.attachment} +
                          mail.addresses);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    ++gMailsRunning;
    // Shared by the copies of finish held by both handlers: whichever runs first counts the
    // process down and calls done, and any later call returns at once, so done runs at most once.
    auto ended = std::make_shared<bool>(false);
    auto finish = [process, done, ended](int result) {
        if (*ended)
            return;
        *ended = true;
        --gMailsRunning;
        // deleteLater rather than delete, since finish runs inside one of the process's own
        // signals.
        process->deleteLater();
        // Ended by the application's end: nobody is left to tell.
        if (done && !QCoreApplication::closingDown())
            done(result);
    };
    // A crash gives kMailEndedAbnormally; a normal exit passes xdg-email's own code on, for
    // example 4 when its action failed.
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit) {
            WriteLog(QStringLiteral("Email: xdg-email ended abnormally"));
            finish(kMailEndedAbnormally);
            return;
        }
        WriteLog(QStringLiteral("Email: xdg-email ended with %1").arg(code));
        finish(code);
    });
    // Only a failed start ends the send here; every other error is left to the finished handler.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        WriteLog(QStringLiteral("Email: xdg-email could not be started: ") + process->errorString());
        finish(kMailNoXdgEmail);
    });
    process->start();
}

namespace {

const char kNoMailProgram[] =
    "No compatible email sending was found.\r\nYou will need a desktop mail program set up as your default email "
    "program, reached through xdg-email (xdg-utils), before you can send email from Plendo.";
const char kOtherExit[] = "xdg-email ended with the exit code %1: the email may not have reached your mail program.";

// Returns static text; the empty string for 0 means there is nothing to show, and every code not
// listed shares kOtherExit.
const char *ResultText(int result)
{
    switch (result) {
    case 0: return "";
    case 1: return "The email could not be handed to your mail program: xdg-email did not accept its command line.";
    case 2: return "The report for the email was not found: xdg-email did not find the attached file.";
    case kMailNoXdgEmail: return kNoMailProgram;
    case 4: return "Your mail program could not be opened with the email: xdg-email reports that the action failed.";
    case 5: return "The report for the email could not be read: xdg-email has no permission to read the attached file.";
    case kMailEndedAbnormally: return "xdg-email ended abnormally before the email reached your mail program.";
    case kMailAddressRefused: return "An email address was refused: only plain addresses are handed to the mail program.";
    case kMailAttachmentUnfit:
        return "The report could not be attached: the path of its file holds a quote, a comma or a control character, which "
               "the hand-over to your mail program cannot carry.";
    default: return kOtherExit;
    }
}

} // namespace

QString MailResultText(int result, const std::function<QString(const QString &)> &xlate)
{
    const char *text = ResultText(result);
    if (!*text)
        return {};
    QString out = QString::fromUtf8(text);
    if (xlate)
        out = xlate(out);
    // Compared by pointer, since only the default case returns kOtherExit itself; its %1 then gets
    // the code, so 7 gives "xdg-email ended with the exit code 7", provided the translation keeps
    // %1.
    return text == kOtherExit ? out.arg(result) : out;
}

QStringList MailResultTexts()
{
    QStringList texts;
    // 6 falls outside the switch, so the list also holds the unfilled kOtherExit text; 0 is left
    // out because its text is empty.
    for (int result : {1, 2, kMailNoXdgEmail, 4, 5, kMailEndedAbnormally, kMailAddressRefused, kMailAttachmentUnfit, 6})
        texts << QString::fromUtf8(ResultText(result));
    return texts;
}
