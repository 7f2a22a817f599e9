#pragma once
// The real program as a separate process on the demo content, in a home of its own (public,
// data, config, cache and runtime folders under a temporary folder), on an X server (xcb) and
// driven with xdotool. The including test defines PLENDO_EXE and PLENDO_DEMO_DIR.
#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FirstStart.h"
#include "RegConfig.h"
#include "StartedLog.h"
#include "TestSupport.h"
#include "WinHelpers.h"
#include "form/FormWait.h"

// The first animation tile on the animations page of the demo content, in window coordinates: the
// first tile of the first group's row, right of the group caption, in the layout the program gives a
// new user's window (build-test/shots/program_animations.png shows it).
constexpr int kFirstTileX = 580;
constexpr int kFirstTileY = 70;

class ProgramRun {
public:
    ProgramRun()
    {
        const QString major = ProgramVersionText(QStringLiteral("1"), true);
        demo = QStringLiteral(PLENDO_DEMO_DIR "/PlendoV") + major;
        const QString common = fTmp.filePath(QStringLiteral("common"));
        for (const char *d : {"pub", "data", "config", "cache", "run"})
            QDir().mkpath(fTmp.filePath(QString::fromLatin1(d)));
        QFile::setPermissions(fTmp.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        AnswerUsageQuestion(fTmp.filePath("config"));
        // The update lists of the demo content, as an installation has them.
        const QString updates = common + QStringLiteral("/PlendoV") + major + QStringLiteral("/updates");
        QDir().mkpath(updates);
        for (const QString &list : QDir(demo + QStringLiteral("/updates")).entryList({QStringLiteral("*.upd")}, QDir::Files))
            QFile::copy(demo + QStringLiteral("/updates/") + list, updates + u'/' + list);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("PLENDO_PUBLIC_DIR", fTmp.filePath("pub"));
        env.insert("PLENDO_COMMON_DATA", common);
        env.insert("XDG_DATA_HOME", fTmp.filePath("data"));
        env.insert("XDG_CONFIG_HOME", fTmp.filePath("config"));
        env.insert("XDG_CACHE_HOME", fTmp.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", fTmp.filePath("run"));
        env.remove("PROGRAMDATA");
        env.insert("QT_QPA_PLATFORM", "xcb");
    }

    ~ProgramRun()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(120000);
        }
        if (elsewhere && elsewhere->state() != QProcess::NotRunning) {
            elsewhere->kill();
            elsewhere->waitForFinished(120000);
        }
    }

    // Whether the keys and clicks can reach a window: an X server and xdotool.
    static bool CanDrive()
    {
        return qEnvironmentVariableIsSet("DISPLAY") && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    }

    bool IsValid() const { return fTmp.isValid(); }
    QString Path(const QString &name) const { return fTmp.filePath(name); }
    QString Run() const { return demo + QStringLiteral("/Run"); }
    // The user data file (RECORDING and the user's presentations).
    QString UserFile() const
    {
        return fTmp.filePath(QStringLiteral("data/plendo/PlendoV") + ProgramVersionText(QStringLiteral("1"), true) +
                             QStringLiteral("/Plendo.dad"));
    }

    // Settings as the user's earlier runs left them, in this home's settings store.
    void SetSettings(const QList<QPair<QString, QString>> &values) const
    {
        testsupport::EnvScope scope;
        scope.Set("XDG_CONFIG_HOME", fTmp.filePath(QStringLiteral("config")));
        QObject owner;
        TRegConfig rc(&owner);
        rc.SetDefaultKeyBase();
        for (const auto &[name, value] : values)
            rc.SetString(name, value);
    }

    // A setting as the program left it in this home's settings store (invalid when none is stored).
    QVariant Setting(const QString &name) const
    {
        testsupport::EnvScope scope;
        scope.Set("XDG_CONFIG_HOME", fTmp.filePath(QStringLiteral("config")));
        QObject owner;
        TRegConfig rc(&owner);
        rc.SetDefaultKeyBase();
        return rc.ValueExists(name) ? rc.GetSetting(name) : QVariant();
    }

