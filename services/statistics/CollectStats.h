#pragma once
// The usage collector TQuilCollectStats: counts how often each command, control and named event is
// used, keeps the counts as the statistics document ("STATS") across runs, and answers the usage
// data viewer.
//
// Every counter has a tag: 0 to 99 are preset codes (the name "Val-" + number); any other name gets
// 100 + its place in the list of names tracked so far, appended on first use and matched without
// regard to ASCII case. A control or action keeps its tag in its "HelpContext" property after its
// first use; -1 there keeps it from being counted.
//
// Counting, loading, saving and purging run on the GUI thread. One mutex guards the counters, the
// names and the checkpoint, so that an upload on a thread of its own can take its snapshot and
// zero the counts atomically with respect to counting.
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include "UsageCounting.h"
#include "XML.h"

class TStatUpdateThread;


struct TStat {
    qint32 tag = 0;
    qint32 value = 0;
    TStat() = default;
    explicit TStat(qint32 aTag) : tag(aTag) {}
    TStat(qint32 aTag, qint32 aValue) : tag(aTag), value(aValue) {}
    bool operator==(const TStat &) const = default;
};

// Orders counters by tag (also against a bare tag, for the binary search).
struct TStatComparer {
    bool operator()(const TStat &l, const TStat &r) const { return l.tag < r.tag; }
    bool operator()(const TStat &l, qint32 tag) const { return l.tag < tag; }
};

// Only the attribute layout is written and read; the other is declared for completeness.
enum class TXMLStyle { TXMLDataInAttributes, TXMLDataInSubElements };

// One row of the event-code table.
struct TEventCode {
    int code;
    const char *name;
};
// The event-code table, in ascending code order.
std::span<const TEventCode> EventCodes();
// The table's name for a code; empty when it has none.
QString EventCodeName(int code);

// A radio group as the collector reads it: its items' captions in order and the checked item
// (-1 when none is). A QGroupBox whose "radioGroup" property is true answers with its radio
// buttons; anything else with no items.
// A DATA attribute ("name=value") as counter name and count text: an "x-" attribute's value is
// name=count, split at its last "=" (a name may hold "=", a count never does).
std::pair<QString, QString> StatsEntry(const QString &entry);

struct TRadioItems {
    QStringList captions;
    int index = -1;
};
TRadioItems RadioGroupItems(const QObject *group);

class TQuilCollectStats : public IUsageCounter, public IUsageStatistics {
public:
    // Bounds that keep the statistics file and the upload small however long the counting runs
    // (offline for months, with every item and search of it): at most kMaxCounters counters hold
    // a count, at most kMaxNames names are known, and a name keeps its first kMaxNameLength
    // characters. What comes beyond is counted under kOtherName, so the totals stay whole.
    static constexpr int kMaxCounters = 2000;
    static constexpr int kMaxNames = 10000;
    static constexpr int kMaxNameLength = 128;
    static const QString kOtherName;

    using TClock = std::function<QDateTime()>;
    // now gives the current time (UTC); empty: the system clock.
    explicit TQuilCollectStats(TClock now = {});
    ~TQuilCollectStats() override;
    TQuilCollectStats(const TQuilCollectStats &) = delete;
    TQuilCollectStats &operator=(const TQuilCollectStats &) = delete;

    // The upload's address, query text, shared check value and wishes.
    QString URL() const { return fURL; }
    void SetURL(const QString &url) { fURL = url; }
    QString Params() const { return fParams; }
    void SetParams(const QString &params) { fParams = params; }
    QString CheckValue() const { return fCheck; }
    void SetCheckValue(const QString &check) { fCheck = check; }
    bool ReplyWanted() const { return fReplyWanted; }
    void SetReplyWanted(bool wanted) { fReplyWanted = wanted; }
    QString Status() const;
    QString Reply() const;
    const std::function<void()> &OnComplete() const { return fOnComplete; }
    void SetOnComplete(std::function<void()> onComplete) { fOnComplete = std::move(onComplete); }
    bool DebugFlag() const { return fDebug; }
    void SetDebugFlag(bool on) { fDebug = on; }

