#pragma once
// The session log: one grid row per element of RECORDING (and, while a recording runs, one for
// its tentative END), in which the user selects rows, excludes notes from the report, opens the
// notes and title dialogs and applies the session commands. It is rebuilt on demand only
// (RefreshSessionLog): a new entry shows after the next rebuild.
//
// Owner: the main form (one object, GUI thread). The grid and its labels are children of the log
// pane. The rows keep the elements they show; TfPlendo::ForgetElement clears them (ForgetElement)
// before such an element is freed. The record itself, its notes and title dialogs are the session
// record's (TSessionRecord).
#include <memory>
#include <vector>

#include <QDateTime>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLabel;
class QPainter;
class QRect;
class TfPlendo;
class TSessionBar;
class TSessionLogGrid;
class TSessionRecord;
class TXMLElement;
class TXMLElementHolder;

class TSessionLog {
public:
    explicit TSessionLog(TfPlendo &form);
    ~TSessionLog();
    TSessionLog(const TSessionLog &) = delete;
    TSessionLog &operator=(const TSessionLog &) = delete;

    TSessionLogGrid *dgSessionLog = nullptr;
    // Draws the check marks of column 3 (hidden).
    QLabel *lCheckBox = nullptr;
    // The scroll bar's figures, shown at debug level above 0.
    QLabel *lScrollData = nullptr;
    // The session commands and files below the grid.
    TSessionBar *bpSessionBar = nullptr;

    // One grid row: its four cell texts, the element it shows (null for the header and once the
    // element was forgotten), its kind, for the header the computed column widths, and for an
    // item the shorter forms of its moment, longest first (the Date/Time column may be narrow).
    struct TSessionRow {
        QStringList cells;
        TXMLElement *element = nullptr;
        int kind = 0;
        std::vector<int> widths;
        QStringList shorterDates;
    };
    // Row kinds: an item outside a session, an END marker, an item inside a session, a START.
    enum { rkOutside = 0, rkEnd = 1, rkInside = 2, rkStart = 3 };
    std::vector<std::unique_ptr<TSessionRow>> sessionData;
    // The cell under the mouse (-1, -1: none).
    QPoint dgSessionMousePos{-1, -1};
    // The hint shown for the cell under the mouse (empty: none); it shows after a pause.
    QString hintText;
    // The grid's minimum width: the columns' computed widths and their grid lines. The Event
    // column takes the client width beyond it. In a narrower pane the Date/Time column gives way
    // first (down to DateColumnMinimum, its moments in a shorter form), so that the Event column
    // keeps room for the longest item name (EventColumnWanted); only then does the grid scroll
    // sideways.
    int minimumGridWidth = 0;
    // Letters of an average name the Event column always has room for, and the most it claims
    // from the Date/Time column for a long name.
    static constexpr int kEventColumnLetters = 16;
    static constexpr int kEventColumnMostLetters = 40;
    // The widths PaneResize gives the Date/Time and Event columns for a client width.
    void ColumnWidthsFor(int clientWidth, int &dateWidth, int &eventWidth) const;
    // The text a cell shows in its width: a moment in the longest of its forms that fits, a
    // name elided.
    QString FittedText(int col, int row, int width) const;

    // ---- Operations ----
    void RefreshSessionLog(bool ScrollToEnd);
    void SetSessionSelectedRow(int value);
    // The row after the record's last entry (start-up: new entries follow the old ones).
    void SelectAfterLastEntry();
    // The recording mark, the selected row kept inside the grid, the commands enabled by its kind.
    void CheckSessionRecordState();
    // The sample moment whose text is widest in the grid's font (computed once per format).
    QDateTime getLongestFormattedDate();
    void ForgetLongestDate() { longestFormattedDate = QDateTime(); }
    // The columns at their kept widths, the Event column taking the spare width; the scroll bar.
    void PaneResize();

    // ---- Grid events ----
    void dgSessionLogDrawCell(QPainter &painter, int col, int row, const QRect &rect);
    void dgSessionLogClick(int col, int row);
    void dgSessionLogDblClick(int col, int row);
    void dgSessionLogMouseMove(int col, int row, QPoint globalPos);
    void dgSessionLogMouseLeave();
    void dgSessionLogWheel(int notches);
    // aKeyDown / aSessionDown and aKeyUp / aSessionUp: only while the log shows.
    void SessionDown();
    void SessionUp();
    void CheckVisible(int row);
    void RedrawCells(int row1, int row2);

    // Before subtree is freed: rows that show an element of it forget it.
    void ForgetElement(const TXMLElementHolder *subtree);
    // Frees every row (the form is going).
    void Clear();

private:
    QString Translate(const QString &text) const;
    bool LogVisible() const;
    void Count(const QString &usage) const;
    TXMLElement *RowElement(int row) const;
    void FillHeader();
    int EventColumnMinimum() const;
    int EventColumnWanted() const;
    int DateColumnMinimum() const;
    void FillRow(TSessionRow &row, TXMLElement *e, int kind);
    void ShowHint();
    void BindActions();

    TfPlendo &fForm;
    TSessionRecord &fRecord;
    QFont fGridFont;
    QDateTime longestFormattedDate;
    QString fLongestFormat; // the format the cached moment was measured with
    int fLongestEvent = 0;  // the widest name of the item rows (with its margin)
    QTimer fHintDelay;
};
