// E-mail through a stand-in xdg-email first on PATH, which records its arguments (and whether the
// attachment exists while it runs) and ends with the exit code the test chooses.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ReportFixture.h"
#include "ReportMail.h"

namespace {

struct FakeMail {
    QTemporaryDir bin;
    QTemporaryDir cache;
    QByteArray oldPath = qgetenv("PATH");
    QByteArray oldCache = qgetenv("XDG_CACHE_HOME");

    explicit FakeMail(bool withProgram = true)
    {
        if (withProgram) {
            const QString script = bin.filePath(QStringLiteral("xdg-email"));
            testsupport::writeFile(script, "#!/bin/sh\n"
                                           "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > \"$FAKE_MAIL_RECORD\"\n"
                                           "for a in \"$@\"; do last=\"$prev\"; prev=\"$a\"; done\n"
                                           "if [ -f \"$last\" ]; then echo present >> \"$FAKE_MAIL_RECORD\"; fi\n"
                                           "exit \"$FAKE_MAIL_CODE\"\n");
            QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        qputenv("PATH", bin.path().toLocal8Bit() + (withProgram ? ":" + oldPath : QByteArray()));
        qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
        qputenv("FAKE_MAIL_RECORD", bin.filePath(QStringLiteral("record")).toLocal8Bit());
    }
    ~FakeMail()
    {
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
        QDir root(cache.path() + QStringLiteral("/tmp/report-mail"));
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

    MailWindow()
        : ReportFixture(QStringLiteral("<SESSIONMARKER MARKTYPE=\"START\" TITLE=\"Visit: 2\"/><MOVIE DISPLAYNAME=\"Brushing\"/>"))
    {
        window->contactEmailString = QStringLiteral("Dr. Smith\n555 0100");
        window->Host.HideableWarning = [this](const QString &option, const QString &title, const QString &text) {
            warnings << option << title << text;
            return warningResult;
        };
        window->Host.Message = [this](const QString &text, const QString &caption) { messages.append({text, caption}); };
        Shown().eEmailAddress->setText(QStringLiteral("client@example.org"));
    }
};

} // namespace

TEST(ReportMail, HandsTheReportToTheMailProgram)
{
    FakeMail fake;
    qputenv("FAKE_MAIL_CODE", "0");
    MailWindow m;
    m.window->aSendEmail->trigger();
    ASSERT_EQ(m.warnings.size(), 3);
    EXPECT_EQ(m.warnings[0], QStringLiteral("ConfirmHIPAA"));
    EXPECT_EQ(m.warnings[1], QStringLiteral("Medical Record Privacy"));
    EXPECT_TRUE(m.warnings[2].startsWith(QStringLiteral("Please make sure that the email service you are using complies with your country\u2019s")));
    const QStringList args = fake.Record();
    ASSERT_GE(args.size(), 9);
    EXPECT_EQ(args.mid(0, 2), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject")}));
    EXPECT_EQ(args[2], QStringLiteral("Plendo Session Report: Visit: 2"));
    EXPECT_EQ(args[3], QStringLiteral("--body"));
    EXPECT_EQ(args[4], QStringLiteral("Attached is a summary of our occlusion discussion.\r\n\r\nSincerely,\r\n\r\nDr. Smith\n555 0100"));
    EXPECT_EQ(args[5], QStringLiteral("--attach"));
    EXPECT_EQ(QFileInfo(args[6]).fileName(), QStringLiteral("Visit  2 Plendo Session Report.pdf"));
    EXPECT_EQ(args[7], QStringLiteral("client@example.org"));
    EXPECT_EQ(args[8].trimmed(), QStringLiteral("present"));
    // The mail program reads the file later: it stays, private, until the next start.
    ASSERT_TRUE(QFileInfo::exists(args[6]));
    EXPECT_TRUE(testsupport::readFile(args[6]).startsWith("%PDF"));
    EXPECT_EQ(QFileInfo(args[6]).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(args[6]).path()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(m.messages.isEmpty());
    RemoveReportMailFolders();
    EXPECT_FALSE(QFileInfo::exists(args[6]));
}

TEST(ReportMail, ExitCodesAreExplained)
{
    struct Case {
        const char *code;
        const char *text;
    } const cases[] = {
        {"2", "MAPI Error: attachment not found"},
        {"3", "No compatible email sending was found.\r\nYou will need to install MAPI software before you can send email from Plendo."},
        {"5", "MAPI Error: cannot open file"},
        {"1", "Unspecified MAPI error"},
        {"4", "Unspecified MAPI error"},
    };
    for (const Case &k : cases) {
        FakeMail fake;
        qputenv("FAKE_MAIL_CODE", k.code);
        MailWindow m;
        m.window->aSendEmail->trigger();
        ASSERT_EQ(m.messages.size(), 1) << k.code;
        EXPECT_EQ(m.messages[0].first, QString::fromUtf8(k.text)) << k.code;
        EXPECT_EQ(m.messages[0].second, QStringLiteral("Email cancelled"));
        EXPECT_TRUE(fake.Attachments().isEmpty()) << k.code; // nothing left behind a failure
    }
    FakeMail none(false);
    MailWindow m;
    m.window->aSendEmail->trigger();
    ASSERT_EQ(m.messages.size(), 1);
    EXPECT_TRUE(m.messages[0].first.startsWith(QStringLiteral("No compatible email sending was found.")));
    EXPECT_TRUE(MailResultText(7).isEmpty());
}

TEST(ReportMail, CancelAndBadAddressStopBeforeAnyFile)
{
    FakeMail fake;
    qputenv("FAKE_MAIL_CODE", "0");
    MailWindow m;
    m.warningResult = 2;
    m.window->aSendEmail->trigger();
    EXPECT_EQ(m.warnings.size(), 3);
    EXPECT_TRUE(fake.Attachments().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(fake.bin.filePath(QStringLiteral("record"))));
    EXPECT_FALSE(QDir(fake.cache.path() + QStringLiteral("/tmp/report-mail")).exists());

    MailWindow bad;
    bad.window->eEmailAddress->setText(QStringLiteral("client@example"));
    EXPECT_FALSE(bad.window->lEmailAddressFlag->isHidden());
    bad.window->aSendEmail->trigger();
    EXPECT_TRUE(bad.warnings.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(fake.bin.filePath(QStringLiteral("record"))));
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
