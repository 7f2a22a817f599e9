// The options dialog built from definitions: placement, value loading and the commands it sends,
// radio buttons, shortcuts, the remembered page, illustrations and rich texts.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QScreen>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "TestSupport.h"
#include "controls/DialogMessage.h"
#include "controls/OptionDlg.h"
#include "controls/PlendoOptions.h"
#include "foundation/RegConfig.h"
#include "foundation/XML.h"

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const char *const kDefinitions = R"(<OPTIONDEFINITIONS VSPACE="5" FONT-SIZE="9">
<PAGES FONT-SIZE="9">
<PAGE NAME="Layout">
<HEADING NAME="hOne" TITLE="One"/>
<OPTION NAME="Name" TYPE="Text" WIDTH="20mM"/>
<OPTION NAME="Count" TYPE="UpDown" Min="0" Max="50">7</OPTION>
<TEXT NAME="tCount" ANCHOR="udCount" HPOSITION="Next" VPOSITION="Same" GAP="6">Count</TEXT>
<OPTION NAME="Flag" TYPE="CheckBox" TITLE="Flag" VGAP="1.5h" INDENT="12"/>
<HEADING NAME="hGone" TITLE="Gone" DISABLED="True"/>
<OPTION NAME="Hidden1" TYPE="CheckBox" TITLE="Hidden"/>
<TEXT NAME="tHidden">gone too</TEXT>
<HEADING NAME="hBack" TITLE="Back"/>
<OPTION NAME="After" TYPE="CheckBox" TITLE="After"/>
<TEXT NAME="tLink" CONTENT="RTF">{\rtf1\ansi See http://example.com/help for more.\par}</TEXT>
</PAGE>
<PAGE NAME="Commands">
<OPTION NAME="Size" TYPE="TrackBar" Min="4" Max="24" COMMAND="!Size">10</OPTION>
<OPTION NAME="AtMin" TYPE="TrackBar" Min="0" Max="10" COMMAND="!AtMin">0</OPTION>
<OPTION NAME="Bold" TYPE="CheckBox" TITLE="Bold" COMMAND="Bold">True</OPTION>
<OPTION NAME="Mode" TYPE="RadioGroup" TITLE="Mode" COMMAND="null" VALUE="B"><CHOICE>A</CHOICE><CHOICE>B</CHOICE></OPTION>
<OPTION NAME="Big" TYPE="UpDown" Min="0" Max="100">50</OPTION>
<OPTION NAME="Words" TYPE="Text" COMMAND="Words">w</OPTION>
</PAGE>
<PAGE NAME="Radios">
<OPTION NAME="Side" TYPE="RadioButton" FLOW="True" NUDGE="-1000">Left</OPTION>
<OPTION NAME="Side_Top" TYPE="RadioButton" TITLE="Top" SHORTCUT="Alt+T" COMMAND="null">Top</OPTION>
<OPTION NAME="Side_Left" TYPE="RadioButton" TITLE="Left" SHORTCUT="Alt+L" ENABLED="Unlock" COMMAND="null">Left</OPTION>
<OPTION NAME="Unlock" TYPE="CheckBox" TITLE="Unlock" SHORTCUT="Alt+U"/>
<IMAGE NAME="iSide">pic%Side%</IMAGE>
</PAGE>
<PAGE NAME="Boxes">
<BOX NAME="bxOne" TITLE="Framed"/>
<OPTION NAME="InBox" TYPE="CheckBox" TITLE="In the frame" INDENT="10"/>
<TEXT NAME="tInBox" ANCHOR="InBox" HPOSITION="Next" VPOSITION="Text" GAP="4">(click me)</TEXT>
<OPTION NAME="Wide" TYPE="Button" TITLE="Wide button"/>
<BOX NAME="bxEnd" ANCHOR="bxOne" VGAP="3"/>
<OPTION NAME="AfterBox" TYPE="CheckBox" TITLE="After"/>
</PAGE>
<PAGE NAME="Rules" ONTIMER="Tick" TIMER="1">
<OPTION NAME="Lines" TYPE="UpDown" Min="0" Max="4" Increment="2">2</OPTION>
<OPTION NAME="Position" TYPE="Text" ENABLED="Lines!=0"/>
<OPTION NAME="Format" TYPE="Text" ENABLED="Mode2=Custom"/>
<OPTION NAME="Mode2">Short</OPTION>
<OPTION NAME="Reply" TYPE="Label"/>
<OPTION NAME="Answer" TYPE="Label" WRAP="True"/>
<OPTION NAME="AfterAnswer" TYPE="CheckBox" TITLE="After the answer"/>
</PAGE>
</PAGES>
</OPTIONDEFINITIONS>)";

