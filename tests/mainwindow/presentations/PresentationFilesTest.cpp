// Presentation files: pictures carried as Base64 and written out again inside the imported-pictures
// folder only; names counted on; hostile names refused; only pictures embedded.
#include <gtest/gtest.h>

#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "GeneralUtils.h"
#include "PresentationFiles.h"
#include "TestSupport.h"
#include "XML.h"

namespace {


// No picture hidden.
THiddenPicture NoneHidden()
{
    return [](const TXMLElement *) { return false; };
}

QString Base64(const QByteArray &bytes)
{
    return QString::fromLatin1(Base64Encode(bytes));
}

// Every file below root (relative paths).
QStringList Files(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

class PresentationFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath(QStringLiteral("box/Pictures\\Plendo"));
        ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("box/Pictures/Plendo"))));
    }
    QString Disk(const QString &name) const { return tmp.filePath(QStringLiteral("box/Pictures/Plendo/") + name); }
    static std::unique_ptr<TXMLElement> Carrying(const QList<QPair<QString, QByteArray>> &pictures,
                                                 const QString &tag = QStringLiteral("SEQUENCE"))
    {
        auto p = std::make_unique<TXMLElement>(tag);
        p->SetAttribute(QStringLiteral("Name"), QStringLiteral("P"));
        for (const auto &[name, bytes] : pictures) {
            TXMLElement *image = p->NewElement(QStringLiteral("Image"));
            image->SetAttribute(QStringLiteral("FILENAME"), name);
            image->SetValue(Base64(bytes));
        }
        return p;
    }

    QTemporaryDir tmp;
    QString folder;
};

} // namespace

