// Real-world RTF files from many writers: each reads without a crash or a control word in its text,
// and its words match the text another reader gives for it.
#include "RtfTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

QString corpusDir()
{
    QString shared = testsupport::sharedDir();
    if (shared.isEmpty())
        shared = qEnvironmentVariable("PLENDO_SHARED_DIR"); // a worktree away from the shared folder
    if (shared.isEmpty())
        return QString();
    const QString dir = shared + QStringLiteral("/corpus/rtf");
    return QDir(dir).exists() ? dir : QString();
}

// The words of a text: runs of letters, marks and digits.
QStringList words(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{M}\\p{N}]+"));
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    return out;
}

// The expected texts end table cells with "|" and write a link as text("url").
QString normaliseExpected(QString text)
{
    static const QRegularExpression link(QStringLiteral("\\(\"[^\"]*\"\\)"));
    text.remove(link);
    text.replace(u'|', u' ');
    return text;
}

} // namespace

TEST(RtfCorpus, RealWorldFilesMatchTheirTexts)
{
    const QString dir = corpusDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "the shared corpus folder (../shared/corpus/rtf) is absent";
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    static const QRegularExpression controlWord(QStringLiteral("\\\\[a-z]{2,}-?[0-9]*"));
    int compared = 0, matched = 0, endsWithFirstDocument = 0;
    QStringList mismatches;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        QTextDocument doc;
        richtext::ReadReport report;
        richtext::ReadRtf(doc, testsupport::readFile(dir + u'/' + file), &report);
        const QString text = richtext::DocumentPlainText(doc);
        EXPECT_FALSE(text.contains(controlWord)) << text.toStdString();
        EXPECT_FALSE(text.trimmed().isEmpty());
        const QString expectedFile = dir + QStringLiteral("/text/") + QFileInfo(file).completeBaseName() + QStringLiteral(".txt");
        if (!QFileInfo::exists(expectedFile))
            continue;
        ++compared;
        const QStringList want = words(normaliseExpected(QString::fromUtf8(testsupport::readFile(expectedFile))));
        const QStringList got = words(text);
        if (want == got) {
            ++matched;
            continue;
        }
        if (file == QLatin1String("encoding.rtf")) {
            // Two documents back to back ("Text2:" and a second {\rtf1 group after the first one
            // closed). Like the rich edit, reading ends with the document's group: the words read
            // must be exactly the first document's.
            EXPECT_EQ(got, want.mid(0, got.size()));
            EXPECT_EQ(want.value(got.size()), QStringLiteral("Text2"));
            ++endsWithFirstDocument;
            continue;
        }
        qsizetype i = 0;
        while (i < want.size() && i < got.size() && want[i] == got[i])
            ++i;
        mismatches << QStringLiteral("%1: word %2: expected \"%3\", read \"%4\"")
                          .arg(file)
                          .arg(i)
                          .arg(want.mid(i, 6).join(u' '), got.mid(i, 6).join(u' '));
    }
    std::printf("[ corpus   ] %d of %d files with an expected text match it, %d match up to the end of "
                "their first document (%lld files read)\n",
                matched, compared, endsWithFirstDocument, static_cast<long long>(files.size()));
    EXPECT_EQ(matched + endsWithFirstDocument, compared) << mismatches.join(u'\n').toStdString();
}