    // The update service the program asks ("HTTPRequest"), trusted through the environment only.
    void UseUpdateService(const QString &queryUrl, const QString &caFile)
    {
        SetSettings({{QStringLiteral("HTTPRequest"), queryUrl}});
        env.insert(QStringLiteral("PLENDO_TEST_CA_FILE"), caFile);
    }

    // Whether the lines stand in the log in this order.
    static bool InOrder(const QString &log, const QStringList &lines)
    {
        qsizetype from = 0;
        for (const QString &line : lines) {
            const qsizetype at = log.indexOf(line, from);
            if (at < 0)
                return false;
            from = at + line.size();
        }
        return true;
    }

    // A process of the program in this home, not yet started; output goes to the test's own.
    std::unique_ptr<QProcess> Make() const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(errorFile.isEmpty() ? QProcess::ForwardedChannels : QProcess::ForwardedOutputChannel);
        if (!errorFile.isEmpty())
            p->setStandardErrorFile(errorFile, QIODevice::Append);
        p->setProgram(QStringLiteral(PLENDO_EXE));
        return p;
    }

    // Starts the program that the test drives, with logging and -D, on the demo content.
    bool Start(const QStringList &extra = {})
    {
        return StartWith(QStringList{QStringLiteral("--Logging"), QStringLiteral("--SuppressSplashScreen"), QStringLiteral("-D"),
                                     QStringLiteral("-P"), Run()} +
                         extra);
    }

    // Starts the program that the test drives with exactly these arguments. Its log is the one
    // that was not in the public folder before this start (see Log()).
    bool StartWith(const QStringList &args)
    {
        fLog.Starting();
        process = Make();
        process->setArguments(args);
        process->start();
        return process->waitForStarted(10000);
    }

    // Waits until the form's start has ended (or the program ended).
    bool WaitShown()
    {
        return WaitUntil([&] { return Log().contains(QStringLiteral("FormShow - end")) || process->state() == QProcess::NotRunning; }, 180000)
            && process->state() == QProcess::Running;
    }

    // The log of the process the test started last (see StartedLog).
    QString Log() const { return fLog.Text(); }

    // Waits for a text in the log after the given position.
    bool WaitLog(const QString &text, qsizetype from = 0, int ms = 60000) const
    {
        return WaitUntil([&] { return Log().mid(from).contains(text); }, ms);
    }

    // The movie file the player holds: that of the log's last "OpenMovie: " line. The start opens
    // the current item's movie; a click on the tile of the movie already held shows it without
    // opening it again.
    QString LoadedMovie() const
    {
        const QString log = Log();
        const qsizetype at = log.lastIndexOf(QStringLiteral("OpenMovie: "));
        return at < 0 ? QString() : log.mid(at + 11).section(QStringLiteral("\r\n"), 0, 0);
    }

    static QString Xdotool(const QStringList &args)
    {
        QProcess x;
        x.start(QStringLiteral("xdotool"), args);
        x.waitForFinished(10000);
        return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
    }

    // The program's main window (mapped a little after the form's start ends); empty when none came.
    // Its children are native windows of the process too (the player's picture makes its parents
    // and their siblings native): xdotool lists a level of the window tree before the next, so the
    // first found is the top-level one, whether a window manager frames it or not.
    QString Window() const
    {
        QStringList windows;
        WaitUntil([&] {
            windows = Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--pid"), QString::number(process->processId()),
                               QStringLiteral("--class"), QStringLiteral("Plendo")})
                          .split(u'\n', Qt::SkipEmptyParts);
            return !windows.isEmpty();
        }, 60000);
        return windows.isEmpty() ? QString() : windows.first();
    }

    // Keys to the main window, focused first. Pressed and released through the X server's own
    // keyboard (XTEST) to whichever window holds the focus: with "--window" xdotool falls back to
    // events sent to that window for the rest of the keys once the focus has left it, and a key
    // that opens a window (Ctrl+N, Alt+P) moves the focus before its releases are sent. Those
    // sent releases leave the keys down on the server, which then swallows their next press,
    // in this program run or a later one on the same server.
    void Key(const QString &keys) const
    {
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), Window()});
        Xdotool({QStringLiteral("key"), keys});
    }

    // A shown window of the program whose title matches the pattern (xdotool's: an apostrophe
    // cannot be escaped in it, "What.s New"), now; "" when none shows.
    QString WindowMatching(const QString &pattern) const
    {
        return Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(process->processId()), QStringLiteral("--name"), pattern})
            .section(u'\n', 0, 0);
    }
    // The what's-new viewer's window, now; "" when none shows.
    QString WhatsNew() const { return WindowMatching(QStringLiteral("^What.s New$")); }

    // A start with what's new to read (nothing confirmed): once the window's start ended, the
    // viewer shows over it. Its window; "" when it did not come (or the start did not end).
    QString StartShowingWhatsNew(const QStringList &extra = {})
    {
        SetSettings({{QStringLiteral("LastWhatsNew"), QString()}});
        if (!Start(extra) || !WaitShown())
            return {};
        QString viewer;
        WaitUntil([&] { return !(viewer = WhatsNew()).isEmpty(); }, 60000);
        return viewer;
    }

    // The window of the program with exactly that title, waited for; "" when none came.
    QString WindowNamed(const QString &title, int ms = 60000) const
    {
        QString w;
        WaitUntil([&] {
            w = FindNamed(title);
            return !w.isEmpty();
        }, ms);
        return w;
    }

    // The visible windows of the program with that title, now.
    QStringList WindowsNamed(const QString &title) const
    {
        return Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                        QString::number(process->processId()), QStringLiteral("--name"),
                        QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$")})
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // Waits until no window of the program has that title.
    bool Gone(const QString &title) const
    {
        return WaitUntil([&] { return FindNamed(title).isEmpty(); }, 60000);
    }

    // Keys or typed text to a window of the program, focused first.
    static void KeysTo(const QString &window, const QString &keys)
    {
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        Xdotool({QStringLiteral("key"), keys});
    }
    static void TypeTo(const QString &window, const QString &text)
    {
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    // A click (left unless told) at a point of a window of the program: one xdotool run, so that
    // the click follows the move in order (a "--sync" move to where the pointer already is never returns).
    static void ClickIn(const QString &window, int x, int y, int button = 1)
    {
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
                 QStringLiteral("click"), QString::number(button)});
    }

    // A window's place and size as the X server has them; an empty rectangle when xdotool gives none.
    static QRect Geometry(const QString &window)
    {
        QMap<QString, int> v;
        for (const QString &line : Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n'))
            v[line.section(u'=', 0, 0)] = line.section(u'=', 1).toInt();
        return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                     v.value(QStringLiteral("HEIGHT")));
    }

    // A left click at a point of the main window.
    // Clicks a tile of a page just shown and waits for the click to reach it ("iDropClick: " after
    // from). A page's tiles are made in steps after the page shows, as its rows come into view: a
    // click that came before its tile is clicked again once the first has found nothing.
    bool ClickTile(int x, int y, qsizetype from) const
    {
        for (int tries = 0; tries < 12; ++tries) {
            Click(x, y);
            if (WaitLog(QStringLiteral("iDropClick: "), from, 5000))
                return true;
        }
        return false;
    }

    void Click(int x, int y) const
    {
        // Moved there first, so that the widget under the pointer has it before the press.
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), Window(), QString::number(x),
                 QString::number(y)});
        Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // The main window gets the keyboard with the search box left alone (the box takes the keys only
    // when the user goes to it): plain keys (P, L, the arrows) reach the form's commands rather
    // than the box's text.
    void FocusOffSearch() const { Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), Window()}); }

    // Turns to another program, as a user does: a small X program's window (xmessage) takes the
    // focus, through the window manager when one runs, else directly. True once it has it.
    bool FocusElsewhere()
    {
        elsewhere = std::make_unique<QProcess>();
        elsewhere->start(QStringLiteral("xmessage"), {QStringLiteral("-geometry"), QStringLiteral("+700+500"),
                                                      QStringLiteral("another program")});
        if (!elsewhere->waitForStarted(10000))
            return false;
        QString other;
        WaitUntil([&] {
            other = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                             QStringLiteral("Xmessage")})
                        .section(u'\n', 0, 0);
            return !other.isEmpty();
        }, 30000);
        if (other.isEmpty())
            return false;
        const bool manager = !Xdotool({QStringLiteral("getactivewindow")}).isEmpty();
        Xdotool({manager ? QStringLiteral("windowactivate") : QStringLiteral("windowfocus"), QStringLiteral("--sync"), other});
        return WaitUntil([&] { return ActiveWindow() == other; }, 30000);
    }

    // The active window: the window manager's when there is one, else (a bare X server) the window
    // that holds the input focus.
    static QString ActiveWindow()
    {
        const QString active = Xdotool({QStringLiteral("getactivewindow")});
        return active.isEmpty() ? Xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) : active;
    }

    // True when the active window is window or one of its native children: a child that takes the
    // focus (the player's picture, once a movie shows) leaves its top-level window the active one.
    static bool ActiveWithin(const QString &window)
    {
        QString id = ActiveWindow();
        for (int depth = 0; depth < 32 && !id.isEmpty(); ++depth) {
            if (id == window)
                return true;
            QProcess x;
            x.start(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-id"), id});
            x.waitForFinished(10000);
            static const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-fA-F]+)(.*)"));
            const QRegularExpressionMatch m = parent.match(QString::fromUtf8(x.readAllStandardOutput()));
            if (!m.hasMatch() || m.captured(2).contains(QStringLiteral("root window")))
                return false;
            bool ok = false;
            id = QString::number(m.captured(1).toULongLong(&ok, 16));
            if (!ok)
                return false;
        }
        return false;
    }

    // The picture of a window as the X server shows it (null when it cannot be taken).
    static QImage WindowImage(const QString &window)
    {
        QProcess shot;
        shot.start(QStringLiteral("import"), {QStringLiteral("-window"), window, QStringLiteral("png:-")});
        if (!shot.waitForFinished(120000))
            return QImage();
        return QImage::fromData(shot.readAllStandardOutput(), "PNG");
    }

    // How many pixels differ between two pictures of the same window.
    static int Differing(const QImage &a, const QImage &b)
    {
        if (a.isNull() || a.size() != b.size())
            return a.width() * a.height();
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }

    // Types text into a window of the program (into its focused box, whose text it replaces) and
    // waits until it shows (the text, not just a blinking cursor, changes hundreds of pixels): the
    // keys have then been handled. Typed again when the main window took the focus back meanwhile,
    // at most five times.
    static bool TypeShown(const QString &window, const QString &text)
    {
        const QImage before = WindowImage(window);
        for (int attempt = 0; attempt < 5; ++attempt) {
            Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            Xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+a")});
            Xdotool({QStringLiteral("type"), QStringLiteral("--window"), window, QStringLiteral("--delay"), QStringLiteral("40"), text});
            if (Xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) != window)
                continue;
            if (WaitUntil([&] { return Differing(before, WindowImage(window)) > 200; }, 30000))
                return true;
        }
        return false;
    }

    // A screenshot of the whole X screen under build-test/shots/.
    static void Shot(const QString &name)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            return;
        QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     testsupport::buildDir() + QStringLiteral("/shots/") + name});
    }

    // A screenshot of one window under build-test/shots/.
    static void ShotOf(const QString &window, const QString &name)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
            return;
        QDir().mkpath(testsupport::buildDir() + QStringLiteral("/shots"));
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), window,
                                                     testsupport::buildDir() + QStringLiteral("/shots/") + name});
    }

    QString demo;
    QProcessEnvironment env;
    // Where the program's standard error goes (appended) when set, for the test to read and pass on;
    // else to the test's own.
    QString errorFile;
    std::unique_ptr<QProcess> process;
    // The other program of FocusElsewhere.
    std::unique_ptr<QProcess> elsewhere;

