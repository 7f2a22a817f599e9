// E-mail through a stand-in xdg-email first on PATH, which records its arguments (and whether the
// attachment exists while it runs) and ends with the exit code the test chooses; and through the
// real xdg-email with a stand-in mail program ($MAILER) that records the mailto link it gets.
#include <sys/stat.h>
#include <sys/time.h>

#include <ctime>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "FifoWatchdog.h"
#include "ReportEngine.h"
#include "ReportFixture.h"
#include "ReportMail.h"
#include "WinHelpers.h"
#include "../../mainwindow/form/FormWait.h"

namespace {

struct FakeMail {
    QTemporaryDir bin;
    QTemporaryDir cache;
    QByteArray oldPath = qgetenv("PATH");
    QByteArray oldCache = qgetenv("XDG_CACHE_HOME");

    // withProgram: the stand-in xdg-email (without it, none is found). With FAKE_MAIL_HOLD set, it
    // stays until that file exists, as xdg-email does while a mail program it started is open.
    explicit FakeMail(bool withProgram = true)
    {
        if (withProgram) {
            const QString script = bin.filePath(QStringLiteral("xdg-email"));
            testsupport::writeFile(script, "#!/bin/sh\n"
                                           "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > \"$FAKE_MAIL_RECORD\"\n"
                                           "for a in \"$@\"; do last=\"$prev\"; prev=\"$a\"; done\n"
                                           "if [ -f \"$last\" ]; then echo present >> \"$FAKE_MAIL_RECORD\"; fi\n"
                                           "if [ -n \"$FAKE_MAIL_HOLD\" ]; then\n"
                                           "  n=0; while [ ! -e \"$FAKE_MAIL_HOLD\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n"
                                           "fi\n"
                                           "if [ \"$FAKE_MAIL_CODE\" = kill ]; then kill -9 $$; fi\n"
                                           "exit \"$FAKE_MAIL_CODE\"\n");
            QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", bin.path().toLocal8Bit() + (withProgram ? ":" + oldPath : QByteArray()));
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        qputenv("FAKE_MAIL_RECORD", bin.filePath(QStringLiteral("record")).toLocal8Bit());
        qunsetenv("FAKE_MAIL_HOLD");
    }
    ~FakeMail()
    {
        EXPECT_TRUE(WaitUntil([] { return ReportMailsRunning() == 0; })) << "a hand-over still runs";
        qputenv("PATH", oldPath);
        if (oldCache.isEmpty())
            qunsetenv("XDG_CACHE_HOME");
        else
            qputenv("XDG_CACHE_HOME", oldCache);
    }
    QStringList Record() const
    {
        return QString::fromUtf8(testsupport::readFile(bin.filePath(QStringLiteral("record")))).split(QStringLiteral("\n--\n"));
    }
    QStringList Attachments() const
    {
        QStringList files;
        QDir root(cache.path() + QStringLiteral("/plendo/tmp/report-mail"));
        for (const QString &d : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString &f : QDir(root.filePath(d)).entryList(QDir::Files))
                files << root.filePath(d) + u'/' + f;
        return files;
    }
};

struct MailWindow : ReportFixture {
    QStringList warnings;
    QList<std::pair<QString, QString>> messages;
    int warningResult = 1;

    explicit MailWindow(const QString &title = QStringLiteral("Visit: 2"))
        : ReportFixture(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"%1\"/><MOVIE DISPLAYNAME=\"Brushing\"/>")
                            .arg(title.toHtmlEscaped()
                                     .replace(u'\r', QStringLiteral("&#13;"))
                                     .replace(u'\n', QStringLiteral("&#10;"))
                                     .replace(u'\t', QStringLiteral("&#9;"))))
    {
        window->contactEmailString = QStringLiteral("Dr. Smith\n555 0100");
        window->Host.HideableWarning = [this](const QString &option, const QString &title, const QString &text) {
            warnings << option << title << text;
            return warningResult;
        };
        window->Host.Message = [this](const QString &text, const QString &caption) { messages.append({text, caption}); };
        Shown().eEmailAddress->setText(QStringLiteral("client@example.org"));
    }
    // Send Email, and the hand-over's end.
    void Send()
    {
        window->aSendEmail->trigger();
        EXPECT_TRUE(WaitUntil([] { return ReportMailsRunning() == 0; }));
    }
};

} // namespace

