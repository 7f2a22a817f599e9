/*
 * Sets up a fixture that writes a small catalogue as the run file of a temporary home, starts the
 * program with its splash screen, FFmpeg and preflight switched off, and builds the main form over
 * it. The accessors reach the form's search area, its box, the library's search state and the user
 * data. SetText changes the box's text with its change handler detached, so no delayed search is
 * scheduled. SearchNow then starts a search directly and returns once the completion count has
 * risen, so results are read only after the thread's hits were taken over.
 */
#pragma once
// A form on a temporary home with a small catalogue that has keyword templates, feature sets and
// an album with pictures.
#include <QScrollArea>
#include <QTest>

#include "../FormHome.h"
#include "../form/FormWait.h"
#include "FeatureSets.h"
#include "LibraryPanes.h"
#include "PlendoMain.h"
#include "Search.h"
#include "SearchBox.h"
#include "TestSupport.h"
#include "UserData.h"
#include "XML.h"

namespace searchtest {

// Each section's SEARCH attribute names the attributes matched; movies match on display name and
// keywords, so "v1.5" finds m2. For "imp*nt", P1 and P2 are found, so F1 (P1, P2) counts 2, F2
// (P2, P3) counts 1 and F3 (P3) counts 0.
inline const QByteArray kSearchCatalogue = QByteArrayLiteral(
    "<PLENDO>"
    "<MOVIES SEARCH=\"%SHORTDISPLAYNAME%;%KEYWORDS%\">"
    "<MOVIE Name=\"m1\" MOVIE=\"m1.mp4\" SHORTDISPLAYNAME=\"Implant placement\" KEYWORDS=\"surgery\"/>"
    "<MOVIE Name=\"m2\" MOVIE=\"m2.mp4\" SHORTDISPLAYNAME=\"Crown (ceramic)\" KEYWORDS=\"v1.5\"/>"
    "<MOVIE Name=\"m3\" MOVIE=\"m3.mp4\" SHORTDISPLAYNAME=\"Bridge\" KEYWORDS=\"three units\"/>"
    "</MOVIES>"
    "<IMAGES SEARCH=\"%SHORTDISPLAYNAME%\"><Image Name=\"i1\" SHORTDISPLAYNAME=\"Implant x-ray\"/></IMAGES>"
    "<MOVIEGROUPS><MOVIEGROUP Name=\"g\" DISPLAYNAME=\"G\"><MOVIE Name=\"m1\"/><MOVIE Name=\"m2\"/><MOVIE Name=\"m3\"/>"
    "</MOVIEGROUP></MOVIEGROUPS>"
    "<PRESENTATIONS SEARCH=\"%DISPLAYNAME%\">"
    "<PRESENTATION Name=\"P1\" DISPLAYNAME=\"Implant talk\"><MOVIE Name=\"m1\"/></PRESENTATION>"
    "<PRESENTATION Name=\"P2\" DISPLAYNAME=\"Crowns\"><MOVIE Name=\"m2\"/><Image Name=\"i1\"/></PRESENTATION>"
    "<PRESENTATION Name=\"P3\" DISPLAYNAME=\"Bridges\"><MOVIE Name=\"m3\"/></PRESENTATION>"
    "</PRESENTATIONS>"
    "<FEATURES>"
    "<FEATURE Name=\"F1\" DISPLAYNAME=\"Implants\"><PRESENTATION Name=\"P1\"/><PRESENTATION Name=\"P2\"/></FEATURE>"
    "<FEATURE Name=\"F2\" DISPLAYNAME=\"Prosthetics\"><PRESENTATION Name=\"P2\"/><PRESENTATION Name=\"P3\"/></FEATURE>"
    "<FEATURE Name=\"F3\" DISPLAYNAME=\"Bridges only\"><PRESENTATION Name=\"P3\"/></FEATURE>"
    "</FEATURES>"
    "<ALBUMS SEARCH=\"%SHORTDISPLAYNAME%\"><ALBUM Name=\"A1\" SHORTDISPLAYNAME=\"Album one\">"
    "<Image Name=\"a1\" SHORTDISPLAYNAME=\"Implant photo\"/></ALBUM></ALBUMS>"
    "</PLENDO>");

class SearchForm : public FormHome {
protected:
    void SetUp() override
    {
        FormHome::SetUp();
        // Written before StartAs and the form's construction, so the form is built over this
        // catalogue rather than the shared one.
        ASSERT_TRUE(testsupport::writeFile(PublicData() + QStringLiteral("/Run/Plendo.zav"), kSearchCatalogue));
        StartAs(QStringLiteral("Plendo"), {QStringLiteral("--SuppressSplashScreen"), QStringLiteral("--NOFFMPEG"),
                                           QStringLiteral("--NOPREFLIGHT")});
        form = std::make_unique<TfPlendo>();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a form
        // that ended early.
        ASSERT_FALSE(EarlyTermination);
        ASSERT_TRUE(form->UserData());
    }
    TSearch &S() const { return form->SearchArea(); }
    TQuilSearch *Box() const { return S().bsSearch(); }
    TSearchState &State() const { return form->Library().Search; }
    TUserData &Data() const { return *form->UserData(); }
    TXMLElement *Movie(int i) const { return Data().MoviesXML->Element(i); }
    // Sets the box's text without running its change handler.
    void SetText(const QString &text)
    {
        // The handler is restored afterwards, so keystrokes in later steps still schedule the
        // delayed search.
        auto change = Box()->OnChange;
        Box()->OnChange = nullptr;
        Box()->SetSearchText(text);
        Box()->OnChange = change;
    }
    // Runs a search now and waits for its completion to be taken over.
    void SearchNow(const QString &text)
    {
        SetText(text);
        // The count is read before starting, so a completion already counted for an earlier search
        // cannot satisfy the wait.
        const int before = S().Completions;
        S().bsSearchSearch(nullptr);
        // A failed assertion here returns only from this helper; the calling test goes on.
        ASSERT_TRUE(WaitUntil([&] { return S().Completions > before; }));
    }
    QStringList ResultNames() const
    {
        QStringList names;
        if (State().searchResults)
            for (const TXMLElement *e : State().searchResults->Elements())
                names << e->GetAttribute(QStringLiteral("Name"));
        return names;
    }
};

} // namespace searchtest