struct Sent {
    QString command;
    bool withDialog;
    bool operator==(const Sent &) const = default;
};

class OptionDialog : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::unique_ptr<TRegConfig> rc;
    TQuilOptionsDlg od;
    std::vector<Sent> sent;
    QWidget pictures;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(tmp.filePath(QStringLiteral("xdg"))));
        rc = std::make_unique<TRegConfig>();
        rc->SetKeyBase(QStringLiteral("\\Software\\OptionDlgTest"));
        od.xmlDefinition()->XMLFromString(QString::fromUtf8(kDefinitions));
        od.SetCallBack([this](const QString &command, QWidget *dialog, TQuilOptionsDlg &) {
            sent.push_back({command, dialog != nullptr});
        });
        for (const auto &[name, size] : {std::pair{"picTop", QSize(30, 20)}, std::pair{"picLeft", QSize(60, 40)}}) {
            auto *l = new QLabel(&pictures);
            l->setObjectName(QString::fromLatin1(name));
            QPixmap p(size);
            p.fill(Qt::red);
            l->setPixmap(p);
            l->resize(size);
        }
        od.SetImagePanel(&pictures);
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }
    std::unique_ptr<TOptionDlg> Show(const QString &page)
    {
        auto dlg = std::make_unique<TOptionDlg>(&od);
        dlg->resize(700, 500);
        dlg->show();
        QApplication::setActiveWindow(dlg.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        Choose(*dlg, page);
        return dlg;
    }
    void Choose(TOptionDlg &dlg, const QString &page)
    {
        const auto items = dlg.tvMain->findItems(page, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << page.toStdString();
        sent.clear();
        dlg.tvMain->setCurrentItem(items[0]);
        QTest::qWait(1);
    }
    template <class T>
    static T *Find(TOptionDlg &dlg, const char *name)
    {
        return dlg.Page()->findChild<T *>(QString::fromLatin1(name));
    }
};

TEST_F(OptionDialog, PlacementOfAFixturePage)
{
    auto dlg = Show(QStringLiteral("Layout"));
    auto *name = Find<QLineEdit>(*dlg, "Name");
    auto *edit = Find<QLineEdit>(*dlg, "eCount");
    auto *arrows = Find<QWidget>(*dlg, "udCount");
    auto *label = Find<QLabel>(*dlg, "tCount");
    auto *flag = Find<QCheckBox>(*dlg, "Flag");
    ASSERT_TRUE(name && edit && arrows && label && flag);

    // "20mM": twenty copies of the suffix, measured in the control's font.
    EXPECT_EQ(name->width(), QFontMetrics(name->font()).horizontalAdvance(QStringLiteral("mM").repeated(20)));
    // The arrows sit right of their edit box; the text is GAP right of the arrows, at their top.
    EXPECT_EQ(arrows->geometry().topLeft(), QPoint(edit->x() + edit->width(), edit->y()));
    EXPECT_EQ(arrows->height(), edit->height());
    EXPECT_EQ(label->x(), arrows->x() + arrows->width() + 6);
    EXPECT_EQ(label->y(), arrows->y());
    // Below the anchored text: VSPACE, then "1.5h" of VGAP; INDENT from the margin.
    const int below = std::max(label->y() + label->height(), arrows->y() + arrows->height());
    EXPECT_EQ(flag->y(), label->y() + label->height() + 5 + int(std::lround(1.5 * QFontMetrics(flag->font()).height())))
        << "line below " << below;
    EXPECT_EQ(flag->x(), dlg->Margin() + 12);
    // A disabled heading takes everything up to the next heading with it.
    EXPECT_EQ(Find<QWidget>(*dlg, "hGone"), nullptr);
    EXPECT_EQ(Find<QWidget>(*dlg, "Hidden1"), nullptr);
    EXPECT_EQ(Find<QWidget>(*dlg, "tHidden"), nullptr);
    ASSERT_NE(Find<QWidget>(*dlg, "After"), nullptr);
    EXPECT_GT(Find<QWidget>(*dlg, "hBack")->y(), flag->y() + flag->height());
    // The page takes the controls' values: the up-down shows its option.
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
}

TEST_F(OptionDialog, RichTextLinkShowsItsMessage)
{
    std::vector<std::pair<QString, QStringList>> shown;
    SetDialogMessage([&](const QString &, const QString &caption, int, const QStringList &args) {
        shown.emplace_back(caption, args);
        return dmResultOK;
    });
    auto dlg = Show(QStringLiteral("Layout"));
    auto *text = Find<QTextBrowser>(*dlg, "tLink");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("See http://example.com/help")));
    // The address is detected as a link.
    QString href;
    for (auto it = text->document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor())
            href = it.fragment().charFormat().anchorHref();
    EXPECT_EQ(href, QStringLiteral("http://example.com/help"));
    emit text->anchorClicked(QUrl(href));
    SetDialogMessage({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Hot Text"));
    EXPECT_EQ(shown[0].second, QStringList{href});
}

TEST_F(OptionDialog, ShowingAPageSendsOnlyTheLoadCommands)
{
    // 500 is above the up-down's maximum: it shows 100 but the stored value is left alone.
    od.SetStringValue(QStringLiteral("Big"), QStringLiteral("500"));
    od.SetValueChanged(QStringLiteral("Big"), false);
    // Likewise 99 on a track bar that ends at 10.
    od.SetStringValue(QStringLiteral("AtMin"), QStringLiteral("99"));
    od.SetValueChanged(QStringLiteral("AtMin"), false);
    auto dlg = Show(QStringLiteral("Commands"));
    // Only the "!" commands of the track bars that moved off their minimum, without the dialog.
    EXPECT_EQ(sent, (std::vector<Sent>{{QStringLiteral("Size"), false}, {QStringLiteral("AtMin"), false}}));
    EXPECT_EQ(Find<QLineEdit>(*dlg, "eBig")->text(), QStringLiteral("100"));
    EXPECT_EQ(Find<QSlider>(*dlg, "AtMin")->value(), 10);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Big")), QStringLiteral("500"));
    EXPECT_EQ(od.GetStringValue(QStringLiteral("AtMin")), QStringLiteral("99"));
    EXPECT_TRUE(od.Changes().empty());

    // Changes by hand send every non-empty command with the dialog, and are written at once.
    struct Case {
        const char *what;
        std::function<void()> act;
        const char *command;
        const char *option;
        const char *value;
    };
    const Case cases[] = {
        {"check box", [&] { QTest::mouseClick(Find<QCheckBox>(*dlg, "Bold"), Qt::LeftButton); }, "Bold", "Bold", ""},
        {"radio group", [&] { Find<QWidget>(*dlg, "Mode")->findChildren<QRadioButton *>()[0]->click(); }, "null", "Mode",
         "A"},
        {"track bar", [&] { Find<QSlider>(*dlg, "Size")->setValue(12); }, "Size", "Size", "12"},
        {"edit box", [&] { QTest::keyClick(Find<QLineEdit>(*dlg, "Words"), Qt::Key_X); }, "Words", "Words", "wx"},
    };
    for (const Case &c : cases) {
        sent.clear();
        c.act();
        EXPECT_EQ(sent, (std::vector<Sent>{{QString::fromLatin1(c.command), true}})) << c.what;
        EXPECT_EQ(od.GetStringValue(QString::fromLatin1(c.option)), QString::fromLatin1(c.value)) << c.what;
    }
}

TEST_F(OptionDialog, UpDownArrowsAndEditAreLimitedAndEnablingRulesFollow)
{
    auto dlg = Show(QStringLiteral("Rules"));
    auto *position = Find<QLineEdit>(*dlg, "Position");
    auto *format = Find<QLineEdit>(*dlg, "Format");
    auto *arrows = Find<QWidget>(*dlg, "udLines");
    EXPECT_TRUE(position->isEnabled());
    EXPECT_FALSE(format->isEnabled());

    // One arrow click moves by the increment and is written at once; the rule "Lines!=0" follows.
    arrows->findChild<QToolButton *>(QStringLiteral("down"))->click();
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Lines")), QStringLiteral("0"));
    EXPECT_FALSE(position->isEnabled());
    // A typed number beyond the range is limited when the edit box is left; text gives the minimum.
    auto *edit = Find<QLineEdit>(*dlg, "eLines");
    for (const auto &[typed, stored] : {std::pair{"9", "4"}, std::pair{"-3", "0"}, std::pair{"x", "0"}, std::pair{"2", "2"}}) {
        edit->setText(QString::fromLatin1(typed));
        emit edit->editingFinished();
        EXPECT_EQ(od.GetStringValue(QStringLiteral("Lines")), QString::fromLatin1(stored)) << typed;
        EXPECT_EQ(edit->text(), QString::fromLatin1(stored)) << typed;
    }
    EXPECT_TRUE(position->isEnabled());
    // "name=value" compares the option's text exactly.
    od.SetStringValue(QStringLiteral("Mode2"), QStringLiteral("custom"));
    dlg->CheckEnabling(dlg->Page());
    EXPECT_FALSE(format->isEnabled());
    od.SetStringValue(QStringLiteral("Mode2"), QStringLiteral("Custom"));
    dlg->CheckEnabling(dlg->Page());
    EXPECT_TRUE(format->isEnabled());
}

TEST_F(OptionDialog, LabelOptionShowsItsValueAsWritten)
{
    // A label option may hold outside text (a server's reply): markup in it is never rendered.
    const QString reply = QStringLiteral("<a href=\"file:///etc\">x</a><b>y</b>");
    od.SetStringValue(QStringLiteral("Reply"), reply);
    auto dlg = Show(QStringLiteral("Rules"));
    auto *label = Find<QLabel>(*dlg, "Reply");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), reply);
    EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(reply));
}