TEST_F(PresentationFiles, NamesAndHeaders)
{
    for (const char *name : {"a.jpg", "b.JPEG", "c.Png", "d.bmp", "x\\y.png"})
        EXPECT_TRUE(IsPictureFileName(QString::fromLatin1(name))) << name;
    for (const char *name : {"a.gif", ".png", "a.png.txt", "bashrc", ""})
        EXPECT_FALSE(IsPictureFileName(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(HasPictureHeader(testsupport::pngBytes(Qt::red, 4, 3)));
    EXPECT_TRUE(HasPictureHeader(QByteArray("\xFF\xD8\xFF\xE0", 4)));
    EXPECT_TRUE(HasPictureHeader(QByteArray("GIF89a....")));
    EXPECT_TRUE(HasPictureHeader(QByteArray("BM") + QByteArray(40, '\0')));
    EXPECT_FALSE(HasPictureHeader(QByteArray("export PATH=/tmp\n")));
    EXPECT_FALSE(HasPictureHeader(QByteArray()));
    const struct {
        const char *path, *part;
    } parts[] = {{"C:\\x\\..\\..\\evil.png", "evil.png"}, {"../../.bashrc", ".bashrc"}, {"..", ""}, {"a\\.", ""},
                 {"/abs/pic.jpg", "pic.jpg"}, {"pic.jpg", "pic.jpg"}, {"dir\\", ""}};
    for (const auto &c : parts)
        EXPECT_EQ(StoredFileNamePart(QString::fromLatin1(c.path)), QString::fromLatin1(c.part)) << c.path;
}

TEST_F(PresentationFiles, SameBytesReuseOtherBytesCountOn)
{
    const QByteArray red = testsupport::pngBytes(Qt::red, 4, 3), blue = testsupport::pngBytes(Qt::blue, 4, 3), green = testsupport::pngBytes(Qt::green, 4, 3);
    ASSERT_TRUE(testsupport::writeFile(Disk("same.png"), red));
    ASSERT_TRUE(testsupport::writeFile(Disk("other.png"), red));
    ASSERT_TRUE(testsupport::writeFile(Disk("seven_7.png"), red));
    auto p = Carrying({{"C:\\Users\\me\\same.png", red},
                              {"C:\\Users\\me\\other.png", blue},
                              {"/home/me/seven_7.png", green},
                              {"fresh.png", blue}});
    ExternalizeUserImages(p.get(), folder);
    const QStringList expected = {"same.png", "other_1.png", "seven_8.png", "fresh.png"};
    for (int k = 0; k < expected.size(); ++k) {
        const TXMLElement *image = p->Element(k);
        EXPECT_EQ(image->GetAttribute(QStringLiteral("FILENAME")), folder + u'\\' + expected[k]) << k;
        EXPECT_TRUE(image->Value().isEmpty()) << k;
    }
    EXPECT_EQ(testsupport::readFile(Disk("same.png")), red);
    EXPECT_EQ(testsupport::readFile(Disk("other.png")), red) << "a different picture is never overwritten";
    EXPECT_EQ(testsupport::readFile(Disk("other_1.png")), blue);
    EXPECT_EQ(testsupport::readFile(Disk("seven_8.png")), green);
    EXPECT_EQ(testsupport::readFile(Disk("fresh.png")), blue);

    // The same file imported again finds its copy under the counted name.
    auto again = Carrying({{"x\\other.png", blue}});
    ExternalizeUserImages(again.get(), folder);
    EXPECT_EQ(again->Element(0)->GetAttribute(QStringLiteral("FILENAME")), folder + QStringLiteral("\\other_1.png"));
    EXPECT_EQ(Files(tmp.filePath("box")).size(), 6) << "nothing written twice";

    // "PRESENTATION" (or any other tag than exactly "SEQUENCE") carries no pictures.
    auto other = Carrying({{"new.png", red}}, QStringLiteral("PRESENTATION"));
    ExternalizeUserImages(other.get(), folder);
    EXPECT_EQ(other->Element(0)->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("new.png"));
    auto lower = Carrying({{"new.png", red}}, QStringLiteral("sequence"));
    ExternalizeUserImages(lower.get(), folder);
    EXPECT_FALSE(QFile::exists(Disk("new.png")));
}

TEST_F(PresentationFiles, HostileNamesWriteNothingOutsideTheFolder)
{
    const QByteArray red = testsupport::pngBytes(Qt::red, 4, 3);
    auto p = Carrying({{"C:\\x\\..\\..\\evil.png", red},
                              {"../../.bashrc", QByteArray("rm -rf ~\n")},
                              {"..", red},
                              {"notes.txt", QByteArray("text")},
                              {"picture.png", red}});
    TXMLElement *bare = p->NewElement(QStringLiteral("Image"));
    bare->SetAttribute(QStringLiteral("FILENAME"), QStringLiteral("/etc/passwd"));
    ExternalizeUserImages(p.get(), folder);

    EXPECT_EQ(Files(tmp.path()), QStringList({"box/Pictures/Plendo/evil.png", "box/Pictures/Plendo/picture.png"}));
    EXPECT_EQ(p->Element(0)->GetAttribute(QStringLiteral("FILENAME")), folder + QStringLiteral("\\evil.png"));
    // Refused ones are skipped like pictures without bytes: text and name kept, the walk goes on.
    for (int k : {1, 2, 3}) {
        EXPECT_FALSE(p->Element(k)->Value().isEmpty()) << k;
        EXPECT_FALSE(p->Element(k)->GetAttribute(QStringLiteral("FILENAME")).startsWith(folder)) << k;
    }
    EXPECT_EQ(p->Element(4)->GetAttribute(QStringLiteral("FILENAME")), folder + QStringLiteral("\\picture.png"));
    EXPECT_EQ(bare->GetAttribute(QStringLiteral("FILENAME")), QStringLiteral("/etc/passwd"));

    // The next export embeds pictures only: the kept name of a private text file goes out bare.
    const QString secret = tmp.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(testsupport::writeFile(secret, QByteArray("password=hunter2\n")));
    TXMLElement *disguised = p->NewElement(QStringLiteral("Image"));
    disguised->SetAttribute(QStringLiteral("FILENAME"), secret);
    QStringList reports;
    EXPECT_EQ(InternalizeUserImages(p.get(), NoneHidden(), [&](const QString &file, const QString &) { reports << file; }), 0);
    EXPECT_EQ(p->Element(0)->Value(), Base64(red));
    EXPECT_TRUE(bare->Value().isEmpty()) << "not a picture by name";
    EXPECT_TRUE(disguised->Value().isEmpty()) << "not a picture by its bytes";
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u',').toStdString();
}

TEST_F(PresentationFiles, ExportReportsUnreadablePicturesAndWritesAsciiLines)
{
    const QByteArray red = testsupport::pngBytes(Qt::red, 4, 3);
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("pic.png"), red));
    TXMLElement p(QStringLiteral("SEQUENCE"));
    p.SetAttribute(QStringLiteral("Name"), QStringLiteral("Gr\u00fc\u00dfe"));
    p.NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("FILENAME"), tmp.filePath("missing.png"));
    p.NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("FILENAME"), tmp.filePath("pic.png"));
    p.NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("Name"), QStringLiteral("m1"));
    QStringList reports;
    EXPECT_EQ(InternalizeUserImages(&p, NoneHidden(), [&](const QString &file, const QString &reason) { reports << file << reason; }),
              0);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0], tmp.filePath("missing.png"));
    EXPECT_FALSE(reports[1].isEmpty());
    EXPECT_TRUE(p.Element(0)->Value().isEmpty());
    EXPECT_EQ(p.Element(1)->Value(), Base64(red));
    EXPECT_FALSE(p.Element(1)->Value().endsWith(u'='));

    QString error;
    const QString file = tmp.filePath("out.qfs");
    ASSERT_TRUE(WritePresentationFile(p, file, error)) << error.toStdString();
    const QByteArray bytes = testsupport::readFile(file);
    for (const char c : bytes)
        ASSERT_TRUE(uchar(c) < 128) << "pure ASCII";
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends in CR LF";
    EXPECT_FALSE(bytes.startsWith("<?xml"));

    TXMLElement back;
    ASSERT_EQ(ReadPresentationFile(file, back, error), prOK) << error.toStdString();
    EXPECT_EQ(back.GetAttribute(QStringLiteral("Name")), QStringLiteral("Gr\u00fc\u00dfe"));
    EXPECT_EQ(back.Element(1)->Value(), Base64(red));

    // A folder that does not exist: reported, nothing half-written.
    EXPECT_FALSE(WritePresentationFile(p, tmp.filePath("no/such/folder/out.qfs"), error));
    EXPECT_EQ(ReadPresentationFile(tmp.filePath("absent.qfs"), back, error), prUnreadable);
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("bad.qfs"), QByteArray("<SEQUENCE Name=\"x\"><MOVIE></SEQ")));
    EXPECT_EQ(ReadPresentationFile(tmp.filePath("bad.qfs"), back, error), prUnparsable);
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("empty.qfs"), QByteArray()));
    EXPECT_EQ(ReadPresentationFile(tmp.filePath("empty.qfs"), back, error), prUnparsable);
}

