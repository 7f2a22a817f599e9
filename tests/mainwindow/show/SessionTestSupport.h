/*
 * Provides a gtest fixture that connects every Host callback of `s` to plain fields, so each test
 * steers the code by setting options, clock, frame, answer and dialog results, and reads back what
 * happened through counters and logs. `Build` and `Shape` turn a short list such as `{"START",
 * "a", "END"}` into the RECORDING element and back again. Items made by `Movie` and `Picture` live
 * under `library`, not in the record. The fixture owns the record and overlay and hands out raw
 * pointers to them. `ScriptedNotes` stands in for the notes window.
 */
#pragma once
// A session record on a record of its own, with stand-ins for everything the form gives it:
// options, clock, player, message boxes (answered from a table, every box kept), panes, the
// title dialog and the notes window (scripted).
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <QAction>
#include <QDateTime>
#include <QStringList>

#include "SessionRecord.h"
#include "XML.h"

namespace sessiontest {

// One message box as passed to the Message callback, kept so tests can check its caption, text and
// arguments separately.
struct Box {
    QString text;
    QString caption;
    QStringList args;
};

// The notes window as a script: what it was given, and what the "user" typed.
class ScriptedNotes : public ISessionNotesWindow {
public:
    // `accepts` points at the fixture's counter, so the counter must outlive the window.
    explicit ScriptedNotes(int *accepts) : fAccepts(accepts) {}
    bool Visible() const override { return visible; }
    void AcceptPending() override { ++*fAccepts; }
    // When the given title is empty, the edited title falls back to the default, e.g. t="" and
    // d="Visit" give "Visit".
    void SetElement(TXMLElement *xml, const QString &p, const QString &r, const QString &d, const QString &t) override
    {
        element = xml;
        provided = p;
        replacement = r;
        defaultTitle = d;
        title = t;
        editedTitle = t.isEmpty() ? d : t;
    }
    TXMLElement *Element() const override { return element; }
    void Show() override { visible = true; }
    void ReShow() override { ++reshows; }
    int ShowModal() override { return 1; }
    QString EditedNotes() const override { return editedNotes; }
    QString EditedTitle() const override { return editedTitle; }
    QString DefaultTitle() const override { return defaultTitle; }
    bool Changed() const override { return true; }