private:
    QString FindNamed(const QString &title) const { return WindowsNamed(title).value(0); }

    QTemporaryDir fTmp;
    StartedLog fLog{fTmp.filePath(QStringLiteral("pub"))};
};

// Alt+P, then Save to File... with the file typed into the save dialog; the report window closes.
// `before` gets the report window first. Fails the calling test (ASSERT) when a step does not come.
inline void SaveReportThroughItsWindow(const ProgramRun &run, const QString &file,
                                       const std::function<void(const QString &report)> &before = {})
{
    run.Key(QStringLiteral("alt+p"));
    const QString report = run.WindowNamed(QStringLiteral("Plendo Session Report"));
    ASSERT_FALSE(report.isEmpty()) << run.Log().toStdString();
    if (before)
        before(report);
    bool written = false;
    for (int attempt = 1; attempt <= 3 && !written; ++attempt) {
        const qsizetype from = run.Log().size();
        ProgramRun::KeysTo(report, QStringLiteral("alt+s"));
        const QString save = run.WindowNamed(QStringLiteral("Session"));
        ASSERT_FALSE(save.isEmpty()) << "no save dialog";
        ProgramRun::KeysTo(save, QStringLiteral("ctrl+a"));
        ProgramRun::TypeTo(save, file);
        ProgramRun::KeysTo(save, QStringLiteral("Return"));
        // The name that reached the program when it refused a file other than the one typed.
        const QString refused = QStringLiteral("Report not written to ");
        QString arrived;
        written = WaitUntil([&] {
            const QString log = run.Log().mid(from);
            const qsizetype at = log.indexOf(refused);
            if (at >= 0)
                arrived = log.mid(at + refused.size()).section(QStringLiteral(": "), 0, 0);
            return QFileInfo(file).size() > 0 || (!arrived.isEmpty() && arrived != file);
        }, 60000) && arrived.isEmpty();
        if (written || arrived.isEmpty() || arrived == file)
            break;
        // xdotool's keys now and then lose one while the file dialog's completer pops up and
        // away (a person types slower than that): the program refused the mistyped name in a box.
        // Answer the box and type the name again.
        std::printf("the save dialog got \"%s\" for \"%s\"; typing it again\n", qPrintable(arrived), qPrintable(file));
        QString box;
        ASSERT_TRUE(WaitUntil([&] {
            for (const QString &w : run.WindowsNamed(QStringLiteral("Plendo Session Report")))
                if (w != report)
                    box = w;
            return !box.isEmpty();
        }, 60000)) << "no box for the refused name";
        ProgramRun::KeysTo(box, QStringLiteral("Return"));
        ASSERT_TRUE(WaitUntil([&] { return !run.WindowsNamed(QStringLiteral("Plendo Session Report")).contains(box); }, 60000));
    }
    if (!written)
        ProgramRun::Shot(QStringLiteral("report_save_not_written.png"));
    ASSERT_TRUE(written) << "report_save_not_written.png\n" << run.Log().toStdString();
    ASSERT_TRUE(run.Gone(QStringLiteral("Session")));
    ProgramRun::KeysTo(report, QStringLiteral("Escape"));
    ASSERT_TRUE(run.Gone(QStringLiteral("Plendo Session Report")));
}

