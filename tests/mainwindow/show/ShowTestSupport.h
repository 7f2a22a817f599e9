/*
 * Gives the tests of showing an item and of playback a fixture that writes a catalogue and its
 * media under the public data folder. It then starts the form with the splash, FFmpeg and
 * preflight turned off, and hands the form FakePort as its player. FakePort opens nothing: tests
 * set its frame and frame count and call Report to send the status reports a real player would
 * send. SetUp records every seam name the form reports from the point it is built, then clears the
 * list once the start-up is done. Presentation keeps each parsed sequence in the fixture, so the
 * pointer it returns stays valid for the whole test.
 */
#pragma once
// The form on a temporary home with a small catalogue (two movies, three pictures, one of them
// hidden) and a stand-in player, for the tests of showing an item and of playback.
#include <memory>
#include <stdexcept>

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QWidget>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "../frame/RecordingCounter.h"
#include "ItemShow.h"
#include "MainActions.h"
#include "MoviePort.h"
#include "Playback.h"
#include "PlendoMain.h"
#include "QuilOptionsDlg.h"
#include "Stream.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace showtest {

// Movie files follow the %Name% pattern under Movies. SetUp writes files for m1 and m2 only, so
// "gone" has no file on disk. m2 alone carries a MOVIESPEED. The IMAGES element names
// Pictures\hidden.png as its Hidden picture. SetUp also writes user.png, which the catalogue does
// not list.
inline const QByteArray kCatalogue = QByteArrayLiteral(
    "<PLENDO><MOVIES MOVIE=\"Movies\\%Name%.mp4\">"
    "<MOVIE Name=\"m1\" DISPLAYNAME=\"Movie one\"/><MOVIE Name=\"m2\" DISPLAYNAME=\"Movie two\" MOVIESPEED=\"4\"/>"
    "<MOVIE Name=\"gone\" DISPLAYNAME=\"Gone\"/></MOVIES><MOVIEGROUPS/>"
    "<IMAGES Hidden=\"Pictures\\hidden.png\">"
    "<Image Name=\"p1\" DISPLAYNAME=\"Picture one\" FILENAME=\"Pictures\\p1.png\"/>"
    "<Image Name=\"p2\" DISPLAYNAME=\"Picture two\" FILENAME=\"Pictures\\p2.png\"/></IMAGES><IMAGEGROUPS/></PLENDO>");

// A player that plays nothing: the tests drive its frame and its reports.
class FakePort : public IMoviePort {
public:
    explicit FakePort(QWidget *parent) : widget(new QWidget(parent)) { widget->setObjectName(QStringLiteral("fakePlayer")); }
    void OpenMovie(std::unique_ptr<TStream> stream, const QString &name) override
    {
        // A null stream throws before any field changes, so the file, the frame and the open count
        // keep their previous values.
        if (!stream)
            throw EFOpenError(QStringLiteral("FFmpeg.OpenMovie: file not found: ") + name);
        // Each successful open resets the frame to 0 and stops playback. Tests compare opens
        // before and after an action to tell whether it opened the movie again.
        file = name;
        frame = 0;
        playing = false;
        ++opens;
        // OnStatus is called only when it is set, so an open done before anyone listens reports
        // nothing.
        if (OnStatus)
            OnStatus(ffsMovie);
    }
    QString MovieFile() const override { return file; }
    void Play(bool on) override
    {
        playing = on;
        // Only starts are counted; Play(false) just clears playing, the same as Stop.
        if (on)
            ++plays;
    }
    void Stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    int CurrentFrame() const override { return frame; }
    void SetCurrentFrame(int f) override { frame = f; }
    // With no movie opened the count is 0; otherwise it is frames, which is 25 by default, one
    // second at the fixed rate of 25.
    int64_t FrameCount() const override { return file.isEmpty() ? 0 : frames; }
    float FrameRate() const override { return 25; }
    void SetSpeed(float rate) override { speed = rate; }
    float Speed() const override { return speed; }
    void RedrawMovie() override {}
    void SetScreenSaverEnabled(bool on) override { screenSaver = on; }
    void SetLog(std::function<void(const QString &)>) override {}
    QWidget *Widget() const override { return widget; }

