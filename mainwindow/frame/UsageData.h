#pragma once
// The usage data viewer TfUsageData: a small modal window listing the usage counters collected
// since the counting period began, one row per counter (name, count), and the period's start.
//
// It reads the counters through IUsageStatistics (the collector's document and its tag look-ups),
// so that it needs nothing else of the collector; tests give it a fake. Names of counters are
// outside text: they are shown as plain cell text. GUI thread only.
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

#include "UsageCounting.h"

class QLabel;
class QPushButton;
class QTableWidget;
class TRegConfig;
class TXMLElement;
class TXlate;

struct TUsageRow {
    QString name;
    QString count;
};

// The rows of the counters' document: one per DATA attribute, in order. An entry whose value
// holds "=" (an "x-" attribute) is read as "name=count", split at its last "=" (a name may hold
// "="). The name cell by the counter's tag: 100 and above the collector's name, 1 to 99 the
// event-code table's, else empty.
std::vector<TUsageRow> UsageRows(TXMLElement &stats, IUsageStatistics &statistics);

class TfUsageData : public QDialog {
    Q_OBJECT
public:
    explicit TfUsageData(QWidget *owner);
    ~TfUsageData() override;

    QTableWidget *sgData = nullptr;
    QLabel *lDataSince = nullptr;
    QPushButton *Button1 = nullptr;

    // Set by the opener before the window shows.
    IUsageStatistics *bcs = nullptr;
    TXlate *Xlator = nullptr;
    TRegConfig *rc = nullptr;

    // Hands the window's own texts to the translator's string processor.
    void ProcessStrings(const std::function<QString(const QString &)> &sp);

    void FormShow();
    void FormClose();
    void FormResize();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void done(int r) override;

private:
    QString Xlate(const QString &s) const;
    bool fClosed = false;
};

// Generation mode: the viewer's texts and strings go into the translation table.
void TranslateUsageData(TXlate &xlate);

// Opens the viewer modally over owner with the counters, the translator and the settings store,
// and frees it afterwards.
void ShowUsageData(QWidget *owner, IUsageStatistics &statistics, TXlate *xlate, TRegConfig *rc);
