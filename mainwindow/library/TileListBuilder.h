#pragma once
// The tile-list builder: fills a library pane from an XML list, one row per group element and
// one tile per item, and keeps what it can between refreshes. Rows and tiles are reused by
// position; a row whose group and item count are unchanged keeps its tiles, titles and
// thumbnails. Tiles and info areas come from the template-clone pools and go back to them.
//
// Owner: the library panes. GUI thread only.
#include <memory>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "foundation/Colors.h"

class QLabel;
class QScrollArea;
class QWidget;
class TDragPanel;
class TQuilPanel;
class TTileLook;
class TXMLElement;
class ITileHost;
struct TSearchRec;

enum TSearchMode { smSearch, smSearchRow, smNoSearch };

// The form's search state that the panes read (the search builds the rest). searchResults is
// owned here; its children may be references to elements of the catalogue and the user data,
// which TfPlendo::ForgetElement removes before such an element is freed.
struct TSearchState {
    std::unique_ptr<TXMLElement> searchResults;
    // Raised whenever searchResults is replaced or dropped (a new one may reuse the old address).
    quint64 resultsGeneration = 0;
    QString searchSummary;
    QString searchSummaryComment;
    // The search summary element (a group of its own at the end of a pane); owned elsewhere.
    TXMLElement *searchSummaryXML = nullptr;
    TSearchState();
    ~TSearchState();
};

// The picture extensions of folder groups.
extern const QStringList kPictureExtensions;

class TTileListBuilder {
public:
    TTileListBuilder(ITileHost &host, TTileLook &look, TSearchState &search);

    int RefreshGenericList(TXMLElement *xmlL, const QString &tag1, const QString &tag2, QScrollArea *sb,
                           const QList<TColor> &Colors, bool isFinal, bool SignificantChange, const QString &typeName,
                           bool LoadImageWithNoWait, QWidget *myDragTemplate, const QStringList &controlMarkers,
                           bool controlMarkersHideOnly, int continueAt, TSearchMode searchMode);
    void ApplyControlMarkers(TDragPanel *row, bool hideOnly, const QStringList &markers);
    // The next picture file of a folder search (files only); nil and the search closed at its end.
    TXMLElement *NextFolderPicture(const QString &folder, int &findResult, TSearchRec &sr, TXMLElement *group,
                                   const QStringList &extensions);
    QString GetTextFor(const TXMLElement *item, int width, const QLabel *label);
    bool SearchSelect(const TXMLElement *element);

    // Rows made since the builder was made (tiles and info areas are counted by their pools).
    int RowsMade = 0;

private:
    ITileHost &Host;
    TTileLook &Look;
    TSearchState &Search;
    // The results as a set, remade when the results change.
    const TXMLElement *fResultsSeen = nullptr;
    quint64 fResultsGeneration = 0;
    int fResultsCount = -1;
    QSet<const TXMLElement *> fResults;

    TDragPanel *MakeRow(QScrollArea *sb, QWidget *content, int i, const QString &typeName);
    void MakePlaceholder(TDragPanel *row, QScrollArea *sb, const QString &text, Qt::Alignment align);
    QString RowTitle(const TXMLElement *group);
};
