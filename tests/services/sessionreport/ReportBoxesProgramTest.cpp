// The session report window of the real program, driven as a user does (xdotool under Xvfb, the
// clipboard held by another process): what comes into it from outside cannot hang or flood it.
// HTML pasted into the print footer loads only pictures of regular local files within the notes'
// limits (never /dev/zero, a FIFO or a 7900 x 7900 picture), the user is told what was left out,
// and the picture kept shows again the next time the window opens. A logo path of the user data
// that names a FIFO leaves the preview, the configuration and the saved report working. A session
// title pasted with its line break is sent with its report; an attachment the mail program could
// not have is told as a failure.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QFileInfo>

#include "ClipboardOffer.h"
#include "CraftedPng.h"
#include "ProgramRun.h"
#include "ReportFixture.h"
#include "WinHelpers.h"

namespace {

// Points on the report window at a new user's first opening (end_with_*.png show them).
constexpr QPoint kReportPrintFooter{185, 192};
constexpr QPoint kReportEmailAddress{290, 305};

QString OpenReport(ProgramRun &run)
{
    run.Key(QStringLiteral("alt+p"));
    return run.WindowNamed(QStringLiteral("Plendo Session Report"));
}

// A window of that title other than the ones given, once it is up; "" when none came.
QString OtherWindowNamed(const ProgramRun &run, const QString &title, const QStringList &known)
{
    QString found;
    WaitUntil([&] {
        for (const QString &w : run.WindowsNamed(title))
            if (!known.contains(w))
                found = w;
        return !found.isEmpty();
    }, 60000);
    return found;
}

// The print footer the program stored (RTF), read while the program runs or after it.
QString StoredFooter(const ProgramRun &run)
{
    return run.Setting(QStringLiteral("PDFContact")).toString();
}

} // namespace