TEST_F(OptionDialog, WrappedLabelOptionIsAsHighAsItsValue)
{
    // An empty definition: only the value gives the label its lines.
    const QString words = QStringLiteral("The server answered with a reply long enough to need several lines. ").repeated(4);
    od.SetStringValue(QStringLiteral("Answer"), words);
    auto dlg = Show(QStringLiteral("Rules"));
    auto *label = Find<QLabel>(*dlg, "Answer");
    ASSERT_NE(label, nullptr);
    const int oneLine = QFontMetrics(label->font()).height();
    EXPECT_EQ(label->text(), words);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GT(label->height(), 2 * oneLine);
    EXPECT_GE(Find<QWidget>(*dlg, "AfterAnswer")->y(), label->y() + label->height());

    // A value that arrives while the page is shown (a command's reply) is measured too, and what
    // follows moves down.
    const QString more = words.repeated(2);
    od.SetStringValue(QStringLiteral("Answer"), more);
    dlg->RefreshPageValues(dlg->Page());
    const auto fits = [&] {
        auto *now = Find<QLabel>(*dlg, "Answer");
        auto *after = Find<QWidget>(*dlg, "AfterAnswer");
        return now && after && now->text() == more && now->height() >= now->heightForWidth(now->width()) &&
               after->y() >= now->y() + now->height();
    };
    EXPECT_TRUE(QTest::qWaitFor(fits, 10000));
}