TEST(ReportMail, HandsTheReportToTheMailProgram)
{
    FakeMail fake;
    qputenv("FAKE_MAIL_CODE", "0");
    MailWindow m;
    m.Send();
    ASSERT_EQ(m.warnings.size(), 3);
    EXPECT_EQ(m.warnings[0], QStringLiteral("ConfirmHIPAA"));
    EXPECT_EQ(m.warnings[1], QStringLiteral("Medical Record Privacy"));
    EXPECT_TRUE(m.warnings[2].startsWith(QStringLiteral("Please make sure that the email service you are using complies with your country\u2019s")));
    const QStringList args = fake.Record();
    ASSERT_GE(args.size(), 9);
    EXPECT_EQ(args.mid(0, 2), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject")}));
    EXPECT_EQ(args[2], QStringLiteral("Plendo Session Report: Visit: 2"));
    EXPECT_EQ(args[3], QStringLiteral("--body"));
    EXPECT_EQ(args[4], QStringLiteral("Attached is a summary of our occlusion discussion.\n\nSincerely,\n\nDr. Smith\n555 0100"));
    EXPECT_EQ(args[5], QStringLiteral("--attach"));
    EXPECT_EQ(QFileInfo(args[6]).fileName(), QStringLiteral("Visit  2 Plendo Session Report.pdf"));
    EXPECT_EQ(args[7], QStringLiteral("client@example.org"));
    EXPECT_EQ(args[8].trimmed(), QStringLiteral("present"));
    // The mail program reads the file later: it stays, private, until the next start.
    ASSERT_TRUE(QFileInfo::exists(args[6]));
    EXPECT_EQ(fake.Attachments(), QStringList{args[6]});
    EXPECT_TRUE(testsupport::readFile(args[6]).startsWith("%PDF"));
    EXPECT_EQ(QFileInfo(args[6]).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(args[6]).path()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(m.messages.isEmpty());
    // The next start removes it (as a start does: the folders made before it), however recent;
    // one made after that moment (by another instance) stays.
    const QString folder = QFileInfo(args[6]).path();
    const time_t minuteAgo = time(nullptr) - 60;
    const struct timeval times[2] = {{minuteAgo, 0}, {minuteAgo, 0}};
    ASSERT_EQ(utimes(QFile::encodeName(folder).constData(), times), 0);
    const QDateTime start = QDateTime::currentDateTime();
    const QString later = NewReportMailFolder();
    ASSERT_FALSE(later.isEmpty());
    const time_t inAMinute = time(nullptr) + 60;
    const struct timeval future[2] = {{inAMinute, 0}, {inAMinute, 0}};
    ASSERT_EQ(utimes(QFile::encodeName(later).constData(), future), 0);
    RemoveReportMailFolders(start);
    EXPECT_FALSE(QFileInfo::exists(args[6]));
    EXPECT_TRUE(QFileInfo::exists(later));
}

// Each exit code of xdg-email (xdg-email(1)) is told for what it means, in a box that says the
// e-mail failed.
TEST(ReportMail, ExitCodesAreExplained)
{
    struct Case {
        const char *code;
        const char *says;
    } const cases[] = {
        {"1", "did not accept its command line"},
        {"2", "The report for the email was not found"},
        {"3", "No compatible email sending was found.\r\nYou will need a desktop mail program set up as your default "
              "email program, reached through xdg-email (xdg-utils), before you can send email from Plendo."},
        {"4", "the action failed"},
        {"5", "no permission to read the attached file"},
        {"9", "xdg-email ended with the exit code 9"},
        {"kill", "xdg-email ended abnormally"},
    };
    for (const Case &k : cases) {
        FakeMail fake;
        qputenv("FAKE_MAIL_CODE", k.code);
        MailWindow m;
        m.Send();
        ASSERT_EQ(m.messages.size(), 1) << k.code;
        EXPECT_TRUE(m.messages[0].first.contains(QString::fromUtf8(k.says))) << k.code << ": " << m.messages[0].first.toStdString();
        EXPECT_FALSE(m.messages[0].first.contains(QStringLiteral("MAPI"))) << k.code;
        EXPECT_EQ(m.messages[0].second, QStringLiteral("Email failed")) << k.code;
        EXPECT_TRUE(fake.Attachments().isEmpty()) << k.code; // nothing left behind a failure
    }
    FakeMail none(false);
    MailWindow m;
    m.Send();
    ASSERT_EQ(m.messages.size(), 1);
    EXPECT_TRUE(m.messages[0].first.startsWith(QStringLiteral("No compatible email sending was found.")));
    EXPECT_EQ(m.messages[0].second, QStringLiteral("Email failed"));
}

// An attachment that is not there (gone before the hand-over) is told as missing, before xdg-email
// runs (the real one, which ends with 2 for it).
TEST(ReportMail, AMissingAttachmentIsToldAsMissing)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty()) << "xdg-utils is not installed";
    QTemporaryDir tmp;
    TReportMail mail;
    mail.subject = mail.body = QStringLiteral("x");
    mail.attachment = tmp.filePath(QStringLiteral("gone.pdf"));
    mail.addresses = QStringList{QStringLiteral("a@b.cd")};
    int result = -100;
    SendReportMail(mail, [&](int r) { result = r; });
    ASSERT_TRUE(WaitUntil([&] { return result != -100; }));
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(MailResultText(result).contains(QStringLiteral("not found"))) << MailResultText(result).toStdString();
}

