// Names from outside (catalogues, presentations, received files) shown as they stand in every
// library pane: never read as markup by a label or a tool tip (build-test/shots/names_*.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTextDocumentFragment>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "DataFolders.h"
#include "DragPanel.h"
#include "ImageCache.h"
#include "LibraryPanes.h"
#include "MainMessages.h"
#include "TestSupport.h"
#include "TileHost.h"
#include "TileLook.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

class PlainNames : public FormHome {};

// Each string holds a tag or an ampersand, which a rich-text reading would change. Each one must
// still show exactly as written.
const QStringList kNames{QStringLiteral("<b>x</b>"), QStringLiteral("<img src=/etc/passwd>"), QStringLiteral("a & b")};

// What a reader sees of text a label or a tool tip holds.
QString Seen(const QString &text, Qt::TextFormat format)
{
    // Decides the format the way a label does: explicitly rich, or automatic and judged rich by
    // Qt::mightBeRichText. For example, "<b>x</b>" read as rich shows only "x".
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Every label text and tool tip under root, as seen; each one that holds a name must show it whole.
QStringList SeenTexts(QWidget *root, QStringList &faults)
{
    QStringList seen;
    // Records what the reader sees. It reports a fault for every name that the raw text contains
    // but the shown text no longer does.
    auto check = [&](const QString &raw, const QString &shown, const QString &where) {
        seen.append(shown);
        for (const QString &name : kNames)
            if (raw.contains(name) && !shown.contains(name))
                faults.append(where + QStringLiteral(" shows \"") + shown + QStringLiteral("\" for \"") + name + u'"');
    };
    // findChildren searches the whole subtree, and root is added in front so that its own label or
    // tool tip is checked too.
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : all) {
        if (auto *l = qobject_cast<QLabel *>(w))
            check(l->text(), Seen(l->text(), l->textFormat()), l->objectName());
        // Tool tips carry no format of their own, so they are judged as automatic text.
        if (!w->toolTip().isEmpty())
            check(w->toolTip(), Seen(w->toolTip(), Qt::AutoText), w->objectName() + QStringLiteral(" (tool tip)"));
    }
    return seen;
}

} // namespace

TEST_F(PlainNames, NamesWithMarkupShowAsTheyStandInEveryPane)
{
    ASSERT_TRUE(QFileInfo(QStringLiteral(PLENDO_DEMO_DIR)).isDir()) << "the demo content set is made by the build";
    env.Set("PLENDO_COMMON_DATA", QStringLiteral(PLENDO_DEMO_DIR));
    env.Set("PLENDO_PUBLIC_DIR", root + QStringLiteral("/public"));
    StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                       QStringLiteral("--NOPREFLIGHT")});
    form = std::make_unique<TfPlendo>();
    ASSERT_FALSE(EarlyTermination);
    TUserData *data = form->UserData();
    ASSERT_TRUE(data && data->MovieGroupsXML && data->MovieGroupsXML->ElementCount() > 0);
    ASSERT_TRUE(data->ImageGroupsXML && data->ImageGroupsXML->ElementCount() > 0);
    TLibraryPanes &lib = form->Library();

    // Catalogue items (animations and pictures) and presentations of the user's under the names.
    for (TXMLElement *groups : {data->MovieGroupsXML, data->ImageGroupsXML}) {
        TXMLElement *group = groups->Element(0);
        // The first group of each kind must hold at least three items, one for each name.
        ASSERT_GE(group->ElementCount(), kNames.size());
        for (int i = 0; i < kNames.size(); ++i) {
            TXMLElement *item = group->Element(i);
            TXMLElement *c = data->IndirectXMLFromXML(item);
            // Sets both names on the item and on its catalogue element, skipping the element when
            // there is none.
            for (TXMLElement *e : {item, c})
                if (e)
                    for (const char *a : {"SHORTDISPLAYNAME", "DISPLAYNAME"})
                        e->SetAttribute(QLatin1String(a), kNames[i]);
        }
    }
    // Adds one presentation per name, each holding a clone of the first animation.
    for (const QString &name : kNames) {
        auto *mine = new TXMLElement(QStringLiteral("SEQUENCE"));
        mine->SetAttribute(QStringLiteral("Name"), name);
        mine->SetAttribute(QStringLiteral("DISPLAYNAME"), name);
        mine->AddElement(data->MovieGroupsXML->Element(0)->Element(0)->Clone());
        data->SequencesXML->InsertElementBefore(nullptr, mine);
    }

    form->resize(1280, 860);
    form->show();
    QWidget *viewer = form->Frame().bpGroupViewer;
    viewer->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    const QString shots = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(shots);
    TImageCache *cache = form->Folders().ImageCache();
    struct Page {
        const char *name;
        QScrollArea *pane;
        TRefreshItem item;
    };
    for (const Page &p : {Page{"movies", lib.sbMovies, riMovies}, Page{"pictures", lib.sbPictures, riPictures},
                          Page{"sequences", lib.sbSequences, riSequences}}) {
        SCOPED_TRACE(p.name);
        for (QScrollArea *pane : {lib.sbMovies, lib.sbPictures, lib.sbPresentations, lib.sbSequences})
            pane->setVisible(pane == p.pane);
        p.pane->setGeometry(viewer->rect());
        form->Messages().Post(WM_REFRESHALL, p.item, 1);
        // Waits until no combined refresh is pending and the page has rows, then until the image
        // cache is idle, so that every label exists before it is read.
        ASSERT_TRUE(WaitUntil([&] { return !form->Messages().RefreshAllPending() && !PaneRows(p.pane).isEmpty(); }));
        ASSERT_TRUE(WaitUntil([&] { return !cache || cache->PendingActions() == 0; }));
        QCoreApplication::processEvents();
        QStringList faults;
        // A fault means some widget garbled a name. The loop after it also fails a name that no
        // widget shows at all.
        const QStringList seen = SeenTexts(p.pane, faults);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        for (const QString &name : kNames)
            EXPECT_TRUE(seen.contains(name)) << "nothing shows " << name.toStdString();
        ASSERT_TRUE(form->grab().save(shots + QStringLiteral("/names_%1.png").arg(QLatin1String(p.name))));
    }
    // The window's own captions (title bar, information panes, control bar) hold no markup either.
    QStringList faults;
    // Checks every label and tool tip on the whole form. Only the faults matter here, so the seen
    // list is dropped.
    SeenTexts(form.get(), faults);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