TEST_F(OptionDialog, FrameEnclosesItsControlsAndTiedTextsClickTheirControl)
{
    auto dlg = Show(QStringLiteral("Boxes"));
    auto *frame = Find<QWidget>(*dlg, "bxOne");
    auto *box = Find<QCheckBox>(*dlg, "InBox");
    auto *text = Find<QLabel>(*dlg, "tInBox");
    auto *wide = Find<QWidget>(*dlg, "Wide");
    auto *after = Find<QWidget>(*dlg, "AfterBox");
    ASSERT_TRUE(frame && box && text && wide && after);
    // The frame reaches 5 pixels beyond the lowest and the rightmost control below its top.
    const int right = std::max({box->geometry().right(), text->geometry().right(), wide->geometry().right()});
    EXPECT_EQ(frame->geometry().right(), right + 5);
    EXPECT_EQ(frame->geometry().bottom(), wide->geometry().bottom() + 5);
    EXPECT_EQ(after->y(), frame->y() + frame->height() + 5 + 3);
    // The text beside the check box stands for it.
    EXPECT_EQ(text->x(), box->x() + box->width() + 4);
    QTest::mouseClick(text, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(od.GetBooleanValue(QStringLiteral("InBox")));
}

TEST_F(OptionDialog, PageTimerSendsItsCommandWhileThePageIsShown)
{
    auto dlg = Show(QStringLiteral("Rules"));
    // A generous cap: a loaded machine under the sanitizers may take several seconds to tick.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sent.empty(); }, 30000));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], (Sent{QStringLiteral("Tick"), true}));
    Choose(*dlg, QStringLiteral("Layout"));
    EXPECT_FALSE(dlg->tTimer->isActive());
}

TEST_F(OptionDialog, ShippedHiddenPageSendsTheTwoPreviewCommands)
{
    od.xmlDefinition()->Clear();
    od.xmlDefinition()->XMLFromString(OptionDefinitionsText());
    TPlendoOptions shippedPictures;
    od.SetImagePanel(shippedPictures.fpOptionImages);
    auto dlg = Show(QStringLiteral("Hidden"));
    // The page needs a wider dialog and is built again for the new width: once that is over,
    // the two commands of the one showing are all that went out.
    auto *relayout = dlg->findChild<QTimer *>(QStringLiteral("tRelayout"));
    ASSERT_TRUE(relayout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->width() >= dlg->minimumWidth() && !relayout->isActive(); }, 20000));
    EXPECT_EQ(sent, (std::vector<Sent>{{QStringLiteral("TextOnIconFontSize"), false},
                                       {QStringLiteral("ScreenVCompress"), false}}));
    EXPECT_TRUE(od.Changes().empty());
    // Every shipped page builds.
    for (int i = 0; i < dlg->tvMain->topLevelItemCount(); ++i) {
        Choose(*dlg, dlg->tvMain->topLevelItem(i)->text(0));
        EXPECT_FALSE(dlg->Page()->findChildren<QWidget *>().isEmpty()) << dlg->CurrentPage().toStdString();
    }
    EXPECT_EQ(dlg->tvMain->topLevelItemCount(), 12);
}