    bool visible = false;
    int reshows = 0;
    TXMLElement *element = nullptr;
    QString provided, replacement, defaultTitle, title, editedNotes, editedTitle;

private:
    int *fAccepts;
};

// `SetUp` wires the callbacks; tests then change only the fields declared at the end of this
// class.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A QAction ignores setChecked unless it is checkable, so without this the mark could
        // never be read as on.
        mark.setCheckable(true);
        // Custom formats make a stamp at `now` (2024-01-01 10:00) read "2024-01-01 10:00:00".
        options = {{"DateFormatMode", "Custom"}, {"DateFormat", "yyyy-mm-dd"},
                   {"TimeFormatMode", "Custom"}, {"TimeFormat", "hh:nn:ss"}};
        now = QDateTime(QDate(2024, 1, 1), QTime(10, 0));
        auto &h = s.Host;
        h.Record = [this] { return record.get(); };
        h.Overlay = [this] { return overlay.get(); };
        h.OptionString = [this](const QString &n) { return options.value(n); };
        // Only the exact text "True" counts as true, so a missing option reads false.
        h.OptionBool = [this](const QString &n) { return options.value(n) == QStringLiteral("True"); };
        h.OptionInteger = [this](const QString &n) { return options.value(n).toInt(); };
        h.Now = [this] { return now; };
        h.StartingUp = [this] { return startingUp; };
        h.AutoPlayRunning = [this] { return autoPlay; };
        // Both the player frame and the slider read `frame`, so a test moves the movie by changing
        // that one field.
        h.PlayerFrame = [this] { return frame; };
        h.SliderPosition = [this] { return frame; };
        // Every box is kept, and each is answered with the current `answer`, whatever its caption.
        h.Message = [this](const QString &text, const QString &caption, int, const QStringList &args) {
            boxes.append({text, caption, args});
            return answer;
        };
        // Clears `lastPreview` when it is the forgotten subtree or lies inside it, so it never
        // points at a deleted element.
        h.ForgetElement = [this](const TXMLElementHolder *subtree) {
            if (lastPreview && (lastPreview == subtree || lastPreview->OwnedBy(subtree)))
                lastPreview = nullptr;
        };
        // Returns a reference so the code under test can reset `lastPreview` itself.
        h.LastSessionPreview = [this]() -> TXMLElement *& { return lastPreview; };
        h.LogVisible = [this] { return logVisible; };
        h.PreviewVisible = [] { return false; };
        h.RefreshSessionLog = [this](bool) { ++logRefreshes; };
        h.SaveUserData = [this](bool) {
            ++saves;
            return true;
        };
        // A reference again, which lets the code empty `overrideName` once it has been used.
        h.OverrideSessionName = [this]() -> QString & { return overrideName; };
        // The request is copied before any answer is applied. A non-empty `titleAnswer` replaces
        // the title, and `titleOK` decides between OK and cancel.
        h.TitleDialog = [this](TSessionTitleRequest &request) {
            titleRequests.push_back(request);
            if (!titleAnswer.isEmpty())
                request.title = titleAnswer;
            return titleOK;
        };
        // The caller owns the window; `notes` is only a view, valid while that window lives.
        h.NewNotesWindow = [this](bool) {
            auto w = std::make_unique<ScriptedNotes>(&accepts);
            notes = w.get();
            return w;
        };
    }

    TXMLElement *Movie(const QString &name, const QString &file)
    {
        TXMLElement *m = library.NewElement(QStringLiteral("MOVIE"));
        m->SetAttribute(QStringLiteral("Name"), name);
        m->SetAttribute(QStringLiteral("FILENAME"), file);
        return m;
    }
    TXMLElement *Picture(const QString &name, const QString &file)
    {
        TXMLElement *m = library.NewElement(QStringLiteral("Image"));
        m->SetAttribute(QStringLiteral("Name"), name);
        m->SetAttribute(QStringLiteral("FILENAME"), file);
        return m;
    }
    // The record as "tag:MARKTYPE or Name" items, e.g. "START", "a", "END".
    QStringList Shape() const
    {
        QStringList out;
        for (const TXMLElement *e : record->Elements())
            out << (e->Name() == QStringLiteral("SESSIONMARKER") ? e->GetAttribute(QStringLiteral("MARKTYPE"))
                                                                 : e->GetAttribute(QStringLiteral("Name")));
        return out;
    }
    // Fills the record from a shape (markers START/END, anything else an item of that name).
    void Build(const QStringList &shape)
    {
        record->DeleteElements();
        for (const QString &item : shape) {
            TXMLElement *e = nullptr;
            if (item == QStringLiteral("START") || item == QStringLiteral("END")) {
                e = record->NewElement(QStringLiteral("SESSIONMARKER"));
                e->SetAttribute(QStringLiteral("MARKTYPE"), item);
                // The title counts the new element, so a START placed first gets "Visit <b>1".
                if (item == QStringLiteral("START"))
                    e->SetAttribute(QStringLiteral("TITLE"), QStringLiteral("Visit <b>") + QString::number(record->ElementCount()));
            } else {
                e = record->NewElement(QStringLiteral("MOVIE"));
                e->SetAttribute(QStringLiteral("Name"), item);
            }
            // The stamps rise by one in record order, from base+1 for the first element, so later
            // elements are always later in time.
            e->SetAttribute(QStringLiteral("TIMESTAMP"), QString::number(63839786400000 + record->ElementCount()));
        }
    }

    QAction mark;
    // Members are initialized in declaration order, so `mark` already exists when its address is
    // passed here.
    TSessionRecord s{&mark};
    std::unique_ptr<TXMLElement> record = std::make_unique<TXMLElement>(QStringLiteral("RECORDING"));
    std::unique_ptr<TXMLElement> overlay = std::make_unique<TXMLElement>(QStringLiteral("USERNOTES"));
    TXMLElement library{QStringLiteral("MOVIES")};
    QMap<QString, QString> options;
    QDateTime now;
    bool startingUp = false;
    bool autoPlay = false;
    bool logVisible = true;
    int frame = 0;
    QList<Box> boxes;
    int answer = 6;
    TXMLElement *lastPreview = nullptr;
    int logRefreshes = 0;
    int saves = 0;
    QString overrideName;
    std::vector<TSessionTitleRequest> titleRequests;
    QString titleAnswer;
    bool titleOK = true;
    ScriptedNotes *notes = nullptr;
    int accepts = 0;
};

} // namespace sessiontest
