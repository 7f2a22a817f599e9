// The real program as a process on the demo content, driven through its main menu: every
// presentation exported to one file through "Export Presentations..." and read back through
// "Import Presentations...", the file dialogs answered by typing, as a user does. After an
// orderly close the user's list holds each presentation twice (the copy counted " (1)").
#include <gtest/gtest.h>

#include <iostream>

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include "ProgramRun.h"
#include "XML.h"

namespace {

// The names of the presentations of a file of all presentations, in order.
QStringList ExportedNames(const QString &file)
{
    TXML doc;
    doc.XMLFromFile(file);
    QStringList names;
    if (TXMLElement *root = doc.ElementCount() > 0 ? doc.Element(0) : nullptr)
        for (TXMLElement *sequence : root->Elements())
            names << sequence->GetAttribute(QStringLiteral("Name"));
    return names;
}

// The user's presentation list as the next start reads it: the user file keeps only its
// difference to the product's list (a product presentation left as it was is not written), so it
// is merged onto the product's list. Other sections of the user file (the notes overlay marks
// presentations too) are not the list. text: the user file, for messages.
QStringList UserListNames(const ProgramRun &run, QString &text)
{
    TXML catalogue, user;
    catalogue.XMLFromFile(run.Run() + QStringLiteral("/Plendo.zav"));
    user.XMLFromFile(run.UserFile());
    text = user.XMLAsString();
    TXMLElement *product = catalogue.ElementCount() > 0 ? catalogue.Element(0)->FirstElement(QStringLiteral("SEQUENCES")) : nullptr;
    TXMLElement *own = user.ElementCount() > 0 ? user.Element(0)->FirstElement(QStringLiteral("SEQUENCES")) : nullptr;
    TXMLElement empty(QStringLiteral("SEQUENCES"));
    TXMLElement list(QStringLiteral("SEQUENCES"));
    list.XMLFromMerge(product ? product : &empty, own ? own : &empty);
    list.XMLStripSchema();
    QStringList names;
    for (TXMLElement *sequence : list.Elements())
        if (sequence->Name() == QLatin1String("SEQUENCE"))
            names << sequence->GetAttribute(QStringLiteral("Name"));
    return names;
}

// The shown windows of the program (its main window, the native windows inside it and whatever
// it opens), each with its height.
QMap<QString, int> ShownWindows(const ProgramRun &run)
{
    QMap<QString, int> windows;
    const QStringList found = ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--pid"), QString::number(run.process->processId()),
                                                   QStringLiteral("--name"), QStringLiteral(".*")})
                                  .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &w : found) {
        const QString shell = ProgramRun::Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), w});
        for (const QString &line : shell.split(u'\n'))
            if (line.startsWith(QLatin1String("HEIGHT=")))
                windows.insert(w, line.mid(7).toInt());
    }
    return windows;
}

// Opens the main menu (Alt+M), goes down to the item at that place (separators are passed over)
// and chooses it; then answers the file dialog of that title with the file.
void ChooseFromMenu(const ProgramRun &run, int place, const QString &title, const QString &file)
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
    ASSERT_TRUE(WaitUntil([&] {
        const QMap<QString, int> now = ShownWindows(run);
        for (auto w = now.cbegin(); w != now.cend(); ++w)
            if (!before.contains(w.key()) && w.value() > 100)
                return true;
        return false;
    }, 60000)) << "the main menu did not open";
    for (int i = 0; i < place; ++i)
        ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Down")});
    ProgramRun::Shot(QStringLiteral("program_menus_menu_") + title.section(u' ', 0, 0) + QStringLiteral(".png"));
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    QString dialog;
    ASSERT_TRUE(WaitUntil([&] {
        dialog = ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                      QString::number(run.process->processId()), QStringLiteral("--name"), title})
                     .section(u'\n', 0, 0);
        return !dialog.isEmpty();
    }, 60000)) << "no dialog \"" << title.toStdString() << "\"";
    ProgramRun::Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), dialog});
    // The name field has the focus: its text is replaced by the whole path.
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    ProgramRun::Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), file});
    ProgramRun::Shot(QStringLiteral("program_menus_typed_") + title.section(u' ', 0, 0) + QStringLiteral(".png"));
    ProgramRun::Xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(WaitUntil([&] {
        return ProgramRun::Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(run.process->processId()), QStringLiteral("--name"), title})
            .isEmpty();
    }, 60000)) << "the dialog \"" << title.toStdString() << "\" stayed";
}

TEST(ProgramMenus, ExportedPresentationsImportedBackShowTwice)
{
    if (!ProgramRun::CanDrive())
        GTEST_SKIP() << "needs an X server and xdotool";
    ProgramRun run;
    ASSERT_TRUE(run.IsValid());
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitShown()) << run.Log().toStdString();
    ASSERT_FALSE(run.Window().isEmpty());
    run.FocusOffSearch();

    QDir().mkpath(run.Path(QStringLiteral("carried")));
    const QString file = run.Path(QStringLiteral("carried/All.qfs"));
    // Options..., Main Screen, Full Screen, Hide user-added pictures, Export Presentations...
    ChooseFromMenu(run, 5, QStringLiteral("Save Presentation"), file);
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(file).size() > 0; }, 60000)) << run.Log().toStdString();
    // The whole list leaves: the product's presentation and the demo user's own, not the blank one.
    const QStringList exported = ExportedNames(file);
    EXPECT_EQ(exported, (QStringList{QStringLiteral("GettingStarted"), QStringLiteral("MyFirstPresentation")}));
    ProgramRun::Shot(QStringLiteral("program_menus_exported.png"));

    // ... then Import Presentations...
    ChooseFromMenu(run, 6, QStringLiteral("Import Presentation file"), file);
    // The animations page shows the user's list below the tiles, scrolled down to the copies.
    const qsizetype from = run.Log().size();
    run.Key(QStringLiteral("ctrl+a"));
    const bool paged = run.WaitLog(QStringLiteral("AdjustMainArea End"), from);
    if (paged) {
        ProgramRun::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), run.Window(), QStringLiteral("420"),
                             QStringLiteral("600")});
        for (int k = 0; k < 12; ++k)
            ProgramRun::Xdotool({QStringLiteral("click"), QStringLiteral("5")});
    }
    ProgramRun::Shot(QStringLiteral("program_menus_imported.png"));
    // The page change is only for the picture: on a bare X server the focus can rest on a native
    // window inside the main one, where xdotool's focus wait never ends, and the key is lost.
    if (!paged)
        std::cerr << "no page change for program_menus_imported.png; shown windows: "
                  << QStringList(ShownWindows(run).keys()).join(u' ').toStdString() << "\n";

    // An orderly close saves the user data.
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    // Each presentation once as it was and once counted " (1)", in the order of the file, then the
    // blank presentation.
    QString text;
    const QStringList kept = UserListNames(run, text);
    QStringList expected = exported;
    for (const QString &name : exported)
        expected << name + QStringLiteral(" (1)");
    expected << QString();
    EXPECT_EQ(kept, expected) << text.toStdString();
}

} // namespace