TEST_F(OptionDialog, TheDialogSizesToEachPageAndOpensAgainAtTheSizeItHadBeforeATallPage)
{
    od.xmlDefinition()->Clear();
    od.xmlDefinition()->XMLFromString(OptionDefinitionsText());
    TPlendoOptions shippedPictures;
    od.SetImagePanel(shippedPictures.fpOptionImages);
    od.SetRegConfig(rc.get());
    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    int opened = 0;
    {
        TOptionDlg dlg(&od);
        // The designed size: what the dialog returns to after a page that made it taller.
        opened = dlg.height();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // Every page in turn, as a user browses them: a page taller than the dialog makes it
        // taller (up to the work area), the next shorter page gives the height back.
        for (int i = 0; i < dlg.tvMain->topLevelItemCount(); ++i) {
            const QString page = dlg.tvMain->topLevelItem(i)->text(0);
            Choose(dlg, page);
            QTest::qWait(150); // a page built again for its width
            EXPECT_LE(dlg.height(), work.height()) << page.toStdString();
            const int needed = dlg.Page()->childrenRect().bottom() + dlg.Margin();
            const int room = dlg.sbMain->viewport()->height();
            if (needed <= room - dlg.Margin() - 8) {
                EXPECT_EQ(dlg.height(), std::max(opened, dlg.minimumHeight())) << page.toStdString() << ": room to spare";
            }
            dlg.grab().save(shots + QStringLiteral("/options_%1_%2.png").arg(i, 2, 10, QLatin1Char('0')).arg(QString(page).replace(u'/', u'-').replace(u' ', u'_')));
        }
        Choose(dlg, QStringLiteral("Function Behaviors"));
        QTest::qWait(150);
        dlg.accept();
    }
    // Opened again (on the tall page it was left on): the size it had before that page made it
    // taller.
    TOptionDlg again(&od);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.CurrentPage(), QStringLiteral("Function Behaviors"));
    Choose(again, QStringLiteral("Updates"));
    QTest::qWait(150);
    EXPECT_EQ(again.height(), std::max(opened, again.minimumHeight()));
}

