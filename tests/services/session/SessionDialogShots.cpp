// Pictures of the session title dialog in its modes and of the notes window with one and two
// columns, on a real display, under build-test/shots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include "SessionNotesDialog.h"
#include "SessionTitleDialog.h"
#include "TestSupport.h"

namespace {

// Folder under the build directory, made on every call (mkpath also succeeds when it exists) so a
// save never fails for want of it.
QString ShotPath(const QString &name)
{
    const QString dir = testsupport::buildDir() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

bool OnDisplay()
{
    // Only the xcb platform counts as a display; offscreen and any other platform skip both tests.
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

TEST(SessionDialogShots, TitleDialogInItsModes)
{
    if (!OnDisplay())
        GTEST_SKIP() << "pictures are taken on a display (session_dialog_shots)";
    // One picture per mode; only the rename mode starts with a title filled in.
    const struct {
        TSessionNameMode mode;
        const char *file;
    } modes[] = {{snmNewStop, "session_title_newstop.png"}, {snmQuestion, "session_title_question.png"},
                 {snmRename, "session_title_rename.png"}};
    for (const auto &m : modes) {
        TfSessionTitle dialog;
        dialog.SessionNameMode = m.mode;
        dialog.Title = m.mode == snmRename ? QStringLiteral("Ms Client, first visit") : QString();
        // A fixed time and fixed formats keep the pictures the same from run to run.
        dialog.SessionTime = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 33));
        dialog.DateTimeFormat = QStringLiteral("mmmm d, yyyy hh:nn am/pm");
        dialog.fDateTimeFormatCallback = [] { return QStringLiteral("dddd, MMMM d, yyyy"); };
        dialog.FormShow();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QPixmap shot = dialog.grab();
        // The grab must match the designed size, so a layout that resizes the dialog fails here.
        EXPECT_EQ(shot.size(), QSize(TfSessionTitle::kDesignedWidth, TfSessionTitle::kDesignedHeight));
        EXPECT_TRUE(shot.save(ShotPath(QString::fromLatin1(m.file))));
    }
}

TEST(SessionDialogShots, NotesWindowWithOneAndTwoColumns)
{
    if (!OnDisplay())
        GTEST_SKIP() << "pictures are taken on a display (session_dialog_shots)";
    // The second pass is modeless and also has provided RTF notes, which give the second column.
    for (bool two : {false, true}) {
        TfSessionNotes form;
        form.Modeless = two;
        form.DefaultTitle = QStringLiteral("Knee flexion");
        form.DefaultNotes = two ? QStringLiteral("{\\rtf1\\ansi The knee bends; the {\\b ligaments} guide it.\\par}") : QString();
        form.SetNotes(QStringLiteral("{\\rtf1\\ansi Discussed with the client; {\\i exercises} agreed.\\par}"));
        form.SetTitle(QStringLiteral("Your knee"));
        // A fixed size before showing, so pictures from different runs can be compared.
        form.resize(720, 360);
        form.ShowModeless();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_TRUE(form.grab().save(ShotPath(two ? QStringLiteral("session_notes_two_columns.png")
                                                  : QStringLiteral("session_notes_one_column.png"))));
    }
}

} // namespace