    void SetTracking(bool on) override { fTracking = on; }
    bool Tracking() const override { return fTracking; }
    // Days since the counting period began.
    float currentAge() const;
    QDateTime Checkpoint() const;

    // Counting.
    void TrackTag(int tag, bool noRepeat);
    void TrackString(const QString &aString, bool noRepeat) override;
    void TrackStringChange(const QString &aString) override;
    void TrackControl(QObject *aControl, bool noRepeat) override;
    void TrackAction(QAction *anAction, bool noRepeat) override;
    void TrackAction(const QString &prefix, QAction *anAction, bool noRepeat) override;
    void TrackCheckBox(QObject *aCheckBox) override;
    void TrackRadioGroup(QObject *aRadioGroup) override;
    void TrackUpDown(QObject *aUD, TUDBtnType kind) override;
    // The object's own "Tag" property when it is above 0.
    void TrackComponent(QObject *aComponent, bool noRepeat);
    void TrackClearLast() override { fLastTag = -1; }

    // The counters.
    void add1(int tag);
    void addn(int tag, int n);
    // Removes the counters at 0 (onlyZero) or all of them.
    void purge(bool onlyZero);
    void prune() { purge(true); }
    // A copy of the counters in tag order.
    std::vector<TStat> Stats() const;
    int Value(int tag) const;

    // The statistics document.
    std::unique_ptr<TXMLElement> asXML(TXMLStyle xmlStyle);
    std::unique_ptr<TXMLElement> asXML() override { return asXML(TXMLStyle::TXMLDataInAttributes); }
    void toXML(TXMLElement &xmlE, TXMLStyle xmlStyle);
    void toXML(TXMLElement &xmlE) override { toXML(xmlE, TXMLStyle::TXMLDataInAttributes); }
    void fromXML(const TXMLElement &xmlE) override;

    int TagFromString(const QString &s) override;
    QString StringFromTag(int tag) override;
    QString EventName(int code) override { return EventCodeName(code); }

    // Starts an upload on its own thread; false while one runs. GUI thread.
    bool Update();
    bool Uploading() const;
    // Ends a running upload (abort and join); unless the service's reply was judged, the counts
    // and the period's start are back afterwards. GUI thread.
    void StopUpload();

    // Where an upload goes, fixed when it starts.
    struct TUploadTarget {
        QString url; // with the query; empty when no service is set
        QString check;
        bool debug = false;
    };
    // What an upload takes (under the lock, with the counts zeroed) and hands back.
    struct TUploadSnapshot {
        QByteArray text;
        QDateTime checkpoint; // the period's start before the upload
        std::vector<TStat> counts;
    };
    TUploadSnapshot TakeSnapshot();
    // The reply is kept; unless accepted, the counts and the start go back and Status says why.
    void UploadDone(const TUploadSnapshot &snapshot, bool accepted, int status, const QString &reply);

private:
    // The forms below expect fLock to be held.
    int TagFromStringLocked(const QString &s);
    QString StringFromTagLocked(int tag) const;
    void addnLocked(int tag, int n);
    void toXMLLocked(TXMLElement &xmlE);
    QDateTime Now() const { return fNow(); }

    // The tag of a control with several counters (a check box, a radio group, an up-down):
    // consecutive tags for itemNames on first use, the first kept in its help context.
    int ItemTag(QObject *control, const QStringList &itemNames, int index);

    TClock fNow;
    QString fURL;
    QString fParams;
    QString fCheck;
    bool fReplyWanted = false;
    QString fStatus;
    QString fReply;
    std::function<void()> fOnComplete;
    bool fDebug = false;
    bool fTracking = true;

    std::unique_ptr<TStatUpdateThread> updateThread;

    mutable std::mutex fLock;
    // Under fLock.
    QDateTime checkpoint;
    std::vector<TStat> data;
    QStringList fTrackedStrings;
    QHash<QString, int> fTrackedIndex; // ASCII upper-case name -> place in fTrackedStrings
    bool fZeroes = false;              // some counter in data may hold 0

    // GUI thread only.
    int fLastTag = -1;
    QString fLastString;
};