TEST_F(OptionDialog, UnmatchedRadioValueShowsTheFirstButtonAndKeepsTheValue)
{
    od.SetStringValue(QStringLiteral("Side"), QStringLiteral("Middle"));
    od.SetValueChanged(QStringLiteral("Side"), false);
    auto dlg = Show(QStringLiteral("Radios"));
    EXPECT_TRUE(Find<QRadioButton>(*dlg, "Side_Top")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(*dlg, "Side_Left")->isChecked());
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Side")), QStringLiteral("Middle"));
    EXPECT_FALSE(od.getValueChanged(QStringLiteral("Side")));
    // No picture is named "picMiddle".
    EXPECT_TRUE(Find<QLabel>(*dlg, "iSide")->pixmap().isNull());
}

TEST_F(OptionDialog, CheckedRadioButtonStaysCheckedWhenClickedAgain)
{
    auto dlg = Show(QStringLiteral("Radios"));
    auto *top = Find<QRadioButton>(*dlg, "Side_Top");
    auto *left = Find<QRadioButton>(*dlg, "Side_Left");
    QTest::mouseClick(top, Qt::LeftButton);
    ASSERT_TRUE(top->isChecked());
    ASSERT_EQ(od.GetStringValue(QStringLiteral("Side")), QStringLiteral("Top"));
    // A second click, Space and a click on the tied text leave the page showing the one choice.
    const std::pair<const char *, std::function<void()>> again[] = {
        {"click", [&] { QTest::mouseClick(top, Qt::LeftButton); }},
        {"space", [&] { top->setFocus(); QTest::keyClick(top, Qt::Key_Space); }},
        {"click()", [&] { top->click(); }},
    };
    for (const auto &[what, act] : again) {
        act();
        EXPECT_TRUE(top->isChecked()) << what;
        EXPECT_FALSE(left->isChecked()) << what;
        EXPECT_EQ(od.GetStringValue(QStringLiteral("Side")), QStringLiteral("Top")) << what;
    }
}