// The shown windows of the program (its main window, the native windows inside it and whatever
// it opens: a popup menu is a window of its own), each with its height.
inline QMap<QString, int> ShownWindows(const ProgramRun &run)
{
    QMap<QString, int> windows;
    const QStringList found = ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--pid"), QString::number(run.process->processId()),
                                                   QStringLiteral("--name"), QStringLiteral(".*")})
                                  .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &w : found)
        windows.insert(w, ProgramRun::Geometry(w).height());
    return windows;
}

// A window of the program that was not there before and is tall (the main menu), or "".
inline QString NewTallWindow(const ProgramRun &run, const QMap<QString, int> &before)
{
    const QMap<QString, int> now = ShownWindows(run);
    for (auto w = now.cbegin(); w != now.cend(); ++w)
        if (!before.contains(w.key()) && w.value() > 100)
            return w.key();
    return QString();
}

// Opens the main menu (Alt+M), goes down to the item at that place (separators are passed over)
// and chooses it; shot: a screenshot of the open menu under that name.
inline void ChooseFromMainMenu(const ProgramRun &run, int place, const QString &shot = {})
{
    // The pointer rests off the window, so that no tip opens a window of its own.
    const QStringList screen = ProgramRun::Xdotool({QStringLiteral("getdisplaygeometry")}).split(u' ');
    ASSERT_EQ(screen.size(), 2);
    ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen[0].toInt() - 2),
                         QString::number(screen[1].toInt() - 2)});
    const QMap<QString, int> before = ShownWindows(run);
    run.Key(QStringLiteral("alt+m"));
    // The keys go to the menu once it is open (a window of its own, tall with the menu's items);
    // sent earlier they would move through the page behind it.
    ASSERT_TRUE(WaitUntil([&] { return !NewTallWindow(run, before).isEmpty(); }, 60000)) << "the main menu did not open";
    for (int i = 0; i < place; ++i)
        ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    if (!shot.isEmpty())
        ProgramRun::Shot(shot);
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