// A hidden picture (as the form's rule answers) never leaves in an export: neither its bytes nor
// its name, whether a picture of the user's or a reference to the catalogue's; the rest goes as
// before, and the count left out is returned for the user to be told.
TEST_F(PresentationFiles, HiddenPicturesAreLeftOutOfAnExport)
{
    const QByteArray red = testsupport::pngBytes(Qt::red, 4, 3);
    const QByteArray xray = testsupport::pngBytes(Qt::black, 5, 5);
    const QByteArray skull = testsupport::pngBytes(Qt::blue, 6, 2);
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("plain.png"), red));
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("XRayPrivate.png"), xray));
    ASSERT_TRUE(testsupport::writeFile(tmp.filePath("SkullSide.png"), skull));
    for (const char *tag : {"SEQUENCE", "PRESENTATION"}) {
        TXMLElement p(QString::fromLatin1(tag));
        p.SetAttribute(QStringLiteral("Name"), QStringLiteral("My first presentation"));
        p.NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("FILENAME"), tmp.filePath("XRayPrivate.png"));
        p.NewElement(QStringLiteral("MOVIE"))->SetAttribute(QStringLiteral("Name"), QStringLiteral("m1"));
        TXMLElement *marked = p.NewElement(QStringLiteral("Image"));
        marked->SetAttribute(QStringLiteral("FILENAME"), tmp.filePath("SkullSide.png"));
        marked->SetAttribute(QStringLiteral("Hidden"), QStringLiteral("Y"));
        p.NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("Name"), QStringLiteral("XRayPrivate"));
        p.NewElement(QStringLiteral("Image"))->SetAttribute(QStringLiteral("FILENAME"), tmp.filePath("plain.png"));
        QStringList asked;
        const auto hidden = [&](const TXMLElement *picture) {
            const QString file = picture->GetAttribute(QStringLiteral("FILENAME"));
            asked << (file.isEmpty() ? picture->GetAttribute(QStringLiteral("Name")) : QFileInfo(file).fileName());
            return file.endsWith(QStringLiteral("XRayPrivate.png")) || picture->GetAttribute(QStringLiteral("Hidden")) == "Y" ||
                   picture->GetAttribute(QStringLiteral("Name")) == "XRayPrivate";
        };
        EXPECT_EQ(InternalizeUserImages(&p, hidden, {}), 3) << tag;
        EXPECT_EQ(asked.size(), 4) << tag << ": every picture is asked";
        ASSERT_EQ(p.ElementCount(), 2) << tag;
        EXPECT_EQ(p.Element(0)->Name(), QStringLiteral("MOVIE"));
        EXPECT_EQ(QFileInfo(p.Element(1)->GetAttribute(QStringLiteral("FILENAME"))).fileName(), QStringLiteral("plain.png"));
        const QByteArray bytes = PresentationFileBytes(p);
        for (const QByteArray &secret : {Base64(xray).toLatin1(), Base64(skull).toLatin1(), QByteArray("XRayPrivate"),
                                         QByteArray("SkullSide")})
            EXPECT_FALSE(bytes.contains(secret)) << tag << ": " << secret.left(20).toStdString();
        EXPECT_EQ(bytes.contains(Base64(red).toLatin1()), QByteArray(tag) == "SEQUENCE") << tag;
    }
}