TEST(ReportMail, CancelAndBadAddressStopBeforeAnyFile)
{
    FakeMail fake;
    qputenv("FAKE_MAIL_CODE", "0");
    MailWindow m;
    m.warningResult = 2;
    m.Send();
    EXPECT_EQ(m.warnings.size(), 3);
    EXPECT_TRUE(fake.Attachments().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(fake.bin.filePath(QStringLiteral("record"))));
    EXPECT_FALSE(QDir(fake.cache.path() + QStringLiteral("/plendo/tmp/report-mail")).exists());

    MailWindow bad;
    bad.window->eEmailAddress->setText(QStringLiteral("client@example"));
    EXPECT_FALSE(bad.window->lEmailAddressFlag->isHidden());
    bad.Send();
    EXPECT_TRUE(bad.warnings.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(fake.bin.filePath(QStringLiteral("record"))));

    // The hand-over itself takes plain addresses only, whoever calls it.
    TReportMail mail;
    mail.subject = mail.body = QStringLiteral("x");
    mail.attachment = fake.bin.filePath(QStringLiteral("xdg-email"));
    mail.addresses = QStringList{QStringLiteral("a@b.cd"), QStringLiteral("--attach=/etc/hostname@x.org")};
    int result = -1;
    SendReportMail(mail, [&](int r) { result = r; });
    EXPECT_EQ(result, kMailAddressRefused);
    EXPECT_FALSE(QFileInfo::exists(fake.bin.filePath(QStringLiteral("record"))));
}

