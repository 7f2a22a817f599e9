#pragma once
// Sending a session report by e-mail: the user's mail program gets the message through
// xdg-email and shows it for editing and sending. xdg-email returns before the mail program has
// read the attachment, so attachments live in private folders under the program's temporary
// folder until the next start. GUI thread (the wait keeps the window painted).
#include <QString>

struct TReportMail {
    QString address;
    QString subject;
    QString body;
    QString attachment; // a file path
};

// A new private folder (0700) for one attachment; "" when it cannot be made.
QString NewReportMailFolder();
// Removes the attachment folders left by earlier runs.
void RemoveReportMailFolders();

// Hands the message to xdg-email and returns the result as the report window reports it:
// 0 sent to the mail program; 3 no mail program (xdg-email missing or its exit 3); 11 a file is
// missing (exit 2); 12 a file cannot be read (exit 5); 2 anything else.
int SendReportMail(const TReportMail &mail);

// The message shown (with the caption "Email cancelled") for a result other than 0.
QString MailResultText(int result);
