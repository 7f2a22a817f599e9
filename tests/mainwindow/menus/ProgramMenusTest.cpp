// The real program as a process on the demo content, driven through its main menu: every
// presentation exported to one file through "Export Presentations..." and read back through
// "Import Presentations...", the file dialogs answered by typing, as a user does. After an
// orderly close the user's list holds each presentation twice (the copy counted " (1)").
#include <gtest/gtest.h>

#include <iostream>

#include <QDir>
#include <QFileInfo>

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

// Opens the main menu and chooses the item at that place; then answers the file dialog of that
// title with the file.
void ChooseFromMenu(const ProgramRun &run, int place, const QString &title, const QString &file)
{
    ASSERT_NO_FATAL_FAILURE(ChooseFromMainMenu(run, place, QStringLiteral("program_menus_menu_") + title.section(u' ', 0, 0) +
                                                            QStringLiteral(".png")));
    ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(run, title, file, QStringLiteral("program_menus_typed_") + title.section(u' ', 0, 0) +
                                                                  QStringLiteral(".png")));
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
