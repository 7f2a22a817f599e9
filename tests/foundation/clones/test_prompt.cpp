// The missing-program prompt: its texts, its buttons and the opening of the address.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "MissingProgram.h"
#include "WinHelpers.h"

namespace {

// Stands in for the desktop's browser.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL passed to the "https" handler, in order; the tests count it to tell whether the
    // prompt opened anything.
    QList<QUrl> opened;
public slots:
    // The slot name must stay "open", because SetUp registers the handler by this name as a string
    // and Qt invokes it by that name.
    void open(const QUrl &url) { opened.append(url); }
};

// Runs act on the first modal window of type T once it is up (the prompt runs its own loop).
template <class T>
void WhenModal(std::function<void(T *)> act)
{
    // The timer has no parent and is freed by deleteLater only once a matching window shows.
    // Polling every 10 ms is needed because the window only appears inside the blocking call made
    // after WhenModal returns.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopping before act matters: act may click a button whose handler runs another modal
            // loop, and that loop would otherwise fire this timer again on the same window.
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// What the prompt showed, copied out before a button is pressed, since the dialog is closed once
// the call returns.
struct TSeen {
    QString title, msg, no;
    QSize size;
    bool frameless = false;
};

} // namespace

class PromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From here on, any https URL opened through QDesktopServices reaches catcher.open instead
        // of a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    }
    void TearDown() override
    {
        // Both the handler and the translation hook are reset so that one test's settings do not
        // reach the next; only the second test sets GeneralWinXlate.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        GeneralWinXlate = nullptr;
    }
    // Shows the prompt and presses the named button, noting what the dialog showed.
    bool Prompt(bool outOfDate, const QString &address, const char *button, TSeen &seen)
    {
        // This is queued before PromptSupportProgram runs its own loop, which then fires the
        // timer. Capturing seen by reference is fine because the call blocks until the dialog
        // closes.
        WhenModal<QDialog>([&seen, button](QDialog *d) {
            auto *dlg = dynamic_cast<TdlgMissingProgram *>(d);
            // Any other dialog is rejected so that the blocking call still returns.
            if (!dlg) {
                d->reject();
                return;
            }
            seen = {dlg->Caption(), dlg->msg(), dlg->noText(), dlg->size(),
                    bool(dlg->windowFlags() & Qt::FramelessWindowHint)};
            // The button is looked up by object name, so the test passes "bYes" or "bNo".
            dlg->findChild<QPushButton *>(QLatin1String(button))->click();
        });
        // The result is the prompt's answer: true after Yes, false after No in the first test.
        return PromptSupportProgram(QStringLiteral("PDF Viewer"), QStringLiteral("Later"), address, outOfDate);
    }
    TUrlCatcher catcher;
};

TEST_F(PromptTest, YesOpensTheAddress)
{
    TSeen seen;
    EXPECT_TRUE(Prompt(false, QStringLiteral("https://example.org/get"), "bYes", seen));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("https://example.org/get")));
    EXPECT_EQ(seen.title, QStringLiteral("Missing Support Program"));
    EXPECT_EQ(seen.msg, QStringLiteral("The support program PDF Viewer is not installed.\r\n\r\n"
                                       "If you are connected to the internet, you can download this application now and then try again.\r\n\r\n"
                                       "Would you like to download PDF Viewer now?"));
    EXPECT_EQ(seen.no, QStringLiteral("Later"));
    EXPECT_EQ(seen.size, QSize(411, 184));
    EXPECT_TRUE(seen.frameless);

    // The same catcher is reused, so a count still at 1 shows that No opened nothing.
    EXPECT_FALSE(Prompt(false, QStringLiteral("https://example.org/get"), "bNo", seen));
    EXPECT_EQ(catcher.opened.size(), 1) << "declining opens nothing";
}

TEST_F(PromptTest, OutOfDateTextsAreTranslatedAndAFailedOpenIsReported)
{
    // Every text that goes through the hook comes back in brackets, so the expectations below show
    // which texts were translated, for example the title "[Out-of-Date Support Program]".
    GeneralWinXlate = [](const QString &s) { return QStringLiteral("[") + s + QStringLiteral("]"); };
    TSeen seen;
    QString boxText, boxTitle;
    // An address that cannot be opened: the error box appears after the prompt closed.
    WhenModal<QDialog>([&](QDialog *d) {
        if (auto *dlg = dynamic_cast<TdlgMissingProgram *>(d)) {
            seen.title = dlg->Caption();
            seen.msg = dlg->msg();
            WhenModal<QMessageBox>([&](QMessageBox *box) {
                boxText = box->text();
                boxTitle = box->windowTitle();
                box->accept();
            });
            dlg->bYes->click();
        }
    });
    // An empty address with outOfDate set: Yes is clicked, yet the result is false because opening
    // fails.
    EXPECT_FALSE(PromptSupportProgram(QStringLiteral("PDF Viewer"), QStringLiteral("Later"), QString(), true));
    EXPECT_EQ(seen.title, QStringLiteral("[Out-of-Date Support Program]"));
    EXPECT_TRUE(seen.msg.startsWith(QStringLiteral("[The installed version of the support program PDF Viewer is too old.")));
    EXPECT_TRUE(seen.msg.endsWith(QStringLiteral("Would you like to download PDF Viewer now?]")));
    EXPECT_EQ(boxText, QStringLiteral("[Sorry, could not load the appropriate webpage]"));
    EXPECT_EQ(boxTitle, QStringLiteral("[Error]"));
    EXPECT_TRUE(catcher.opened.isEmpty());
}

#include "test_prompt.moc"
