// The real program on the demo content, recording a session for "Client": three tiles shown and
// played, Alt+P opens the session report, which is saved as PDF; the report configuration, opened
// from the report window (Alt+C) and from the options' "Configure Session Reports...", changes the title and
// the next report carries it.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "ProgramRun.h"
#include "ReportFixture.h"

namespace {

// The first three animation tiles of the first group on the animations page of a new user's window,
// two in a row (build-test/shots/report_program_animations.png shows them).
constexpr QPoint kTiles[] = {{580, 70}, {680, 70}, {580, 175}};

// The display names of the demo animations, from the script that makes the demo content.
QMap<QString, QString> DemoDisplayNames()
{
    QMap<QString, QString> names;
    const QString script = QString::fromUtf8(testsupport::readFile(QStringLiteral(PLENDO_SOURCE_DIR "/tools/make-demo/make-demo")));
    static const QRegularExpression line(QStringLiteral("^  \"(\\w+)\\|([^|]+)\\|"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(script); it.hasNext();) {
        const auto m = it.next();
        names.insert(m.captured(1).toLower(), m.captured(2));
    }
    return names;
}

} // namespace

TEST(ReportProgram, ThreeTilesReportedSavedAndConfigured)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "the clicks go through an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    const QString reports = run.Path(QStringLiteral("reports"));
    QDir().mkpath(reports);
    ASSERT_TRUE(run.Start({QStringLiteral("--RECORD=Client"), QStringLiteral("--REPORTFOLDER=") + reports}));
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    run.FocusOffSearch();

    const QMap<QString, QString> displayNames = DemoDisplayNames();
    QStringList shown;
    for (const QPoint &tile : kTiles) {
        qsizetype from = run.Log().size();
        run.Key(QStringLiteral("ctrl+a"));
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea End"), from)) << run.Log().mid(from).toStdString();
        if (shown.isEmpty())
            ProgramRun::Shot(QStringLiteral("report_program_animations.png"));
        from = run.Log().size();
        run.Click(tile.x(), tile.y());
        ASSERT_TRUE(run.WaitLog(QStringLiteral("iDropClick: "), from)) << "no tile at " << tile.x() << "," << tile.y() << "\n"
                                                                        << run.Log().mid(from).toStdString();
        const QString clicked = run.Log().mid(from).section(QStringLiteral("iDropClick: "), 1).section(QStringLiteral("\r\n"), 0, 0);
        // The page gives way to the clicked movie (the first one held since the start).
        ASSERT_TRUE(run.WaitLog(QStringLiteral("AdjustMainArea Go: Movies"), from)) << run.Log().mid(from).toStdString();
        ASSERT_TRUE(run.LoadedMovie().contains(clicked.section(u'\\', -1), Qt::CaseInsensitive)) << run.Log().mid(from).toStdString();
        from = run.Log().size();
        run.Key(QStringLiteral("p"));
        ASSERT_TRUE(run.WaitLog(QStringLiteral("Session entry: ") + clicked, from)) << run.Log().mid(from).toStdString();
        const QString name = displayNames.value(clicked.section(u'\\', -1).toLower());
        ASSERT_FALSE(name.isEmpty()) << clicked.toStdString();
        shown << name;
    }
    shown.removeDuplicates();
    ASSERT_EQ(shown.size(), 3) << shown.join(u',').toStdString();

    const QString first = reports + QStringLiteral("/first.pdf");
    SaveReportThroughItsWindow(run, first, [](const QString &) { ProgramRun::Shot(QStringLiteral("report_program_window.png")); });
    const QString text = PdfText(first).simplified(); // long names wrap
    EXPECT_TRUE(text.contains(QStringLiteral("Client")));
    EXPECT_TRUE(text.contains(QStringLiteral("Plendo Session Report")));
    for (const QString &name : shown)
        EXPECT_TRUE(text.contains(name)) << name.toStdString() << "\n" << text.toStdString();

    // The configuration (from the report window) changes the title; the next report carries it.
    const QString second = reports + QStringLiteral("/second.pdf");
    SaveReportThroughItsWindow(run, second, [&](const QString &report) {
        // "&Configure Report..." through its letter.
        ProgramRun::KeysTo(report, QStringLiteral("alt+c"));
        const QString config = run.WindowNamed(QStringLiteral("Plendo Session Report Configuration"));
        ASSERT_FALSE(config.isEmpty()) << "Alt+C did not open the configuration";
        ProgramRun::KeysTo(config, QStringLiteral("ctrl+a"));
        ProgramRun::TypeTo(config, QStringLiteral("Bite Clinic Summary"));
        ProgramRun::Shot(QStringLiteral("report_program_config.png"));
        ProgramRun::KeysTo(config, QStringLiteral("Return"));
        ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Report Configuration")));
    });
    const QString configured = PdfText(second);
    EXPECT_TRUE(configured.contains(QStringLiteral("Bite Clinic Summary"))) << configured.toStdString();
    EXPECT_FALSE(configured.contains(QStringLiteral("Plendo Session Report"))) << configured.toStdString();

    // The options' "Configure Session Reports..." (page "Session Reports") opens the same dialog.
    run.Key(QStringLiteral("alt+o"));
    const QString options = run.WindowNamed(QStringLiteral("Options"));
    ASSERT_FALSE(options.isEmpty());
    auto click = [&](int x, int y) { ProgramRun::ClickIn(options, x, y); };
    click(84, 150); // the page in the list
    // The button on the page, once the page has been laid out.
    QString config;
    for (int i = 0; i < 10 && config.isEmpty(); ++i) {
        click(355, 338);
        config = run.WindowNamed(QStringLiteral("Plendo Session Report Configuration"), 3000);
    }
    ProgramRun::Shot(QStringLiteral("report_program_options.png"));
    ASSERT_FALSE(config.isEmpty()) << "the button was not hit (report_program_options.png)";
    ProgramRun::KeysTo(config, QStringLiteral("ctrl+a"));
    ProgramRun::TypeTo(config, QStringLiteral("Options Title"));
    ProgramRun::KeysTo(config, QStringLiteral("Return"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Report Configuration")));
    ProgramRun::KeysTo(options, QStringLiteral("alt+o"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Options")));
    const QString third = reports + QStringLiteral("/third.pdf");
    SaveReportThroughItsWindow(run, third);
    EXPECT_TRUE(PdfText(third).contains(QStringLiteral("Options Title"))) << PdfText(third).toStdString();

    EXPECT_FALSE(run.Log().contains(QStringLiteral("Seam: SessionReport")));
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
}
