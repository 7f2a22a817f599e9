#pragma once
// The form on a temporary home with a small catalogue (a picture group, the hidden picture and
// its thumbnail), folders of pictures made by the test, a scripted folder chooser and message
// box, and the refresh requests counted. Like every catalogue picture, "sky" names its own
// thumbnail: without one, the inherited look-up answers THUMBNAIL with the list's HIDDENTHUMBNAIL
// (an attribute whose name ends with the name asked for), and the picture shows as hidden.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "Albums.h"
#include "DataFolders.h"
#include "MainMessages.h"
#include "TestSupport.h"
#include "UserData.h"
#include "WinHelpers.h"
#include "XML.h"

namespace albumstest {

inline const QByteArray kCatalogue = QByteArrayLiteral(
    "<PLENDO><MOVIES><MOVIE Name=\"m1\" MOVIE=\"m1.mp4\"/></MOVIES>"
    "<IMAGES Hidden=\"hidden.png\" HIDDENTHUMBNAIL=\"hidden.png\">"
    "<Image Name=\"sky\" SHORTDISPLAYNAME=\"Sky\" FILENAME=\"sky.png\" THUMBNAIL=\"sky.png\"/></IMAGES>"
    "<MOVIEGROUPS><MOVIEGROUP Name=\"G\"><MOVIE Name=\"m1\"/></MOVIEGROUP></MOVIEGROUPS>"
    "<IMAGEGROUPS><IMAGEGROUP Name=\"Nature\" DISPLAYNAME=\"Nature\"><Image Name=\"sky\"/></IMAGEGROUP></IMAGEGROUPS>"
    "</PLENDO>");

struct Box {
    QString text, caption;
    int buttons;
    QStringList args;
};

class AlbumsForm : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        const QString run = PublicData() + QStringLiteral("/Run");
        ASSERT_TRUE(testsupport::writeFile(run + QStringLiteral("/Plendo.zav"), kCatalogue));
        ASSERT_TRUE(testsupport::writeFile(run + QStringLiteral("/hidden.png"), testsupport::pngBytes(QColor(90, 90, 90), 64, 48)));
        ASSERT_TRUE(testsupport::writeFile(run + QStringLiteral("/sky.png"), testsupport::pngBytes(QColor(70, 130, 220), 64, 48)));
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT")});
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        data = form->UserData();
        ASSERT_TRUE(data && data->AlbumsXML && data->SequencesXML);
        TAlbums &albums = form->Albums();
        albums.ChooseFolder = [this](const QString &start) {
            starts.append(start);
            return chosen;
        };
        albums.MessageDlg = [this](const QString &text, const QString &caption, int buttons, int, QWidget *,
                                   const QStringList &args) {
            boxes.append({text, caption, buttons, args});
            return answer;
        };
        form->Messages().Bind(WM_REFRESHALL, [this](const TMessageEvent &m) {
            ++refreshAll;
            refreshSet = m.WParam;
            refreshFlags = m.LParam;
        });
    }
    void TearDown() override
    {
        data = nullptr;
        FormHome::TearDown();
    }

    // A folder under the home with count pictures named <prefix>1.png ...
    QString Folder(const QString &name, int count, const QString &prefix = QStringLiteral("p"))
    {
        const QString folder = root + QStringLiteral("/home/") + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        for (int i = 1; i <= count; ++i)
            EXPECT_TRUE(testsupport::writeFile(folder + QStringLiteral("/%1%2.png").arg(prefix).arg(i),
                                               testsupport::pngBytes(QColor::fromHsv((i * 47) % 360, 160, 220), 80, 60)));
        return folder;
    }
    // Adds folder as an album through the command.
    TXMLElement *AddAlbum(const QString &folder)
    {
        chosen = folder;
        form->Albums().aNewAlbumExecute();
        return Album(folder);
    }
    // The form shown at 1100 x 700.
    void ShowForm()
    {
        form->resize(1100, 700);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Turns to the page of a page action, as its button does, once pane is shown.
    void ShowPage(QAction *page, const QWidget *pane)
    {
        page->setChecked(true);
        form->AdjustMainArea(page);
        ASSERT_TRUE(WaitUntil([&] { return pane->isVisible(); }));
    }
    TXMLElement *Album(const QString &folder) const
    {
        for (TXMLElement *a : data->AlbumsXML->Elements())
            if (a->GetAttribute(QStringLiteral("FOLDER")) == folder)
                return a;
        return nullptr;
    }

    TUserData *data = nullptr;
    QString chosen;
    QStringList starts;
    QList<Box> boxes;
    int answer = 6; // Yes
    int refreshAll = 0;
    qintptr refreshSet = -1, refreshFlags = -1;
};

} // namespace albumstest