// What the mail program cannot have is a failure told before the hand-over, never an e-mail that
// arrives without its report: a file that is not there or cannot be read, a path whose quote,
// comma or line break the hand-over would cut. A title pasted with its line break makes a file
// name without it, and the report goes.
TEST(ReportMail, AnAttachmentTheMailProgramCannotHaveIsAFailure)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString pdf = tmp.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(testsupport::writeFile(pdf, "%PDF-1.4"));
    const QString fifo = tmp.filePath(QStringLiteral("fifo.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto folderNamed = [&](const QString &name) {
        QDir(tmp.path()).mkpath(name);
        const QString file = tmp.filePath(name + QStringLiteral("/r.pdf"));
        testsupport::writeFile(file, "%PDF-1.4");
        return file;
    };
    const struct {
        const char *what;
        QString path;
        int problem;
    } cases[] = {
        {"a report file", pdf, 0},
        {"no file there", tmp.filePath(QStringLiteral("gone.pdf")), 2},
        {"a folder", tmp.path(), 5},
        {"a FIFO", fifo, 5},
        {"a line break in the name", folderNamed(QStringLiteral("a")) + QStringLiteral("\r\n"), kMailAttachmentUnfit},
        {"a line break in a folder", folderNamed(QStringLiteral("Smith\nJohn")), kMailAttachmentUnfit},
        {"a quote in a folder", folderNamed(QStringLiteral("o'brien")), kMailAttachmentUnfit},
        {"a comma in a folder", folderNamed(QStringLiteral("a,b")), kMailAttachmentUnfit},
        {"no path", QString(), kMailAttachmentUnfit},
    };
    FakeMail fake;
    qputenv("FAKE_MAIL_CODE", "0");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FifoWatchdog dog(fifo);
        EXPECT_EQ(MailAttachmentProblem(c.path), c.problem);
        EXPECT_FALSE(dog.Rescued()) << "the check blocked";
        if (c.problem == 0)
            continue;
        EXPECT_FALSE(MailResultText(c.problem).isEmpty());
        TReportMail mail;
        mail.subject = mail.body = QStringLiteral("x");
        mail.attachment = c.path;
        mail.addresses = QStringList{QStringLiteral("a@b.cd")};
        int result = -100;
        SendReportMail(mail, [&](int r) { result = r; });
        EXPECT_EQ(result, c.problem) << "told at once";
        EXPECT_FALSE(QFileInfo::exists(fake.bin.filePath(QStringLiteral("record")))) << "xdg-email never ran";
    }

    // A title pasted with its line break: the report goes, attached under a name without it.
    for (const QString &title : {QStringLiteral("Smith, John\r\n"), QStringLiteral("Line one\nLine two\tTabbed")}) {
        SCOPED_TRACE(title.toStdString());
        QFile::remove(fake.bin.filePath(QStringLiteral("record")));
        MailWindow m(title);
        ASSERT_EQ(m.window->TitleString(), title);
        m.Send();
        EXPECT_TRUE(m.messages.isEmpty());
        const QStringList args = fake.Record();
        ASSERT_GE(args.size(), 9);
        EXPECT_EQ(args[5], QStringLiteral("--attach"));
        EXPECT_EQ(FileNameText(args[6]), args[6]) << "no control character in the attachment's path";
        EXPECT_TRUE(QFileInfo(args[6]).fileName().endsWith(QStringLiteral(" Plendo Session Report.pdf")));
        EXPECT_EQ(args[8].trimmed(), QStringLiteral("present")) << "the mail program can have the file";
    }
}

TEST(ReportMail, SameFooter)
{
    // Ticking "Use print footer" shows the print footer and keeps the e-mail footer for later.
    MailWindow m;
    TfSessionReport &w = *m.window;
    w.reContactPrint->setPlainText(QStringLiteral("Print footer"));
    w.cbSameFooter->setChecked(true);
    EXPECT_EQ(w.reContactEmail->toPlainText(), QStringLiteral("Print footer"));
    EXPECT_FALSE(w.reContactEmail->isEnabled());
    w.cbSameFooter->setChecked(false);
    EXPECT_EQ(w.reContactEmail->toPlainText(), QStringLiteral("Dr. Smith\n555 0100"));
    w.cbSameFooter->setChecked(true);
    w.accept();
    EXPECT_TRUE(w.sameContact);
    EXPECT_EQ(w.contactEmailString, QStringLiteral("Dr. Smith\n555 0100"));
    EXPECT_TRUE(w.contactPDFString.startsWith(QStringLiteral("{\\rtf")));
}

