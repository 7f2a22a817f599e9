// The session report window, its configuration dialog and the session notes window made alone and
// shrunk to 120x80: each stays at a minimum size of its own (from its layouts), at which its
// controls keep their own room, lie inside the window and overlap none of the others. On a
// display (xcb) the X window is resized from outside with xdotool, on a bare server and under
// openbox; offscreen the window is resized by the program. The windows at their minimum are kept
// under build-test/shots/.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>

#include "PlendoSessionReport.h"
#include "SessionNotesDialog.h"
#include "SessionReportConfig.h"
#include "TestSupport.h"
#include "XML.h"
#include "form/FormWait.h"

namespace {

bool OnDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

QString Xdotool(const QStringList &args)
{
    QProcess x;
    x.start(QStringLiteral("xdotool"), args);
    x.waitForFinished(10000);
    return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
}

// The X window's size as the server has it.
QSize ServerSize(const QWidget *window)
{
    QSize size;
    for (const QString &line : Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                        QString::number(window->winId())})
                                   .split(u'\n')) {
        if (line.startsWith(QLatin1String("WIDTH=")))
            size.setWidth(line.mid(6).toInt());
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}

// openbox on the test's display for as long as it lives.
class WindowManager {
public:
    bool Start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            return false;
        fProcess.start(QStringLiteral("openbox"), {});
        return fProcess.waitForStarted(10000) && WaitUntil([] {
            QProcess p;
            p.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            p.waitForFinished(10000);
            return p.readAllStandardOutput().contains("window id");
        }, 30000);
    }
    ~WindowManager()
    {
        if (fProcess.state() == QProcess::NotRunning)
            return;
        fProcess.terminate();
        if (!fProcess.waitForFinished(10000))
            fProcess.kill();
        fProcess.waitForFinished(10000);
    }

private:
    QProcess fProcess;
};

// The controls a user works with or reads, visible in the window.
QList<QWidget *> Controls(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        const auto *label = qobject_cast<QLabel *>(w);
        if ((label && !label->text().isEmpty()) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
            qobject_cast<QTextEdit *>(w) || qobject_cast<QComboBox *>(w))
            controls << w;
    }
    return controls;
}

QString Name(const QWidget *w) { return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(); }

// At the window's present size: each control inside the window, no smaller than it needs, and
// clear of every other control (one inside another, as a combo box's own parts, aside).
void ExpectUsable(QWidget *window)
{
    const QList<QWidget *> controls = Controls(window);
    ASSERT_GE(controls.size(), 4);
    for (QWidget *c : controls) {
        const QRect r(c->mapTo(window, QPoint(0, 0)), c->size());
        EXPECT_TRUE(window->rect().contains(r)) << Name(c).toStdString() << " leaves the window";
        const QSize need = c->minimumSizeHint();
        if (!qobject_cast<QTextEdit *>(c)) {
            EXPECT_GE(c->width(), need.width()) << Name(c).toStdString() << " is squeezed";
        }
        // A line's text shows whole.
        if (const auto *edit = qobject_cast<QLineEdit *>(c)) {
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width() - 4)
                << Name(c).toStdString() << " cuts \"" << edit->text().toStdString() << "\"";
        }
    }
    for (qsizetype i = 0; i < controls.size(); ++i)
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            QWidget *a = controls[i], *b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            const QRect ra(a->mapTo(window, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(window, QPoint(0, 0)), b->size());
            EXPECT_FALSE(ra.intersects(rb)) << Name(a).toStdString() << " overlaps " << Name(b).toStdString();
        }
}

void Shot(QWidget *window, const QString &name)
{
    const QString dir = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    window->grab().save(dir + u'/' + name);
}

// Shrinks the shown window to 120x80 (from outside on a display) and checks that it stays at its
// minimum, then that it is usable there.
void ShrinkAndCheck(QWidget *window, const QString &shot)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    const QSize minimum = window->minimumSize();
    EXPECT_GT(minimum.width(), 120);
    EXPECT_GT(minimum.height(), 80);
    if (OnDisplay()) {
        Xdotool({QStringLiteral("windowsize"), QString::number(window->winId()), QStringLiteral("120"), QStringLiteral("80")});
        // The resize reaches the window (or the manager refuses it), and the window grows back.
        EXPECT_TRUE(WaitUntil([&] {
            QApplication::processEvents();
            const QSize server = ServerSize(window);
            return window->width() >= minimum.width() && window->height() >= minimum.height() &&
                   server.width() >= minimum.width() && server.height() >= minimum.height();
        }, 30000)) << "left at " << window->width() << "x" << window->height() << ", minimum " << minimum.width() << "x"
                   << minimum.height();
    } else {
        window->resize(120, 80);
        EXPECT_GE(window->width(), minimum.width());
        EXPECT_GE(window->height(), minimum.height());
    }
    window->resize(minimum);
    ASSERT_TRUE(WaitUntil([&] {
        QApplication::processEvents();
        return window->size() == minimum;
    }, 30000));
    QApplication::processEvents();
    ExpectUsable(window);
    Shot(window, shot);
}

struct Kind {
    const char *name;
    std::function<std::unique_ptr<QWidget>()> make;
    // Runs once the window shows (which fills it).
    std::function<void(QWidget *)> shown = {};
};

const Kind kKinds[] = {
    {"report", [] { return std::unique_ptr<QWidget>(std::make_unique<TfSessionReport>()); },
     [](QWidget *w) {
         // The session title is the user's text.
         static_cast<TfSessionReport *>(w)->lTitle->setText(QStringLiteral("Follow-up examination of the lower jaw"));
     }},
    {"configuration", [] { return std::unique_ptr<QWidget>(std::make_unique<TfSessionReportConfig>()); }},
    {"notes (two columns)", [] {
         auto w = std::make_unique<TfSessionNotes>(nullptr);
         w->DefaultNotes = QStringLiteral("{\\rtf1\\ansi Provided notes.\\par}");
         w->DefaultTitle = QStringLiteral("Good opening, no muscles (side)");
         w->ReShow();
         return std::unique_ptr<QWidget>(std::move(w));
     }},
    {"notes (one column)", [] {
         auto w = std::make_unique<TfSessionNotes>(nullptr);
         w->DefaultTitle = QStringLiteral("Chew left");
         w->ReShow();
         return std::unique_ptr<QWidget>(std::move(w));
     }},
};

void RunAll(const QString &suffix)
{
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<QWidget> window = k.make();
        window->show();
        if (k.shown)
            k.shown(window.get());
        const QString shot = QString::fromLatin1(k.name).split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts).join(u'_');
        ShrinkAndCheck(window.get(), QStringLiteral("minimum_") + shot + suffix + QStringLiteral(".png"));
    }
}

// Under the window manager first: windows made after a bare run were not mapped by it.
TEST(WindowMinimum, NoSmallerThanItsLayoutsUnderAWindowManager)
{
    if (!OnDisplay() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "a window manager needs a display";
    WindowManager manager;
    if (!manager.Start())
        GTEST_SKIP() << "no window manager (openbox) to run";
    RunAll(QStringLiteral("_wm"));
}

TEST(WindowMinimum, NoSmallerThanItsLayoutsWithoutAWindowManager)
{
    if (OnDisplay() && QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "the window is resized from outside with xdotool";
    RunAll(OnDisplay() ? QStringLiteral("_bare") : QStringLiteral("_offscreen"));
}

} // namespace
