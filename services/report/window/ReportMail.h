#pragma once
// Sending a session report by e-mail: the user's mail program gets the message through
// xdg-email and shows it for editing and sending. xdg-email returns before the mail program has
// read the attachment, so attachments live in private folders under the program's temporary
// folder until the next start. GUI thread.
#include <functional>

#include <QDateTime>
#include <QString>
#include <QStringList>

struct TReportMail {
    QStringList addresses; // checked plain addresses (ValidEmail), each an argument of its own
    QString subject;
    QString body;
    QString attachment; // a file path
};

// A new private folder (0700) for one attachment; "" when it cannot be made (the reason in error).
QString NewReportMailFolder(QString *error = nullptr);
// Removes the attachment folders last changed before `before` (all of them when it is not valid).
// Every start removes all of them: a report sent stays no longer than the next start.
void RemoveReportMailFolders(const QDateTime &before = {});

// A title or caption made fit for the attachment's file name: some mail programs get its path
// decoded inside a quoted, comma-separated command-line field, where "'" would end the field and
// "," split the path in two. They become the look-alike U+2019 and U+201A.
QString MailFileName(const QString &name);

// What a hand-over ended with: xdg-email's exit code (0 handed to the mail program; 1 to 5 as
// xdg-email(1) lists them: 1 a command-line error, 2 a file named on it did not exist, 3 a required
// tool was not found, 4 the action failed, 5 no permission to read a file), or one of these.
constexpr int kMailNoXdgEmail = 3;        // xdg-email is not installed or cannot be started
constexpr int kMailEndedAbnormally = -1;  // xdg-email crashed or was killed
constexpr int kMailAddressRefused = -2;   // an address that is not plain, refused before xdg-email
constexpr int kMailAttachmentUnfit = -3;  // the attachment's path holds what the hand-over cannot carry

// Whether the mail program can have the attachment: 0 when it is a regular file that can be read
// and whose path the hand-over carries whole; else 2 (no file there), 5 (it cannot be read) or
// kMailAttachmentUnfit (a control character, a quote or a comma in its path).
int MailAttachmentProblem(const QString &path);

// Hands the message to xdg-email without waiting for it: xdg-email waits for a mail program it
// had to start, and the program stays usable meanwhile. done(result) runs on the GUI thread when
// xdg-email ends (at once when it cannot be started, an address is refused or the attachment
// cannot be handed over: MailAttachmentProblem); result as above.
// The hand-over belongs to the application: the window that started it may close meanwhile. A
// hand-over still running when the application ends is ended without a result.
void SendReportMail(const TReportMail &mail, std::function<void(int result)> done);
// Hand-overs started and not ended yet.
int ReportMailsRunning();

// The message shown (with the caption "Email failed") for a result other than 0. xlate, when
// given, translates the text before an exit code is put into it.
QString MailResultText(int result, const std::function<QString(const QString &)> &xlate = {});
// Every text MailResultText may show, untranslated (for the translator's list).
QStringList MailResultTexts();
