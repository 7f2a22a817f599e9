#pragma once
#include <functional>
// The catalogue and user-data tests: a temporary home with a content folder, a recording host
// that answers options and passes its boxes to the program's DialogMessage (answered by the test
// through SetDialogMessage), and helpers that read the written files back.
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QVariant>

#include "DataFolders.h"
#include "DataTestSupport.h"
#include "DialogMessage.h"
#include "GenericFileSystem.h"
#include "SaveFile.h"
#include "UserData.h"
#include "XML.h"

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace datatest {

// The child of list with that Name.
inline TXMLElement *Find(TXMLElement *list, const QString &name)
{
    for (TXMLElement *c : list->Elements())
        if (c->GetAttribute("Name") == name)
            return c;
    return nullptr;
}

struct TShownBox {
    QString text, caption;
    int buttons;
    QStringList args;
};

class RecordingHost : public TUserDataHost {
public:
    QMap<QString, QVariant> options;
    QStringList configured; // the roots the product configuration was applied to
    QStringList keywords;   // what the search adds for each tree, plus the tree's tag
    int searches = 0;

    bool OptionBool(const QString &name) override { return options.value(name).toBool(); }
    QString OptionString(const QString &name) override { return options.value(name).toString(); }
    int OptionInteger(const QString &name) override { return options.value(name).toInt(); }
    void ApplyProductConfiguration(TXMLElement *plendo) override
    {
        configured << plendo->Name();
        // What the product configuration would do: set a default on the root.
        plendo->SetAttribute(QStringLiteral("CONFIGURED"), QStringLiteral("yes"));
    }
    void PrepareSearch(TXMLElementHolder *xml, QStringList &list) override
    {
        ++searches;
        list << keywords;
        if (const TXMLElement *e = xml->AsElement())
            list << e->Name();
    }
    // The form passes its boxes to DialogMessage, which the tests answer.
    int Message(const QString &text, const QString &caption, int buttons, const QStringList &args) override
    {
        return DialogMessage(text, caption, buttons, args);
    }
    // The reasons of the saves without asking that could not write the user file, and the writes.
    QStringList saveFailures;
    int saved = 0;
    void SaveFailed(const QString &, const QString &reason) override { saveFailures << reason; }
    void Saved() override { ++saved; }
    // The form's hidden rule as a test sets it; none hidden by default.
    std::function<bool(const TXMLElement *)> hidden;
    bool PictureHidden(const TXMLElement *picture) override { return hidden && hidden(picture); }
};

// A catalogue of two movies, a picture, groups, two feature sets, one presentation and user defaults.
inline const char *kCatalogue =
    "<PLENDO>"
    "<MOVIES CONTENT-LEVEL=\"7\"><MOVIE Name=\"m1\" MOVIE=\"m1.mp4\" DISPLAYNAME=\"Movie one\"/>"
    "<MOVIE Name=\"m2\" MOVIE=\"m2.mp4\" SHORTDISPLAYNAME=\"Two\"/></MOVIES>"
    "<IMAGES><Image Name=\"i1\" FILENAME=\"i1.jpg\"/></IMAGES>"
    "<MOVIEGROUPS><MOVIEGROUP Name=\"g1\"><MOVIE Name=\"x\"/></MOVIEGROUP><MOVIEGROUP Name=\"g2\"><MOVIE Name=\"M2\"/></MOVIEGROUP></MOVIEGROUPS>"
    "<IMAGEGROUPS><IMAGEGROUP Name=\"ig\"><Image Name=\"I1\"/></IMAGEGROUP></IMAGEGROUPS>"
    "<FEATURES><FEATURE Name=\"f1\"/><FEATURE Name=\"f2\"/></FEATURES>"
    "<SEQUENCES><SEQUENCE Name=\"s1\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/></SEQUENCE></SEQUENCES>"
    "<USERDEFAULT><SESSIONCONFIG Mode=\"1\"/></USERDEFAULT>"
    "</PLENDO>";

class UserDataTest : public TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        content = root + QStringLiteral("/content");
        ASSERT_TRUE(QDir().mkpath(content));
        ASSERT_TRUE(testsupport::writeFile(content + QStringLiteral("/Plendo.zav"), kCatalogue));
        folders = MakeFolders();
        userDisk = ResolveDiskPath(folders->userFilename);
        userFolder = QFileInfo(userDisk).absolutePath();
        SetDialogMessage([this](const QString &text, const QString &caption, int buttons, const QStringList &args) {
            boxes.append({text, caption, buttons, args});
            if (onBox)
                onBox();
            return answers.isEmpty() ? kResultCancel : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        SetSaveJournalFolder(QString());
        SetDialogMessage({});
        data.reset();
        folders.reset();
        TempHome::TearDown();
    }

    // The folders again, with the containers as they are now (the old set goes with the old folders).
    void Reopen()
    {
        data.reset();
        folders.reset();
        folders = MakeFolders();
    }
    std::unique_ptr<TDataFolders> MakeFolders()
    {
        auto f = std::make_unique<TDataFolders>();
        f->SetDefaults();
        f->basePath = content + QStringLiteral("\\");
        f->CheckFilenames(true);
        return f;
    }
    TUserData &Load(TTryAgain expected = taSuccess)
    {
        data = std::make_unique<TUserData>(*folders, host);
        data->Now = [this] { return now; };
        EXPECT_EQ(data->LoadXML(), expected);
        return *data;
    }
    // The file as a document (empty when it cannot be read).
    static std::unique_ptr<TXML> ReadDoc(const QString &disk)
    {
        auto doc = std::make_unique<TXML>();
        try {
            doc->XMLFromFile(disk);
        } catch (const std::exception &) {
            doc->Clear();
        }
        return doc;
    }
    // The brief lines of an element's children, joined by blanks.
    static QString Brief(const TXMLElement *e)
    {
        if (!e)
            return QStringLiteral("<none>");
        QStringList parts;
        for (const TXMLElement *c : e->Elements())
            parts << c->AsBriefString();
        return parts.join(u' ');
    }

    QString content;
    QString userDisk;
    QString userFolder;
    RecordingHost host;
    std::unique_ptr<TDataFolders> folders;
    std::unique_ptr<TUserData> data;
    QList<TShownBox> boxes;
    QList<int> answers;
    std::function<void()> onBox;
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(15, 0));
};

} // namespace datatest
