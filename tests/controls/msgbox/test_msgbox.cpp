/*
 * Drives TMessageBox through its public routines. CreateMessageBox builds a box from a placement
 * mode and a button code, setText fills in the caption and body (with picture components and
 * arguments), and FormShow or show lays the box out before its geometry is read. The tests cover
 * button sets, Escape and close answers, link and picture layout, sized, wrapped and scrolled
 * text, link targets, copying, translation, placement against an anchor and notices. Modal
 * routines block, so WhenBoxShown acts on the box from a timer. Tests that change shared state
 * (MessageBoxHook, the MessageBoxButtons captions, the link opener, environment variables) set it
 * back at their end, because later tests read it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "TestSupport.h"
#include "controls/BoxDismissal.h"
#include "controls/QuilLabel.h"
#include "controls/QuilMessageBox.h"
#include "controls/QuilPanel.h"
#include "foundation/gui/XLate.h"

namespace {

// One visible button as the tests see it: its text, its ModalResult property and whether it is the
// default button.
struct Shown {
    QString caption;
    int result;
    bool isDefault;
};

QList<Shown> ShownButtons(TMessageBox &box)
{
    QList<Shown> r;
    // Hidden buttons are skipped, so the list keeps the b1, b2, b3 order and its size is the
    // number of buttons the code shows.
    for (QPushButton *b : {box.b1, box.b2, box.b3})
        if (!b->isHidden())
            r.append({b->text(), b->property("ModalResult").toInt(), b->isDefault()});
    return r;
}

// Runs action on the first message box once it is shown modally.
void WhenBoxShown(std::function<void(TMessageBox *)> action)
{
    // The timer has no parent and is started before the blocking dialog call. Every 10 ms it looks
    // for a visible TMessageBox among the top-level windows. It stops and schedules its own
    // deletion before running the action, so the action runs only once.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<TMessageBox *>(w); box && box->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(box);
                return;
            }
    });
    timer->start();
}

} // namespace

TEST(MessageBox, ButtonSets)
{
    struct Case {
        int code;
        QStringList captions;
        QList<int> results;
    };
    // Codes 6 and 7 show no buttons. Each caption carries the & that marks its keyboard mnemonic.
    const Case cases[] = {
        {0, {"&OK"}, {mrOk}},
        {1, {"&OK", "&Cancel"}, {mrOk, mrCancel}},
        {9, {"&OK", "&Cancel"}, {mrOk, mrCancel}},  // flag bits above the code are dropped
        {2, {"&Abort", "&Retry", "&Ignore"}, {mrAbort, mrRetry, mrIgnore}},
        {3, {"&Yes", "&No", "&Cancel"}, {mrYes, mrNo, mrCancel}},
        {4, {"&Yes", "&No"}, {mrYes, mrNo}},
        {5, {"&Cancel", "&Retry"}, {mrCancel, mrRetry}},
        {6, {}, {}},
        {7, {}, {}},
    };
    for (const Case &c : cases) {
        auto box = CreateMessageBox(1, c.code);
        box->setText("Caption", "Text");
        // FormShow lays the box out and returns without waiting for an answer, so its geometry can
        // be read at once.
        box->FormShow();
        const QList<Shown> shown = ShownButtons(*box);
        ASSERT_EQ(shown.size(), c.captions.size()) << c.code;
        for (int i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].caption, c.captions[i]) << c.code;
            EXPECT_EQ(shown[i].result, c.results[i]) << c.code;
        }
        // The row is centred in the box.
        if (!shown.isEmpty()) {
            // Button positions are relative to pButtons, so its x is added to get box coordinates.
            // The gap before b1 and the gap after the last shown button may differ by at most one
            // pixel.
            const int left = box->b1->x() + box->pButtons->x();
            // The shown buttons are always the first ones of b1..b3 here, so the last of them is
            // found by its index.
            QPushButton *last = std::array{box->b1, box->b2, box->b3}[shown.size() - 1];
            const int right = last->x() + last->width() + box->pButtons->x();
            EXPECT_LE(std::abs(left - (box->width() - right)), 1) << c.code;
        }
    }
}

TEST(MessageBox, CheckBoxWidensTheBoxAndPushesTheButtonsRight)
{
    auto box = CreateMessageBox(1, 1);
    box->setText("Warning", "Short.");
    // Passing true shows the check box ticked. The buttons must start at least 6 pixels past its
    // right edge, and the box must leave 3*75 plus two 14-pixel margins beyond that.
    box->SetShowNoMore(true);
    box->FormShow();
    const QCheckBox *cb = box->cbShowNoMore;
    EXPECT_TRUE(cb->isVisibleTo(box.get()));
    EXPECT_TRUE(cb->isChecked());
    EXPECT_GE(box->width(), 3 * 75 + 2 * 14 + cb->x() + cb->width() + 6);
    EXPECT_GE(box->b1->x(), cb->x() + cb->width() + 6);
    EXPECT_GT(box->b2->x(), box->b1->x());

    box->cbShowNoMore->setChecked(false);
    // GetShowNoMore follows the check box's current state, so a change made by the user shows up
    // in it.
    EXPECT_FALSE(box->GetShowNoMore());
}

TEST(MessageBox, ModalResultAndHook)
{
    QStringList hooked;
    // The hook receives the caption and the text exactly as passed, with %1 still in it rather
    // than the "x" argument.
    MessageBoxHook = [&](const QString &caption, const QString &text) { hooked << caption << text; };
    WhenBoxShown([](TMessageBox *box) { QTest::mouseClick(box->b2, Qt::LeftButton); });
    // With code 4 (Yes/No), b2 is No, so the click gives mrNo. The call returns only once the
    // timer's click has closed the box.
    EXPECT_EQ(QuilMessageDlg("Delete %1?", "Confirm", 4, 1, nullptr, {"x"}), mrNo);
    EXPECT_EQ(hooked, QStringList({"Confirm", "Delete %1?"}));

    // The pictures' routine does not count the message.
    hooked.clear();
    WhenBoxShown([](TMessageBox *box) { QTest::mouseClick(box->b1, Qt::LeftButton); });
    EXPECT_EQ(QuilMessageDlgImages("Text", "Caption", {}, 0, 1), mrOk);
    EXPECT_TRUE(hooked.isEmpty());
    // Cleared so that boxes in later tests do not write into the captured list, which ends with
    // this test.
    MessageBoxHook = nullptr;
}

TEST(MessageBox, Escape)
{
    struct Case {
        int code;
        bool notice;
        int expected;  // -1: the box stays open
    };
    const Case cases[] = {
        {1, false, mrCancel},  // the Cancel button
        {3, false, mrCancel},  // Yes/No/Cancel: Cancel, not No
        {4, false, mrNo},      // No is the cancel button of Yes/No
        {6, false, mrCancel},  // no buttons: Escape is the way out
        {0, false, -1},        // OK alone has no cancel button
        {6, true, -1},         // a notice is closed by its caller
    };
    for (const Case &c : cases) {
        auto box = CreateMessageBox(1, c.code);
        box->IsNotice = c.notice;
        box->setText("Caption", "Text");
        // open() shows the box window-modally and returns at once, unlike exec, so the key can
        // then be sent from the test itself.
        box->open();
        QTest::keyClick(box.get(), Qt::Key_Escape);
        if (c.expected < 0) {
            EXPECT_TRUE(box->isVisible()) << c.code;
        } else {
            EXPECT_FALSE(box->isVisible()) << c.code;
            EXPECT_EQ(box->result(), c.expected) << c.code;
        }
        // Boxes that stayed open are hidden before the next case.
        box->hide();
    }
}

// The answer of a box closed by the program (the system asking it to end): Escape's, else the only
// button's, so that an OK box goes too.
TEST(MessageBox, CancelAnswer)
{
    const struct {
        int code;
        int expected;
    } cases[] = {{0, mrOk}, {1, mrCancel}, {2, mrAbort}, {3, mrCancel}, {4, mrNo}, {5, mrCancel}, {6, mrCancel}};
    // Every code has an answer. Code 0 gives its only button, code 2 gives Abort, and code 6,
    // which has no buttons, gives mrCancel as Escape does.
    for (const auto &c : cases) {
        auto box = CreateMessageBox(1, c.code);
        box->setText("Caption", "Text");
        box->FormShow();
        EXPECT_EQ(box->CancelAnswer(), c.expected) << c.code;
    }
}

// A request to end the program while a menu is open over a box: the menu and the box end, and
// their waits (QMenu::exec, QDialog::exec) return, so that the close runs from the main loop.
TEST(MessageBox, AnEndRequestEndsAMenuOverABoxAndTheirWaitsReturn)
{
    QEventLoop mainLoop; // the program's main loop
    // waitingAfter starts true, so the last check fails if the code after box.exec never runs. The
    // other flags start false for the same reason.
    bool waitingInMenu = false, menuGone = false, guardClosedMenu = false, boxReturned = false, waitingAfter = true;
    // Each step is queued with singleShot so that it runs inside the wait started by the step
    // before it: the main loop, then box.exec, then menu.exec.
    QTimer::singleShot(0, &mainLoop, [&] {
        QDialog box;
        box.setModal(true);
        QTimer::singleShot(0, &box, [&] {
            QMenu menu;
            menu.addAction(QStringLiteral("Item"));
            QTimer::singleShot(50, &menu, [&] {
                // This fires while menu.exec waits, the innermost of the three waits.
                waitingInMenu = boxes::ModalWaitRunning();
                boxes::CloseOpenBoxes();
                menuGone = !menu.isVisible();
            });
            // A menu left open would hold the test.
            QTimer::singleShot(10000, &menu, [&] {
                // Reached only if CloseOpenBoxes left the menu open. The timer has the menu as its
                // context, so it is dropped with the menu once that lambda returns normally.
                guardClosedMenu = true;
                menu.close();
            });
            menu.exec(QPoint(10, 10));
        });
        // Returns only after CloseOpenBoxes has ended the box. The lines after it then run inside
        // the main loop's wait.
        box.exec();
        boxReturned = true;
        waitingAfter = boxes::ModalWaitRunning();
        mainLoop.quit();
    });
    mainLoop.exec();
    EXPECT_TRUE(waitingInMenu) << "the menu's wait runs above the box's and the main loop";
    EXPECT_TRUE(menuGone);
    EXPECT_FALSE(guardClosedMenu) << "the menu stayed open";
    EXPECT_TRUE(boxReturned);
    EXPECT_FALSE(waitingAfter) << "back in the main loop";
}

TEST(MessageBox, LinkLineLayout)
{
    auto box = CreateMessageBox(1, 0);
    box->setText("Links", "First line\r\n!HLink:the site!https://example.com/:kniLH! a few words\r\nLast line");
    box->FormShow();
    // Four labels: the first line, the link, the continuing words and the last line, as in the
    // markup tests.
    const QList<TQuilLabel *> &l = box->labels();
    ASSERT_EQ(l.size(), 4);
    const int line = QFontMetrics(l[0]->font()).lineSpacing();
    // Each \r\n pair shows as \n in the label text.
    EXPECT_EQ(l[0]->text(), "First line\n");
    EXPECT_EQ(l[1]->text(), "the site");
    EXPECT_TRUE(l[1]->font().underline());
    EXPECT_EQ(l[1]->toolTip(), "https://example.com/");
    // The link continues the first label's last (empty) line; the words follow on the same line.
    EXPECT_EQ(l[1]->y(), l[0]->y() + line);
    EXPECT_EQ(l[1]->x(), l[0]->x());
    EXPECT_EQ(l[2]->y(), l[1]->y());
    EXPECT_GE(l[2]->x(), l[1]->x() + l[1]->width());
    // The last line starts at the margin below them.
    EXPECT_EQ(l[3]->x(), 14);
    EXPECT_EQ(l[3]->y(), l[1]->y() + line);
    // 14 is the margin on each side, so the box reaches past the end of the words by at least that
    // much.
    EXPECT_GE(box->width(), l[2]->x() + l[2]->width() + 14);
    EXPECT_EQ(box->height(), l[3]->y() + l[3]->height() + 39 - 30 + 42);

    // A label with outside text in it keeps it as plain text.
    EXPECT_EQ(l[0]->textFormat(), Qt::PlainText);
}

TEST(MessageBox, CentredPictureAndUnknownPicture)
{
    QWidget source;
    // Picture components are matched by object name without regard to case, so "Logo" answers the
    // marker's "logo".
    source.setObjectName("Logo");
    source.resize(40, 30);
    auto box = CreateMessageBox(1, 0);
    box->setText("Picture", "!Image:C:logo:egamI!", {&source});
    box->FormShow();
    ASSERT_EQ(box->images().size(), 1);
    QWidget *picture = box->images()[0];
    // The picture widget is named mImage1 and takes the source's size. Centred, its x is half of
    // the box width less 40.
    EXPECT_EQ(picture->objectName(), "mImage1");
    EXPECT_EQ(picture->size(), QSize(40, 30));
    EXPECT_TRUE(picture->isVisibleTo(box.get()));
    EXPECT_EQ(picture->x(), (box->width() - 40) / 2);

    // setText alone builds the labels, so they can be read here without FormShow.
    auto none = CreateMessageBox(1, 0);
    none->setText("Picture", "a!Image:C:other:egamI!b", {&source});
    EXPECT_TRUE(none->images().isEmpty());
    EXPECT_EQ(none->labels().size(), 1);
    EXPECT_EQ(none->lBody0->text(), "ab");

    // A missing picture (a null entry, or one without a name) matches no marker, not even an empty one.
    QWidget unnamed;
    auto empty = CreateMessageBox(1, 0);
    // A null entry and a widget with no object name are both skipped. The empty marker name
    // therefore finds nothing, and the marker vanishes.
    empty->setText("Picture", "a!Image::egamI!b", {nullptr, &unnamed});
    EXPECT_TRUE(empty->images().isEmpty());
    EXPECT_EQ(empty->lBody0->text(), "ab");
}

TEST(MessageBox, SizedText)
{
    for (const char *quoted : {"\"TitleWidth*3.5\"", "'TitleWidth*3.5'"}) {
        auto box = CreateMessageBox(1, 4);
        box->setText("Usage information",
                     QStringLiteral("<SIZE WIDTH=%1>A long question that wraps over several lines of the body "
                                    "because the box is given a width of its own.").arg(quoted));
        box->FormShow();
        const int caption = QFontMetrics(box->pTitle->font()).horizontalAdvance("Usage information");
        // TitleWidth is the caption's pixel width in the title font. The body gets int(width *
        // 3.5), and the box adds 14 on each side, hence the +28.
        EXPECT_EQ(box->lBody0->width(), int(caption * 3.5)) << quoted;
        EXPECT_TRUE(box->lBody0->text().startsWith("A long question"));
        EXPECT_EQ(box->width(), box->lBody0->width() + 28);
    }
    // Without ">" the text shows as written; a failing expression takes the caption width.
    auto open = CreateMessageBox(1, 0);
    // Without > the tag is not taken, and the text shows as written.
    open->setText("C", "<SIZE WIDTH=12 and more");
    EXPECT_EQ(open->lBody0->text(), "<SIZE WIDTH=12 and more");
    auto bad = CreateMessageBox(1, 0);
    bad->setText("A caption of some width", "<SIZE WIDTH=\"TitleWidth*\">Body");
    bad->FormShow();
    // The expression "TitleWidth*" fails, so the body falls back to the caption's own width.
    EXPECT_EQ(bad->lBody0->width(),
              QFontMetrics(bad->pTitle->font()).horizontalAdvance("A caption of some width"));
}

namespace {
// Where a child's rectangle lies in the box.
QRect InBox(TMessageBox &box, QWidget *w)
{
    // Mapping the child's origin through all its parents gives its place in the box even when it
    // sits inside the scroll area's widget.
    return QRect(w->mapTo(&box, QPoint(0, 0)), w->size());
}
} // namespace

TEST(MessageBox, LongLinesWrapInsideTheWorkArea)
{
    const QString words = QString("Plendo could not read the presentation file. ").repeated(66);  // 3,036 characters
    // "/home/user/" is 11 characters, so this is 3,300 characters with no blank to break at.
    const QString path = QString("/home/user/").repeated(300);                                    // no blank at all
    struct Case {
        const char *what;
        QString text;
        QString joiner;  // what a line break stands for
    } cases[] = {
        {"words", words, " "},
        {"one long word", path, ""},
        {"sized", "<SIZE WIDTH=\"TitleWidth*100\">" + path, ""},
    };
    for (const Case &c : cases) {
        auto box = CreateMessageBox(1, 1);
        box->setText("Error", c.text);
        box->show();
        // WorkArea is the area the box must fit in. The whole frame, not only the client area,
        // must lie inside it.
        const QRect work = box->WorkArea();
        EXPECT_LE(box->width(), work.width()) << c.what;
        EXPECT_TRUE(work.contains(box->frameGeometry())) << c.what;
        // Wrapping alone is expected for these texts: no scroll area is made.
        EXPECT_EQ(box->BodyScroll(), nullptr) << c.what;
        // Nothing is lost: the lines put together give the text.
        QString shown = box->lBody0->text();
        // Wrapped words lose their blank to the line break, while a broken long word loses
        // nothing. Replacing \n with the joiner therefore gives the text back. indexOf('>') is -1
        // when there is no size tag, so mid(0) keeps the whole text. In the sized case it drops
        // the tag.
        EXPECT_EQ(shown.replace('\n', c.joiner), c.text.mid(c.text.indexOf('>') + 1)) << c.what;
        EXPECT_LE(InBox(*box, box->lBody0).right(), box->width() - 14) << c.what;
        for (QPushButton *b : {box->b1, box->b2}) {
            EXPECT_TRUE(b->isVisible()) << c.what;
            EXPECT_TRUE(box->rect().contains(InBox(*box, b))) << c.what;
        }
    }

    // A link after a long line starts the next line when the last one is full.
    auto link = CreateMessageBox(1, 0);
    // The link follows 3,036 characters of words, so it has to start a new line instead of running
    // past the right margin.
    link->setText("Links", words + "!HLink:the help pages!https://example.com/help:kniLH! and more");
    link->FormShow();
    for (TQuilLabel *l : link->labels())
        EXPECT_LE(InBox(*link, l).right(), link->width() - 14) << l->text().left(30).toStdString();
    EXPECT_LE(link->width(), link->WorkArea().width());
}

TEST(MessageBox, TallTextScrollsAndTheButtonsStay)
{
    QStringList lines;
    // 400 lines are far taller than any work area, so the body has to scroll.
    for (int i = 1; i <= 400; ++i)
        lines << QString("Line %1 of the list of files that were not copied").arg(i);
    auto box = CreateMessageBox(1, 4);
    box->setText("Files", lines.join("\r\n"));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const QRect work = box->WorkArea();
    EXPECT_LE(box->height(), work.height());
    EXPECT_TRUE(work.contains(box->frameGeometry()));
    // BodyScroll returns the scroll area only when the text does not fit. For the short text below
    // it is null.
    QScrollArea *scroll = box->BodyScroll();
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    // The text lies between the title and the buttons, and all of it can be scrolled into view.
    EXPECT_GE(InBox(*box, scroll).top(), box->pTitle->height());
    EXPECT_LE(InBox(*box, scroll).bottom(), InBox(*box, box->pButtons).top());
    EXPECT_TRUE(box->lBody0->isVisible());
    // The scrolled widget reaches at least to the label's bottom, so every line can be brought
    // into view.
    EXPECT_GE(scroll->widget()->height(), box->lBody0->y() + box->lBody0->height());
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    // At the scroll maximum the widget has moved up. Its y plus the label's bottom plus 9 then
    // meets the viewport's bottom exactly.
    EXPECT_EQ(scroll->widget()->y() + box->lBody0->y() + box->lBody0->height() + 9, scroll->viewport()->height());
    for (QPushButton *b : {box->b1, box->b2}) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(box->rect().contains(InBox(*box, b)));
    }
    // Laid out again (the check box added after showing), it still fits and scrolls.
    box->SetShowNoMore(true);
    EXPECT_LE(box->height(), work.height());
    ASSERT_NE(box->BodyScroll(), nullptr);
    EXPECT_TRUE(box->rect().contains(InBox(*box, box->cbShowNoMore)));

    // A centred picture scrolls with the text and stays centred in the box.
    QWidget source;
    source.setObjectName("Logo");
    source.resize(40, 30);
    auto pictured = CreateMessageBox(1, 0);
    pictured->setText("Files", "!Image:C:logo:egamI!\r\n" + lines.join("\r\n"), {&source});
    pictured->FormShow();
    ASSERT_NE(pictured->BodyScroll(), nullptr);
    ASSERT_EQ(pictured->images().size(), 1);
    // A centred picture is placed in the scroll area's widget so that it moves with the text.
    EXPECT_EQ(pictured->images()[0]->parentWidget(), pictured->BodyScroll()->widget());
    EXPECT_EQ(InBox(*pictured, pictured->images()[0]).x(), (pictured->width() - 40) / 2);

    // A short text in the same box needs no scrolling.
    auto small = CreateMessageBox(1, 0);
    small->setText("Files", lines.mid(0, 3).join("\r\n"));
    small->FormShow();
    EXPECT_EQ(small->BodyScroll(), nullptr);
    // A short text's label stays directly in bpBody.
    EXPECT_EQ(small->lBody0->parentWidget(), small->bpBody);
}

TEST(MessageBox, LinkTargets)
{
    QTemporaryDir pub, outside;
    // Local files are accepted as link targets only inside the directory named by
    // PLENDO_PUBLIC_DIR.
    qputenv("PLENDO_PUBLIC_DIR", pub.path().toLocal8Bit());
    QDir().mkpath(pub.path() + "/logs");
    testsupport::writeFile(pub.path() + "/logs/a.log", "x");
    testsupport::writeFile(outside.path() + "/b.sh", "x");
    // Makes a symbolic link inside the public directory that points at a file outside it.
    QFile::link(outside.path() + "/b.sh", pub.path() + "/link.sh");

    struct Case {
        QString target;
        QString expected;  // "" = refused
    };
    const Case cases[] = {
        {"https://example.com/help?x=1", "https://example.com/help?x=1"},
        {"HTTP://Example.com", "http://example.com"},
        {"mailto:support@example.com", "mailto:support@example.com"},
        {"http:///nohost", ""},
        {"javascript:alert(1)", ""},
        {"ftp://example.com/", ""},
        {"/bin/sh", ""},
        {"sh", ""},
        {pub.path() + "/logs/a.log", QUrl::fromLocalFile(QFileInfo(pub.path() + "/logs/a.log").canonicalFilePath()).toString()},
        {"file://" + pub.path() + "/logs/a.log", QUrl::fromLocalFile(QFileInfo(pub.path() + "/logs/a.log").canonicalFilePath()).toString()},
        {pub.path() + "/logs/../../" + QFileInfo(outside.path()).fileName() + "/b.sh", ""},
        // Letter case of the scheme and percent-encoded steps up do not get past the check.
        {"FILE://" + pub.path() + "/logs/a.log", QUrl::fromLocalFile(QFileInfo(pub.path() + "/logs/a.log").canonicalFilePath()).toString()},
        {"file://" + pub.path() + "/logs/%2e%2e/%2E%2E/" + QFileInfo(outside.path()).fileName() + "/b.sh", ""},
        {"file://" + pub.path() + "%2F..%2F" + QFileInfo(outside.path()).fileName() + "%2Fb.sh", ""},
        {pub.path() + "/link.sh", ""},  // a link inside that leads outside
        {outside.path() + "/b.sh", ""},
        {pub.path() + "/missing.txt", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageLinkUrl(c.target).toString(), c.expected) << c.target.toStdString();

    // A click opens only what is allowed.
    QList<QUrl> opened;
    // The opener is replaced by one that records each URL and reports success, so nothing is
    // actually opened.
    SetMessageLinkOpener([&](const QUrl &u) { opened.append(u); return true; });
    auto box = CreateMessageBox(1, 0);
    box->setText("Links", "!HLink:ok!https://example.com:kniLH! !HLink:bad!/bin/sh:kniLH!");
    box->FormShow();
    // Only the two link labels are underlined. The /bin/sh link is clicked too, but it never
    // reaches the opener.
    for (TQuilLabel *l : box->labels())
        if (l->font().underline())
            box->LinkClick(l);
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.com")}));
    SetMessageLinkOpener(nullptr);
    qunsetenv("PLENDO_PUBLIC_DIR");
}

TEST(MessageBox, CopyAndTranslate)
{
    auto box = CreateMessageBox(1, 0);
    box->setText("Caption", "Error: %1\r\nSee !HLink:help!https://h.org:kniLH!", {}, {"disk full"});
    // A double click on the title copies the body. The argument is filled in, \r\n stays, and the
    // link after "See " is not part of the copied text.
    box->pTitleDblClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Error: disk full\r\nSee ");

    // The translator rewrites the shared MessageBoxButtons captions, so every later box shows
    // upper-case captions until they are set back.
    TranslateMessageBoxButtons([](const QString &s) { return s.toUpper(); });
    auto translated = CreateMessageBox(1, 3);
    translated->setText("C", "T");
    translated->FormShow();
    EXPECT_EQ(translated->b1->text(), "&YES");
    EXPECT_EQ(translated->b3->text(), "&CANCEL");
    // The seven shared captions are restored in table order: OK, Yes, Abort, No, Cancel, Retry,
    // Ignore.
    const char *original[] = {"&OK", "&Yes", "&Abort", "&No", "&Cancel", "&Retry", "&Ignore"};
    for (int i = 0; i < 7; ++i)
        MessageBoxButtons[i].caption = original[i];
}

TEST(MessageBox, PlacementAgainstAnchor)
{
    QWidget host;
    host.setGeometry(200, 400, 300, 200);
    QWidget anchor(&host);
    anchor.setGeometry(50, 60, 20, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // at is the anchor's top-left corner on screen, since the anchor sits at (50, 60) in host.
    const QPoint at = host.mapToGlobal(QPoint(50, 60));
    // Mode 3 puts the box's left edge on that point, and mode 2 centres the box on it. In both
    // modes the bottom edge touches the anchor's top.
    for (int mode : {3, 2}) {
        auto box = CreateMessageBox(mode, 0, &anchor);
        box->setText("Delete", "Delete the group?\r\nIt cannot be undone.");
        box->FormShow();
        EXPECT_EQ(box->y() + box->height(), at.y()) << mode;  // the bottom edge on the anchor's top
        EXPECT_EQ(box->x(), mode == 3 ? at.x() : at.x() - box->width() / 2) << mode;
        // Tag is 1 only in mode 2.
        EXPECT_EQ(box->Tag, mode == 2 ? 1 : 0);
    }
}

TEST(MessageBox, NoticeTitleDragAndLinkHover)
{
    // A notice is shown at once, with its argument filled in and no buttons. It is closed by its
    // owner, here through reset.
    auto notice = QuilMessageNotice("Working on %1...", "Please wait", 1, {"the catalogue"});
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(ShownButtons(*notice).isEmpty());
    EXPECT_EQ(notice->lBody0->text(), "Working on the catalogue...");
    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The box's centre may be off the screen's centre by at most 2 pixels, counted as a Manhattan
    // distance.
    EXPECT_LE((notice->geometry().center() - screen.center()).manhattanLength(), 2);

    // A drag on the title moves the box with the mouse.
    const QPoint before = notice->pos();
    // A press on the title starts a drag, so TitleDragMode becomes 1 until the release.
    QTest::mousePress(notice->pTitle, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(TitleDragMode, 1);
    // The move event is built by hand with the left button held and a global position. Moving from
    // (50, 10) to (80, 25) shifts the box by (30, 15).
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 25), notice->pTitle->mapToGlobal(QPointF(80, 25)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(notice->pTitle, &move);
    EXPECT_EQ(notice->pos(), before + QPoint(30, 15));
    QTest::mouseRelease(notice->pTitle, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(TitleDragMode, 0);
    notice.reset();

    auto box = CreateMessageBox(1, 0);
    box->setText("Links", "See !HLink:help!https://h.org:kniLH!");
    box->FormShow();
    TQuilLabel *link = box->labels()[1];
    // Entering a link colours it pure blue, and leaving it puts back black.
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 0));
}

TEST(MessageBox, ButtonsThroughTheTranslator)
{
    QTemporaryDir tmp;
    // The config location is pointed into the temporary directory for this test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath("config")));
    const QString file = tmp.filePath("Plendo.X");
    // &amp; in the XML stands for the & in the captions, so "&Yes" maps to "&Ja".
    ASSERT_TRUE(testsupport::writeFile(file, "<?xml version=\"1.0\"?>\r\n<XLATE>\r\n"
                                             "<ITEM BASE=\"&amp;Yes\" TARGET=\"&amp;Ja\"/>\r\n"
                                             "<ITEM BASE=\"&amp;No\" TARGET=\"&amp;Nein\"/>\r\n"
                                             "</XLATE>\r\n"));
    {
        TXlate xlate;
        xlate.SetXlateFileStem(tmp.filePath("Plendo"));
        // The TXlate object is gone before the box is built, yet the box shows "&Ja". The shared
        // captions are changed when TranslateMessageBoxButtons runs, which is why two of them are
        // set back below.
        TranslateMessageBoxButtons(xlate.StringProcessor());
    }
    auto box = CreateMessageBox(1, 4);
    box->setText("Frage", "Weiter?");
    box->FormShow();
    EXPECT_EQ(box->b1->text(), "&Ja");
    EXPECT_EQ(box->b2->text(), "&Nein");
    EXPECT_EQ(MessageBoxButtons[0].caption, "&OK");  // no translation: the caption stays
    MessageBoxButtons[1].caption = "&Yes";
    MessageBoxButtons[3].caption = "&No";
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(MessageBox, TheBoxIsSizedToItsWholeText)
{
    const QString warning = QStringLiteral(
        "You are sharing Presentations with other computers.\r\nIf you add a local picture to a shared Presentation, "
        "the picture may not be available to other computers using your shared Presentations.\r\nYou should either "
        "remove this picture from the Presentation or make sure that the picture is available on other computers "
        "using the same file-path it uses on this computer.");
    const struct {
        const char *what;
        QString caption, text;
        bool check;
    } cases[] = {
        {"drop warning", QStringLiteral("Warning"), warning, true},
        {"cannot save", QStringLiteral("Export error:"),
         QStringLiteral("Cannot save Presentation file. Please try a different location."), false},
        {"sized", QStringLiteral("Warning"),
         QStringLiteral("<SIZE WIDTH=TitleWidth*4>Cannot save Presentation file. Please check the file permissions "
                        "and try a different location."),
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto box = CreateMessageBox(1, 1);
        box->setText(c.caption, c.text);
        if (c.check)
            box->SetShowNoMore(false);
        box->FormShow();
        // Each visible label with text must have no lines found by EndEllipsisLines at its
        // contents size, meaning no part of it is cut.
        for (TQuilLabel *l : box->findChildren<TQuilLabel *>()) {
            if (!l->isVisibleTo(box.get()) || l->text().isEmpty())
                continue;
            EXPECT_TRUE(l->EndEllipsisLines(l->contentsRect().size()).isEmpty()) << "cut: " << l->text().toStdString();
        }
        if (c.check) {
            // The box image is saved under the build directory's shots folder so it can be looked
            // at.
            const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
            QDir().mkpath(shots);
            EXPECT_TRUE(box->grab().save(shots + QStringLiteral("/msgbox-drop-warning.png")));
            // The check box is at least as wide as its size hint, and its right edge stays left of
            // b1.
            EXPECT_GE(box->cbShowNoMore->width(), box->cbShowNoMore->sizeHint().width()) << "the check box's text is cut";
            EXPECT_LE(InBox(*box, box->cbShowNoMore).right(), InBox(*box, box->b1).left());
        }
    }
}