TEST_F(OptionDialog, ShortcutsActOnEnabledControlsOfTheShownPageOnly)
{
    auto dlg = Show(QStringLiteral("Radios"));
    auto *left = Find<QRadioButton>(*dlg, "Side_Left");
    ASSERT_TRUE(left->isChecked()) << "the default is Left";
    EXPECT_EQ(Find<QLabel>(*dlg, "iSide")->size(), QSize(60, 40));
    EXPECT_FALSE(left->isEnabled()) << "Unlock is off";

    QTest::keyClick(dlg.get(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Side")), QStringLiteral("Top"));
    EXPECT_TRUE(Find<QRadioButton>(*dlg, "Side_Top")->isChecked());
    EXPECT_FALSE(left->isChecked());
    // The illustration follows the value (the "null" command reloads the page).
    EXPECT_EQ(Find<QLabel>(*dlg, "iSide")->size(), QSize(30, 20));

    // A shortcut of a disabled control does nothing.
    QTest::keyClick(dlg.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Side")), QStringLiteral("Top"));
    // Enabling it by its rule makes the shortcut work.
    QTest::keyClick(dlg.get(), Qt::Key_U, Qt::AltModifier);
    EXPECT_TRUE(left->isEnabled());
    QTest::keyClick(dlg.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Side")), QStringLiteral("Left"));

    // Another page: the earlier page's shortcuts are gone.
    Choose(*dlg, QStringLiteral("Layout"));
    QTest::keyClick(dlg.get(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(od.GetStringValue(QStringLiteral("Side")), QStringLiteral("Left"));
    EXPECT_TRUE(sent.empty());
}

TEST_F(OptionDialog, ReopeningShowsTheLastPage)
{
    od.SetRegConfig(rc.get());
    QRect place;
    {
        auto dlg = Show(QStringLiteral("Radios"));
        dlg->setGeometry(QRect(40, 30, 760, 560));
        place = dlg->geometry();
        dlg->accept();
    }
    EXPECT_EQ(rc->GetString(QStringLiteral("OptionsDlgPage")), QStringLiteral("Radios"));
    TOptionDlg again(&od);
    again.show();
    EXPECT_EQ(again.size(), place.size());
    EXPECT_EQ(again.CurrentPage(), QStringLiteral("Radios"));
    EXPECT_EQ(again.tvMain->currentItem()->text(0), QStringLiteral("Radios"));
    // A stored page that no longer exists gives the first page.
    rc->SetString(QStringLiteral("OptionsDlgPage"), QStringLiteral("Gone"));
    TOptionDlg third(&od);
    third.show();
    EXPECT_EQ(third.CurrentPage(), QStringLiteral("Layout"));
}

TEST_F(OptionDialog, ModelShowsThisDialogByDefault)
{
    TOptionDlg::Register();
    QString shownPage;
    QTimer::singleShot(0, [&] {
        auto *dlg = dynamic_cast<TOptionDlg *>(QApplication::activeModalWidget());
        if (dlg) {
            shownPage = dlg->CurrentPage();
            Find<QCheckBox>(*dlg, "Flag")->click();
            dlg->reject();
        }
    });
    EXPECT_FALSE(od.Execute());
    EXPECT_EQ(shownPage, QStringLiteral("Layout"));
    // Cancelled: the model undoes the change made in the dialog.
    EXPECT_FALSE(od.GetBooleanValue(QStringLiteral("Flag")));
}

TEST(OptionImageName, PercentNamesAreReplacedOnce)
{
    const auto value = [](const QString &name) {
        if (name == QLatin1String("Loop"))
            return QStringLiteral("%Loop%");
        if (name == QLatin1String("A"))
            return QStringLiteral("Top");
        return QStringLiteral("<") + name + QStringLiteral(">");
    };
    const std::pair<const char *, const char *> cases[] = {
        {"iInfo%A%", "iInfoTop"},
        {"i%Loop%x", "i%Loop%x"},  // the value holds its own name: not expanded again
        {"i%A%%B%", "iTop<B>"},
        {"i%A%50%", "iTop50%"},    // a lone "%" stays from that sign on
        {"plain", "plain"},
        {"%%", "<>"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(TOptionDlg::ExpandImageName(QString::fromLatin1(text), value), QString::fromLatin1(expected)) << text;
}

} // namespace