// Only plain addresses reach the mail program. The real xdg-email hands the link to a mail program
// named "thunderbird" (the default mailto handler of a home of the test's own), which gets the
// addresses and the attachment decoded inside one quoted "-compose" field, where a quote or a
// comma would add an attachment of its own; the stand-in records its arguments.
TEST(ReportMail, OnlyPlainAddressesReachTheMailProgram)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty()) << "xdg-utils is not installed";
    QTemporaryDir tmp;
    const QString record = tmp.filePath(QStringLiteral("record"));
    QDir(tmp.path()).mkpath(QStringLiteral("bin"));
    QDir(tmp.path()).mkpath(QStringLiteral("data/applications"));
    QDir(tmp.path()).mkpath(QStringLiteral("config"));
    const QString mailer = tmp.filePath(QStringLiteral("bin/thunderbird"));
    ASSERT_TRUE(testsupport::writeFile(mailer, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > \"$MAILER_RECORD\"\n"));
    QFile::setPermissions(mailer, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath(QStringLiteral("data/applications/thunderbird.desktop")),
                                       "[Desktop Entry]\nType=Application\nName=Mail\nExec=thunderbird %u\n"
                                       "MimeType=x-scheme-handler/mailto;\n"));
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath(QStringLiteral("config/mimeapps.list")),
                                       "[Default Applications]\nx-scheme-handler/mailto=thunderbird.desktop\n"));
    testsupport::EnvScope env;
    env.Set("PATH", tmp.filePath(QStringLiteral("bin")) + u':' + qEnvironmentVariable("PATH"));
    env.Set("XDG_CACHE_HOME", tmp.filePath(QStringLiteral("cache")));
    env.Set("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")));
    env.Set("XDG_DATA_DIRS", tmp.filePath(QStringLiteral("none")));
    env.Set("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")));
    env.Set("XDG_CONFIG_DIRS", tmp.filePath(QStringLiteral("none")));
    env.Set("XDG_CURRENT_DESKTOP", "X-Generic");
    env.Set("MAILER_RECORD", record);
    env.Unset("MAILER");

    // What reaches the mail program: "-compose" and its one field.
    auto composed = [&] {
        const QStringList args = QString::fromUtf8(testsupport::readFile(record)).split(QStringLiteral("\n--\n"));
        EXPECT_EQ(args.size(), 3) << args.join(u'|').toStdString();
        EXPECT_EQ(args.value(0), QStringLiteral("-compose"));
        return args.value(1);
    };
    struct Case {
        const char *address;
        const char *to;     // the field's recipients, or the reason of the refusal
        const char *named;  // the address the refusal names
    } const cases[] = {
        {"client@example.org", "to='client@example.org,'", nullptr},
        {" a.b+c@example.org ; d_e!#$*/^{|}~-1@mail.exa-mple.org, ", "to='a.b+c@example.org,d_e!#$*/^{|}~-1@mail.exa-mple.org,'", nullptr},
        {"j\xc3\xb6rg@b\xc3\xbc"
         "cher.de",
         "to='j\xc3\xb6rg@b\xc3\xbc"
         "cher.de,'",
         nullptr},
        {"x@y.org',attachment='/etc/hostname',x='", "holds \"'\"", "x@y.org'"},
        {"x@y.org%27,attachment=%27/etc/hostname", "holds \"%\"", "x@y.org%27"},
        {"x@y.org,attachment=/etc/hostname", "has no \"@\"", "attachment=/etc/hostname"},
        {"a b@x.org", "holds a space", "a b@x.org"},
        {"a@b.cd; rm -rf x", "has no \"@\"", "rm -rf x"},
        {"\"a b\"@x.org", "holds a double quote", "\"a b\"@x.org"},
        {"x@[127.0.0.1]", "holds \"[\" after the \"@\"", "x@[127.0.0.1]"},
        {"a=b@x.org", "holds \"=\"", "a=b@x.org"},
        {"a@b\tc.org", "control character", "a@b\tc.org"},
        {"-h@x.org", "starts with \"-\"", "-h@x.org"},
        {"mailto:client@example.org?attach=/etc/hostname&x=", "holds \":\"", "mailto:client@example.org?attach=/etc/hostname&x="},
        {"a..b@x.org", "\".\"", "a..b@x.org"},
        {"a@x..org", "empty part", "a@x..org"},
        {"a@-x.org", "\"-\"", "a@-x.org"},
        {"a@b@x.org", "more than one \"@\"", "a@b@x.org"},
        {"@x.org", "nothing comes before", "@x.org"},
        {"client@example", "not complete", "client@example"},
        {"client@example.o", "not complete", "client@example.o"},
    };
    for (const Case &c : cases) {
        const QString address = QString::fromUtf8(c.address);
        QFile::remove(record);
        MailWindow m;
        m.window->eEmailAddress->setText(address);
        EXPECT_EQ(m.window->lEmailAddressFlag->isHidden(), !c.named) << c.address;
        m.Send();
        if (c.named) {
            EXPECT_FALSE(QFileInfo::exists(record)) << c.address;
            EXPECT_TRUE(m.warnings.isEmpty()) << c.address; // refused before the privacy question
            ASSERT_EQ(m.messages.size(), 1) << c.address;
            EXPECT_EQ(m.messages[0].second, QStringLiteral("Email cancelled"));
            const QString text = m.messages[0].first;
            EXPECT_TRUE(text.startsWith(QStringLiteral("The email address \"%1\" cannot be used: ").arg(QString::fromUtf8(c.named))))
                << c.address << " -> " << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.to))) << c.address << " -> " << text.toStdString();
            EXPECT_EQ(m.window->lEmailAddressFlag->toolTip(), text);
            continue;
        }
        EXPECT_TRUE(m.messages.isEmpty()) << c.address << ": " << m.messages.value(0).first.toStdString();
        ASSERT_TRUE(QFileInfo::exists(record)) << c.address;
        const QString field = composed();
        EXPECT_TRUE(field.startsWith(QString::fromUtf8(c.to) + u',')) << field.toStdString();
        // One attachment, the report.
        static const QRegularExpression attachment(
            QStringLiteral(",attachment='([^']*/plendo/tmp/report-mail/\\w+/Visit  2 Plendo Session Report\\.pdf)'$"));
        const QRegularExpressionMatch match = attachment.match(field);
        EXPECT_TRUE(match.hasMatch()) << field.toStdString();
        EXPECT_EQ(field.count(QStringLiteral("attachment=")), 1) << field.toStdString();
        // Lines end once: xdg-email makes each end CR LF itself.
        EXPECT_TRUE(field.contains(QStringLiteral(",body=Attached%20is%20a%20summary%20of%20our%20occlusion%20discussion.%0D%0A%0D%0ASincerely%2C%0D%0A%0D%0ADr.%20Smith%0D%0A555%200100,")))
            << field.toStdString();
        EXPECT_TRUE(QFileInfo::exists(match.captured(1))) << field.toStdString();
        RemoveReportMailFolders();
    }
    // An empty field sends nothing and asks nothing.
    {
        MailWindow m;
        m.window->eEmailAddress->setText(QStringLiteral("  "));
        EXPECT_FALSE(m.window->lEmailAddressFlag->isHidden());
        m.Send();
        EXPECT_TRUE(m.messages.isEmpty());
        EXPECT_TRUE(m.warnings.isEmpty());
    }
    // A title with a quote and a comma still gives one attachment, which is there.
    QFile::remove(record);
    MailWindow titled(QStringLiteral("Smith, J. 'Jo',attachment='/etc/hostname"));
    titled.Send();
    EXPECT_TRUE(titled.messages.isEmpty()) << titled.messages.value(0).first.toStdString();
    const QString field = composed();
    EXPECT_EQ(field.count(QStringLiteral(",attachment='")), 1) << field.toStdString();
    EXPECT_EQ(field.count(u'\''), 4) << field.toStdString(); // to='...' and attachment='...'
    static const QRegularExpression attachment(QStringLiteral(",attachment='([^',]*)'$"));
    const QRegularExpressionMatch match = attachment.match(field);
    ASSERT_TRUE(match.hasMatch()) << field.toStdString();
    EXPECT_TRUE(QFileInfo::exists(match.captured(1))) << match.captured(1).toStdString();
    EXPECT_TRUE(match.captured(1).endsWith(QStringLiteral("/Smith\u201A J. \u2019Jo\u2019\u201Aattachment=\u2019-etc-hostname Plendo Session Report.pdf")))
        << match.captured(1).toStdString();
    RemoveReportMailFolders();
}

