// Whether the initial content set is complete, read from the initial content lists alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "UpdateForm.h"
#include "WinHelpers.h"

namespace {

// One update list to write into the updates folder: its file name and its text.
struct Spec {
    QString name;
    QString body; // the document's text; "%d" stands for the folder of the content files
};

// A row of the table: the lists written, the content files made beside them, and what
// CheckInitialIfComplete must answer.
struct Case {
    const char *what;
    QList<Spec> specs;
    QList<QPair<QString, int>> files; // content file names and sizes made in the folder
    bool expected;
};

// Wraps FILE elements in an INSTALL root; the "update root is no initial set" row shows that a
// list whose root is UPDATE is not counted as an initial set.
QString Install(const QString &files)
{
    return QStringLiteral("<INSTALL PRODUCT=\"Plendo\" VERSION=\"x\">") + files + QStringLiteral("</INSTALL>");
}

// A FILE whose DESTINATION starts with %content%, which the expand step below replaces with the
// row's content folder; FILESIZE must match the file made, so File("a.qcf", 10) beside an 11-byte
// a.qcf gives false.
QString File(const QString &name, int size)
{
    return QStringLiteral("<FILE URL=\"u/%1\" DESTINATION=\"%content%\\%1\" FILESIZE=\"%2\"/>").arg(name).arg(size);
}

TEST(InitialContent, CompleteSetTable)
{
    // A list is named "Initial", then either of these version texts, "-" and a date;
    // "Initial99.1-…" belongs to another version and is not counted.
    const QString version = ProgramVersionText(QStringLiteral("1111"), true);
    const QString majorMinor = ProgramVersionText(QStringLiteral("11"), true);
    ASSERT_FALSE(version.isEmpty());
    const QString own = QStringLiteral("Initial") + majorMinor + QStringLiteral("-20260101.upd");

    // An INSTALL with no FILE counts as complete, and one complete list is enough even when
    // another list names a file that is missing.
    const QList<Case> cases = {
        {"files in place", {{own, Install(File("a.qcf", 10) + File("b.zav", 3))}}, {{"a.qcf", 10}, {"b.zav", 3}}, true},
        {"whole version as prefix", {{"Initial" + version + "-1.upd", Install(File("a.qcf", 10))}}, {{"a.qcf", 10}}, true},
        {"other version", {{"Initial99.1-20260101.upd", Install(File("a.qcf", 10))}}, {{"a.qcf", 10}}, false},
        {"missing file", {{own, Install(File("a.qcf", 10) + File("b.zav", 3))}}, {{"a.qcf", 10}}, false},
        {"other size", {{own, Install(File("a.qcf", 10))}}, {{"a.qcf", 11}}, false},
        {"no FILE", {{own, Install(QString())}}, {}, true},
        {"no list", {}, {{"a.qcf", 10}}, false},
        {"second list complete",
         {{own, Install(File("gone.qcf", 1))}, {"Initial" + majorMinor + "-20260202.upd", Install(File("a.qcf", 10))}},
         {{"a.qcf", 10}},
         true},
        {"unreadable list", {{own, QStringLiteral("<INSTALL><FILE")}}, {}, false},
        {"update root is no initial set", {{own, QStringLiteral("<UPDATE/>")}}, {}, false},
        {"other file pattern", {{"Update" + majorMinor + "-1.upd", Install(QString())}}, {}, false},
    };
    for (const Case &c : cases) {
        // A fresh temporary folder for each row keeps one row's lists and files out of the next.
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString updates = tmp.path() + QStringLiteral("/updates");
        const QString content = tmp.path() + QStringLiteral("/content");
        ASSERT_TRUE(QDir().mkpath(updates) && QDir().mkpath(content));
        for (const Spec &s : c.specs)
            ASSERT_TRUE(testsupport::writeFile(updates + u'/' + s.name, s.body.toUtf8()));
        for (const auto &[name, size] : c.files)
            ASSERT_TRUE(testsupport::writeFile(content + u'/' + name, QByteArray(size, 'x')));
        // Case-insensitive, so %CONTENT% in a DESTINATION resolves to the same folder.
        const auto expand = [&](const QString &s) {
            QString p = s;
            p.replace(QStringLiteral("%content%"), content, Qt::CaseInsensitive);
            return p;
        };
        EXPECT_EQ(CheckInitialIfComplete(updates, expand), c.expected) << c.what;
    }
}

} // namespace