    // A report as the player makes it: the frame moved, or the end.
    void Report(TFFMpegStatus s)
    {
        if (OnStatus)
            OnStatus(s);
    }

    // The widget is a Qt child of the parent passed in, which owns and frees it.
    QWidget *widget;
    QString file;
    int frame = 0;
    int64_t frames = 25;
    bool playing = false;
    float speed = 1;
    int opens = 0;
    int plays = 0;
    // Holds the last value passed to SetScreenSaverEnabled; it starts as true.
    bool screenSaver = true;
};

class ShowForm : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        const QString run = PublicData() + QStringLiteral("/Run");
        ASSERT_TRUE(testsupport::writeFile(run + QStringLiteral("/Plendo.zav"), kCatalogue));
        ASSERT_TRUE(QDir().mkpath(run + QStringLiteral("/Movies")));
        ASSERT_TRUE(QDir().mkpath(run + QStringLiteral("/Pictures")));
        // The bytes are not a video: FakePort never reads the stream it is given.
        for (const char *m : {"m1", "m2"})
            ASSERT_TRUE(testsupport::writeFile(run + QStringLiteral("/Movies/%1.mp4").arg(QLatin1String(m)), "not decoded"));
        const struct {
            const char *name;
            QColor colour;
        } pictures[] = {{"p1", Qt::red}, {"p2", Qt::blue}, {"hidden", Qt::gray}, {"user", Qt::green}};
        for (const auto &p : pictures) {
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(p.colour);
            ASSERT_TRUE(img.save(run + QStringLiteral("/Pictures/%1.png").arg(QLatin1String(p.name))));
        }
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT")});
        // The hook is set before the form is built so that seams reported during construction are
        // recorded too.
        TfPlendo::Hooks().Seam = [this](const QString &name) { seams.append(name); };
        form = std::make_unique<TfPlendo>();
        ASSERT_FALSE(EarlyTermination);
        ASSERT_TRUE(form->UserData());
        form->SetUsageCounter(std::make_unique<TTextChangeCounter>(&counted));
        // The player's widget is parented to bpMovies. The port itself moves into Show, and player
        // keeps a raw pointer that stays valid only while the form lives.
        auto port = std::make_unique<FakePort>(form->Frame().bpMovies);
        player = port.get();
        form->Show().SetPort(std::move(port));
        form->resize(1000, 700);
        form->Frame().bpMovies->show();
        form->show();
        // The main page with the player and its sliders, as the start-up leaves it.
        form->Actions().Execute(QStringLiteral("aViewNone"));
        // Clearing here leaves only the seams caused by the test itself.
        seams.clear();
    }
    void TearDown() override
    {
        FormHome::TearDown();
    }

    TPlayback &Pb() { return form->Show().Playback(); }
    TUserData &Data() { return *form->UserData(); }
    void Option(const QString &assignment) { form->odMain().SetOption(assignment); }
    // A presentation of items given as XML children.
    TXMLElement *Presentation(const QString &children)
    {
        auto list = std::make_unique<TXMLElement>(QStringLiteral("SEQUENCE"));
        // The element is parsed from the children wrapped in a SEQUENCE named P; the returned
        // pointer is owned by lists.
        list->XMLFromString(QStringLiteral("<SEQUENCE Name=\"P\">") + children + QStringLiteral("</SEQUENCE>"));
        lists.push_back(std::move(list));
        return lists.back().get();
    }

    FakePort *player = nullptr;
    QStringList seams;
    QStringList counted;
    // Freed after the form.
    std::vector<std::unique_ptr<TXMLElement>> lists;
};

} // namespace showtest