// xdg-email waits while a mail program it had to start is open: the window does not, and the
// result is shown when xdg-email ends, also when the window was closed meanwhile.
TEST(ReportMail, WindowStaysUsableWhileTheMailProgramIsOpen)
{
    FakeMail fake;
    qputenv("FAKE_MAIL_CODE", "3");
    const QString hold = fake.bin.filePath(QStringLiteral("hold"));
    qputenv("FAKE_MAIL_HOLD", hold.toLocal8Bit());
    const QString record = fake.bin.filePath(QStringLiteral("record"));
    MailWindow m;
    m.window->aSendEmail->trigger();
    // Send Email came back while xdg-email holds.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(record); }));
    EXPECT_EQ(ReportMailsRunning(), 1);
    EXPECT_FALSE(QFileInfo::exists(hold));
    QTest::keyClick(m.window->eEmailAddress, Qt::Key_Backspace);
    EXPECT_EQ(m.window->eEmailAddress->text(), QStringLiteral("client@example.or"));
    EXPECT_TRUE(m.messages.isEmpty());
    ASSERT_TRUE(testsupport::writeFile(hold, "go"));
    ASSERT_TRUE(WaitUntil([&] { return !m.messages.isEmpty(); }));
    EXPECT_TRUE(m.messages[0].first.startsWith(QStringLiteral("No compatible email sending was found.")));
    EXPECT_EQ(m.messages[0].second, QStringLiteral("Email failed"));
    EXPECT_TRUE(WaitUntil([&] { return fake.Attachments().isEmpty(); }));

    // The window closes while the mail program is open; the result still comes.
    QFile::remove(hold);
    QFile::remove(record);
    MailWindow closing;
    closing.window->aSendEmail->trigger();
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(record); }));
    closing.window->reject();
    closing.window.reset();
    ASSERT_TRUE(testsupport::writeFile(hold, "go"));
    ASSERT_TRUE(WaitUntil([&] { return !closing.messages.isEmpty(); }));
    EXPECT_TRUE(closing.messages[0].first.startsWith(QStringLiteral("No compatible email sending was found.")));
    qunsetenv("FAKE_MAIL_HOLD");
}