// Answers the file dialog of that title: the file typed into its name field, then Return; waits
// until the dialog is gone. shot: a screenshot of the typed dialog under that name.
inline void AnswerFileDialog(const ProgramRun &run, const QString &title, const QString &file, const QString &shot = {})
{
    const auto dialogs = [&] {
        return ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(run.process->processId()), QStringLiteral("--name"), title});
    };
    QString dialog;
    ASSERT_TRUE(WaitUntil([&] {
        dialog = dialogs().section(u'\n', 0, 0);
        return !dialog.isEmpty();
    }, 60000)) << "no dialog \"" << title.toStdString() << "\"";
    ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
    // The name field has the focus: its text is replaced by the whole path.
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), file});
    if (!shot.isEmpty())
        ProgramRun::Shot(shot);
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(WaitUntil([&] { return dialogs().isEmpty(); }, 60000)) << "the dialog \"" << title.toStdString() << "\" stayed";
}

// What a program process wrote to its standard error (the file it appended to), passed on to the
// test's own.
inline QString ProgramErrors(const QString &errorFile)
{
    const QByteArray errors = testsupport::readFile(errorFile);
    std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
    return QString::fromUtf8(errors);
}

// Checks that a program process ended with status 0 and without a sanitizer report. The leak
// checker's own tracer crashes now and then at a process's exit (tests/support/lsan-retry.sh): its
// exit status is then the sanitizer runtime's, not the program's.
inline void EndedCleanly(const QProcess &process, const QString &errorFile)
{
    const QString errors = ProgramErrors(errorFile);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "crashed";
    const bool tracerCrashed = errors.contains(QStringLiteral("Tracer caught signal")) &&
                               errors.contains(QStringLiteral("LeakSanitizer has encountered a fatal error"));
    if (!tracerCrashed) {
        EXPECT_EQ(process.exitCode(), 0);
    }
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_FALSE(errors.contains(QLatin1String(report))) << report;
}

inline void EndedCleanly(const ProgramRun &run)
{
    EndedCleanly(*run.process, run.errorFile);
}
