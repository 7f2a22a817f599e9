// The real program as a process on the demo content, driven through its main menu: every
// presentation exported to one file through "Export Presentations..." and read back through
// "Import Presentations...", the file dialogs answered by typing, as a user does. After an
// orderly close the user data holds each presentation twice (the copy counted " (1)").
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "ProgramRun.h"
#include "XML.h"

namespace {

// The names of the presentations ("SEQUENCE" elements) anywhere in a document.
void SequenceNames(TXMLElement *element, QStringList &names)
{
    for (TXMLElement *child : element->Elements()) {
        if (child->Name().compare(QLatin1String("SEQUENCE"), Qt::CaseInsensitive) == 0
            && !child->GetAttribute(QStringLiteral("Name")).isEmpty())
            names << child->GetAttribute(QStringLiteral("Name"));
        SequenceNames(child, names);
    }
}

QStringList SequenceNamesIn(const QString &file)
{
    TXML doc;
    doc.XMLFromFile(file);
    QStringList names;
    for (int i = 0; i < doc.ElementCount(); ++i) {
        TXMLElement *top = doc.Element(i);
        if (top->Name().compare(QLatin1String("SEQUENCE"), Qt::CaseInsensitive) == 0)
            names << top->GetAttribute(QStringLiteral("Name"));
        SequenceNames(top, names);
    }
    return names;
}

// Opens the main menu (Alt+M), goes down to the item at that place (separators are passed over)
// and chooses it; then answers the file dialog of that title with the file.
void ChooseFromMenu(const ProgramRun &run, int place, const QString &title, const QString &file)
{
    run.Key(QStringLiteral("alt+m"));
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

// Off for now: on a bare X server neither Alt+M nor a real click on the menu button (xdotool at
// the button's screen point) shows the main menu (the shot after the Downs shows no menu; the
// Downs move the feature-set tiles), so "Save Presentation" never opens. To look into: the menu
// button's down state against aMenu's toggle since the button opens the menu through the action. The earlier "stayed" failure was the test's own: xdotool's
// search matches any of its conditions unless told --all, so the main window of the pid was taken
// for the dialog. Run it with --gtest_also_run_disabled_tests.
TEST(ProgramMenus, DISABLED_ExportedPresentationsImportedBackShowTwice)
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
    const QStringList exported = SequenceNamesIn(file);
    ASSERT_FALSE(exported.isEmpty());
    ProgramRun::Shot(QStringLiteral("program_menus_exported.png"));

    // ... then Import Presentations...
    ChooseFromMenu(run, 6, QStringLiteral("Import Presentation file"), file);
    ProgramRun::Shot(QStringLiteral("program_menus_imported.png"));

    // An orderly close saves the user data.
    run.process->terminate();
    ASSERT_TRUE(run.process->waitForFinished(60000));
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    const QStringList kept = SequenceNamesIn(run.UserFile());
    for (const QString &name : exported) {
        EXPECT_EQ(kept.count(name), 1) << name.toStdString() << " in " << kept.join(u'|').toStdString();
        EXPECT_EQ(kept.count(name + QStringLiteral(" (1)")), 1) << name.toStdString() << " in " << kept.join(u'|').toStdString();
    }
}

} // namespace