TEST(ReportBoxesProgram, PicturesPastedIntoTheFooterLoadWithinTheLimitsAndShowAgain)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    const QString pictures = run.Path(QStringLiteral("pictures"));
    QDir().mkpath(pictures);
    const QString good = pictures + QStringLiteral("/stamp.png");
    const QString large = pictures + QStringLiteral("/large.png");
    const QString fifo = pictures + QStringLiteral("/picture.fifo");
    ASSERT_TRUE(testsupport::writeFile(good, testsupport::pngBytes(Qt::darkCyan, 160, 80)));
    ASSERT_TRUE(testsupport::writeFile(large, testsupport::PngWithHeader(7900, 7900, QByteArray(64, '\0'))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString reports = run.Path(QStringLiteral("reports"));
    QDir().mkpath(reports);
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Client"), QStringLiteral("--REPORTFOLDER=") + reports}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();

    // HTML as a page or a document gives it, naming a device, a FIFO, a picture too large and a
    // good one.
    auto img = [](const QString &src) { return QStringLiteral("<p><img src=\"%1\"></p>").arg(src); };
    ClipboardOffer offer(QStringLiteral("Dr Footer"), QStringLiteral("<p>Dr Footer</p>") + img(QStringLiteral("file:///dev/zero")) +
                                                          img(QUrl::fromLocalFile(fifo).toString()) +
                                                          img(QUrl::fromLocalFile(large).toString()) +
                                                          img(QUrl::fromLocalFile(good).toString()));
    ASSERT_TRUE(offer.Ready());
    const QString report = OpenReport(run);
    ASSERT_FALSE(report.isEmpty()) << run.Log().toStdString();
    const qsizetype from = run.Log().size();
    ProgramRun::ClickIn(report, kReportPrintFooter.x(), kReportPrintFooter.y());
    ProgramRun::KeysTo(report, QStringLiteral("ctrl+v"));
    // Told what was left out and why, in a box over the window.
    const QString box = OtherWindowNamed(run, QStringLiteral("Plendo Session Report"), {report});
    ProgramRun::Shot(QStringLiteral("report_boxes_footer_refused.png"));
    ASSERT_FALSE(box.isEmpty()) << "no box (report_boxes_footer_refused.png)\n" << run.Log().mid(from).toStdString();
    const QString told = run.Log().mid(from);
    EXPECT_TRUE(told.contains(QStringLiteral("A picture was left out of the contact footer: it could not be read as a picture.")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("A picture of 7900 x 7900 pixels was left out of the contact footer"))) << told.toStdString();
    ProgramRun::KeysTo(box, QStringLiteral("Return"));
    ASSERT_TRUE(WaitUntil([&] { return !run.WindowsNamed(QStringLiteral("Plendo Session Report")).contains(box); }, 60000));
    ProgramRun::ShotOf(report, QStringLiteral("report_boxes_footer_pasted.png"));
    ProgramRun::KeysTo(report, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Report")));

    // Stored with the good picture only (its PNG as it came, not a 7900 x 7900 one).
    auto pictureCount = [](const QString &rtf) { return rtf.count(QStringLiteral("\\pict")); };
    ASSERT_TRUE(WaitUntil([&] { return StoredFooter(run).contains(QStringLiteral("Dr Footer")); }, 60000));
    EXPECT_EQ(pictureCount(StoredFooter(run)), 1) << StoredFooter(run).left(500).toStdString();
    EXPECT_LT(StoredFooter(run).size(), 20000);

    // Opened again, the footer shows its picture (printed in the report) and keeps it.
    const QString pdf = reports + QStringLiteral("/footer.pdf");
    SaveReportThroughItsWindow(run, pdf, [](const QString &report) {
        ProgramRun::ShotOf(report, QStringLiteral("report_boxes_footer_reopened.png"));
    });
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Dr Footer")));
    EXPECT_EQ(PdfPictures(pdf), 1) << "the footer's picture is printed";
    EXPECT_EQ(pictureCount(StoredFooter(run)), 1) << "kept after the window closed again";
    // The FIFO was never opened for reading: it is still there, as it was.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

// A user file (or a merge or shared file) naming a FIFO as the logo: the preview, the
// configuration and Save to File go on without it.
TEST(ReportBoxesProgram, ALogoPathNamingAFifoDoesNotHoldTheReport)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    const QString fifo = run.Path(QStringLiteral("logo.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(QFileInfo(run.UserFile()).path());
    ASSERT_TRUE(testsupport::writeFile(run.UserFile(), QStringLiteral("<PLENDO><SESSIONCONFIG CFG_LOGOTYPE=\"0\" CFG_LOGOFILE=\"%1\"/></PLENDO>")
                                                           .arg(fifo.toHtmlEscaped())
                                                           .toUtf8()));
    QFile::setPermissions(run.UserFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString reports = run.Path(QStringLiteral("reports"));
    QDir().mkpath(reports);
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Client"), QStringLiteral("--REPORTFOLDER=") + reports}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();

    const QString pdf = reports + QStringLiteral("/logo.pdf");
    SaveReportThroughItsWindow(run, pdf, [&](const QString &report) {
        // The preview draws the report's pages, the logo among them.
        ProgramRun::KeysTo(report, QStringLiteral("alt+p"));
        const QString preview = OtherWindowNamed(run, QStringLiteral("Plendo Session Report"), {report});
        ASSERT_FALSE(preview.isEmpty()) << "no preview\n" << run.Log().toStdString();
        ProgramRun::KeysTo(preview, QStringLiteral("Escape"));
        ASSERT_TRUE(WaitUntil([&] { return !run.WindowsNamed(QStringLiteral("Plendo Session Report")).contains(preview); }, 60000));
        // The configuration shows the logo picture.
        ProgramRun::KeysTo(report, QStringLiteral("alt+c"));
        const QString config = run.WindowNamed(QStringLiteral("Plendo Session Report Configuration"));
        ASSERT_FALSE(config.isEmpty()) << "Alt+C did not open the configuration\n" << run.Log().toStdString();
        ProgramRun::KeysTo(config, QStringLiteral("Escape"));
        ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Report Configuration")));
    });
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Client")));
    EXPECT_TRUE(run.Log().contains(QStringLiteral("Report picture refused: \"") + fifo + QStringLiteral("\" is not a regular file.")))
        << run.Log().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}

namespace {

// A stand-in xdg-email first on the program's PATH: it records its arguments, one a line (a line
// break inside one shows as a line of its own), and whether the attachment is there.
struct FakeXdgEmail {
    explicit FakeXdgEmail(ProgramRun &run) : record(run.Path(QStringLiteral("xdg-email.record")))
    {
        const QString bin = run.Path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString script = bin + QStringLiteral("/xdg-email");
        testsupport::writeFile(script, "#!/bin/sh\n"
                                       "for a in \"$@\"; do printf 'ARG %s\\n' \"$a\"; done > \"$FAKE_MAIL_RECORD.part\"\n"
                                       "prev=; att=; for a in \"$@\"; do [ \"$prev\" = --attach ] && att=\"$a\"; prev=\"$a\"; done\n"
                                       "if [ -f \"$att\" ] && [ -r \"$att\" ]; then echo PRESENT >> \"$FAKE_MAIL_RECORD.part\"; fi\n"
                                       "mv \"$FAKE_MAIL_RECORD.part\" \"$FAKE_MAIL_RECORD\"\n"
                                       "exit 0\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        run.env.insert(QStringLiteral("PATH"), bin + u':' + run.env.value(QStringLiteral("PATH")));
        run.env.insert(QStringLiteral("FAKE_MAIL_RECORD"), record);
    }
    QString Recorded() const { return QString::fromUtf8(testsupport::readFile(record)); }
    // The argument after --attach (its first line).
    QString Attachment() const
    {
        const QStringList lines = Recorded().split(u'\n');
        const qsizetype at = lines.indexOf(QStringLiteral("ARG --attach"));
        return at >= 0 && at + 1 < lines.size() ? lines[at + 1].mid(4) : QString();
    }
    QString record;
};

// Names the session with the title on the clipboard (pasted into the title dialog, Alt+S).
void RecordWithPastedTitle(ProgramRun &run)
{
    run.Key(QStringLiteral("alt+s"));
    const QString dialog = run.WindowNamed(QStringLiteral("Record Plendo Session"));
    ASSERT_FALSE(dialog.isEmpty()) << run.Log().toStdString();
    ProgramRun::KeysTo(dialog, QStringLiteral("ctrl+a"));
    ProgramRun::KeysTo(dialog, QStringLiteral("ctrl+v"));
    ProgramRun::KeysTo(dialog, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Record Plendo Session")));
}

// Alt+P, the address typed, Send Email (Alt+E); the report window stays open.
QString SendFromTheReport(ProgramRun &run)
{
    const QString report = OpenReport(run);
    EXPECT_FALSE(report.isEmpty()) << run.Log().toStdString();
    ProgramRun::ClickIn(report, kReportEmailAddress.x(), kReportEmailAddress.y());
    EXPECT_TRUE(ProgramRun::TypeShown(report, QStringLiteral("client@example.org")));
    ProgramRun::KeysTo(report, QStringLiteral("alt+e"));
    return report;
}

} // namespace

// "Smith, John" pasted with its line break: the mail program gets the report under a name without
// it, and the file is there.
TEST(ReportBoxesProgram, ATitlePastedWithItsLineBreakIsSentWithItsReport)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    FakeXdgEmail mail(run);
    ASSERT_TRUE(run.Start({QStringLiteral("--OPTION=ConfirmHIPAA=False")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();
    ClipboardOffer offer(QStringLiteral("Smith, John\r\n"));
    ASSERT_TRUE(offer.Ready());
    ASSERT_NO_FATAL_FAILURE(RecordWithPastedTitle(run));
    // The title as pasted, line break and all, is the session's (saved with its START).
    auto storedTitle = [&] {
        try {
            TXML doc;
            doc.XMLFromFile(run.UserFile());
            TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr;
            TXMLElement *record = root ? root->FirstElement(QStringLiteral("RECORDING")) : nullptr;
            if (record)
                for (TXMLElement *e : record->Elements())
                    if (e->GetAttribute(QStringLiteral("MARKTYPE")) == QLatin1String("START"))
                        return e->GetAttribute(QStringLiteral("TITLE"));
        } catch (...) {
        }
        return QString(); // not saved yet
    };
    ASSERT_TRUE(WaitUntil([&] { return storedTitle().startsWith(QStringLiteral("Smith, John")); }, 60000)) << run.Log().toStdString();
    EXPECT_TRUE(storedTitle().contains(u'\n')) << storedTitle().toStdString();

    const qsizetype from = run.Log().size();
    const QString report = SendFromTheReport(run);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(mail.record); }, 120000)) << run.Log().mid(from).toStdString();
    ASSERT_TRUE(run.WaitLog(QStringLiteral("Email: xdg-email ended with 0"), from)) << run.Log().mid(from).toStdString();
    const QString attachment = mail.Attachment();
    EXPECT_EQ(QFileInfo(attachment).fileName(), QString::fromUtf16(u"Smith\u201A John  Plendo Session Report.pdf")) << mail.Recorded().toStdString();
    EXPECT_EQ(FileNameText(attachment), attachment);
    EXPECT_TRUE(mail.Recorded().contains(QStringLiteral("\nPRESENT"))) << "the mail program can have the file\n"
                                                                      << mail.Recorded().toStdString();
    EXPECT_TRUE(testsupport::readFile(attachment).startsWith("%PDF"));
    // Sent: nothing to tell.
    EXPECT_EQ(run.WindowsNamed(QStringLiteral("Email failed")).size(), 0);
    ProgramRun::KeysTo(report, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Report")));

    // The next start removes the sent report.
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    ASSERT_TRUE(QFileInfo::exists(attachment));
    // (Named on the command line: the recording left on would else ask for its title.)
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Next")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return !QFileInfo::exists(attachment); }, 60000)) << "a sent report stays after the next start";
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
}

// An attachment whose path the hand-over would cut (a cache folder with a comma and a quote) is
// told as a failure, and xdg-email is not asked.
TEST(ReportBoxesProgram, AnAttachmentTheMailProgramCannotHaveIsToldAsAFailure)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the keys go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    FakeXdgEmail mail(run);
    const QString cache = run.Path(QStringLiteral("cache, o'q"));
    QDir().mkpath(cache);
    run.env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Client"), QStringLiteral("--OPTION=ConfirmHIPAA=False")}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();

    const qsizetype from = run.Log().size();
    const QString report = SendFromTheReport(run);
    const QString box = run.WindowNamed(QStringLiteral("Email failed"));
    ProgramRun::Shot(QStringLiteral("report_boxes_mail_failed.png"));
    ASSERT_FALSE(box.isEmpty()) << "the failure was not told (report_boxes_mail_failed.png)\n" << run.Log().mid(from).toStdString();
    EXPECT_TRUE(run.Log().mid(from).contains(QStringLiteral("Email: the attachment cannot be handed over"))) << run.Log().mid(from).toStdString();
    EXPECT_FALSE(QFileInfo::exists(mail.record)) << "xdg-email was asked";
    ProgramRun::KeysTo(box, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Email failed")));
    ProgramRun::KeysTo(report, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Report")));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitCode(), 0);
}