// A title too long for a file name still gives an attachment; a report that cannot be written
// says why.
TEST(ReportMail, LongTitlesAndFailuresSayWhy)
{
    FakeMail fake;
    qputenv("FAKE_MAIL_CODE", "0");
    MailWindow m(QString(80, QChar(0x8A3A))); // 80 CJK letters: 266 bytes of UTF-8 with the caption
    m.Send();
    EXPECT_TRUE(m.messages.isEmpty()) << m.messages.value(0).first.toStdString();
    const QStringList args = fake.Record();
    ASSERT_GE(args.size(), 9) << "nothing was handed to the mail program";
    EXPECT_TRUE(args[6].endsWith(QStringLiteral(" Plendo Session Report.pdf"))) << args[6].toStdString();
    EXPECT_LE(QFileInfo(args[6]).fileName().toUtf8().size(), 255);
    EXPECT_EQ(args[8].trimmed(), QStringLiteral("present"));
    RemoveReportMailFolders();

    // No folder for the attachment: the cache is a file.
    {
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("file"));
        ASSERT_TRUE(testsupport::writeFile(file, "x"));
        qputenv("XDG_CACHE_HOME", file.toLocal8Bit());
        MailWindow noFolder;
        noFolder.Send();
        ASSERT_EQ(noFolder.messages.size(), 1);
        EXPECT_EQ(noFolder.messages[0].second, QStringLiteral("Email failed"));
        EXPECT_TRUE(noFolder.messages[0].first.contains(file)) << noFolder.messages[0].first.toStdString();
        qputenv("XDG_CACHE_HOME", fake.cache.path().toLocal8Bit());
    }
    // A page with no room: the layout's reason.
    MailWindow noRoom;
    noRoom.window->Report().SetPaperHeight(0, 15);
    noRoom.Send();
    ASSERT_EQ(noRoom.messages.size(), 1);
    EXPECT_TRUE(noRoom.messages[0].first.contains(QStringLiteral("no room"))) << noRoom.messages[0].first.toStdString();
    EXPECT_TRUE(fake.Attachments().isEmpty());
}
