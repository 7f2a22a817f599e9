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
// At start-up only those of the day before go: a mail program that was still open when the
// program was restarted may read its attachment only when the mail is sent.
void RemoveReportMailFolders(const QDateTime &before = {});

// A title or caption made fit for the attachment's file name: some mail programs get its path
// decoded inside a quoted, comma-separated command-line field, where "'" would end the field and
// "," split the path in two. They become the look-alike U+2019 and U+201A.
QString MailFileName(const QString &name);

// Hands the message to xdg-email without waiting for it: xdg-email waits for a mail program it
// had to start, and the program stays usable meanwhile. done(result) runs on the GUI thread when
// xdg-email ends (at once when it cannot be started): 0 sent to the mail program; 3 no mail
// program (xdg-email missing or its exit 3); 11 a file is missing (exit 2); 12 a file cannot be
// read (exit 5); 14 an address that is not plain (EmailAddressProblem), refused before xdg-email;
// 2 anything else. The hand-over belongs to the application: the window that
// started it may close meanwhile. A hand-over still running when the application ends is ended
// without a result.
void SendReportMail(const TReportMail &mail, std::function<void(int result)> done);
// Hand-overs started and not ended yet.
int ReportMailsRunning();

// The message shown (with the caption "Email cancelled") for a result other than 0.
QString MailResultText(int result);
