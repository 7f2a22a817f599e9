#pragma once
// The main window's search box: a shaped control holding a borderless edit, a search button and a
// clear button, with a drop-down list of partial matches and remembered searches under it. It does
// no searching itself: it asks its owner through OnPartialSearch and reports through OnSearch,
// OnEnableSearch, OnXButton and OnChange.
#include <functional>
#include <memory>

#include <QBrush>
#include <QListWidget>
#include <QPen>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "QuilShape.h"
#include "foundation/Colors.h"

class QLineEdit;
class TQuilImageButton;
class TQuilSearch;

using TProcTorF = std::function<void(bool TorF)>;
using TProcPartialList = std::function<void(const QString &needle, QStringList &result, int count)>;
using TNotifyEvent = std::function<void(QObject *sender)>;

// Removes text from list when it is there (exact match), then inserts it at index (at the end when
// index is past the end).
void InsertUniqueString(int index, const QString &text, QStringList &list);
// Walks source from its first entry and inserts each entry that begins with needle (exact case)
// with InsertUniqueString at position, position + 1, ... until count entries were added.
void AddMatchingStrings(const QString &needle, const QStringList &source, QStringList &destination,
                        int position, int count);

class TQuilSearchDropdown : public QListWidget {
    Q_OBJECT
public:
    explicit TQuilSearchDropdown(TQuilSearch *box);
    ~TQuilSearchDropdown() override;

    QBrush SelectedBrush() const { return fSelectedBrush; }
    void SetSelectedBrush(const QBrush &brush) { fSelectedBrush = brush; viewport()->update(); }
    QPen SelectedPen() const { return fSelectedPen; }
    void SetSelectedPen(const QPen &pen) { fSelectedPen = pen; viewport()->update(); }
    QPoint TextOffset() const { return fTextOffset; }
    void SetTextOffset(QPoint offset) { fTextOffset = offset; viewport()->update(); }
    int RowHeight() const { return fRowHeight; }
    void SetRowHeight(int height);
    QBrush Brush() const { return fBrush; }
    void SetBrush(const QBrush &brush);

private:
    friend class TSearchRowDelegate;
    QPointer<TQuilSearch> fBox;
    QBrush fSelectedBrush;
    QPen fSelectedPen;
    QBrush fBrush;
    QPoint fTextOffset;
    int fRowHeight = 18;
};

class TQuilSearch : public QWidget {
    Q_OBJECT
public:
    explicit TQuilSearch(QWidget *parent = nullptr);
    ~TQuilSearch() override;

    QBrush Brush() const { return FBrush; }
    void SetBrush(const QBrush &brush);
    QPen Pen() const { return FPen; }
    void SetPen(const QPen &pen);
    TQuilShapeType Shape() const { return FShape; }
    void SetShape(TQuilShapeType shape);
    int Radius() const { return fRadius; }
    void SetRadius(int value);
    TColor ButtonBackground() const { return fButtonBackground; }
    void SetButtonBackground(TColor value);
    int ButtonSpacing() const { return fButtonSpacing; }
    void SetButtonSpacing(int value);
    QFont EditFont() const;
    void SetEditFont(const QFont &font);
    QFont ListFont() const;
    void SetListFont(const QFont &font);
    QBrush ListBrush() const;
    void SetListBrush(const QBrush &brush);
    void SetListSelectedBrush(const QBrush &brush);
    void SetListSelectedPen(const QPen &pen);
    void SetButtonImage(const QImage &strip);
    void SetButtonImageCount(int count);
    void SetXImage(const QImage &strip);
    void SetXImageCount(int count);
    int DropDownCount() const { return fDropDownCount; }
    void SetDropDownCount(int value) { fDropDownCount = std::max(1, value); }
    QStringList &SearchHistory() { return fSearchHistory; }
    void SetSearchHistory(const QStringList &history) { fSearchHistory = history; }
    QString SearchText() const;
    void SetSearchText(const QString &text);
    QString TextHint() const;
    void SetTextHint(const QString &hint);
    bool isOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }
    void SetisOpaque(bool value) { setAttribute(Qt::WA_OpaquePaintEvent, value); }

    TProcTorF OnEnableSearch;
    TProcPartialList OnPartialSearch;
    TNotifyEvent OnChange;
    TNotifyEvent OnSearch;
    TNotifyEvent OnXButton;

    // The search is enabled from the user's going to the edit (or a search key in it) until
    // Escape, the clear button or SetSearchEnabled(false), which leave the edit; the clear button
    // shows while the edit holds text.
    bool GetSearchEnabled() const;
    void SetSearchEnabled(bool on);
    void ShowDropdown(bool show);
    void PartialSearch();
    void SelectDropdownItem(int index, bool relative);
    void RememberLastSearch();
    // Hides the clear button (after the properties were set).
    void Loaded();

    QLineEdit *myEdit = nullptr;
    TQuilImageButton *myButton = nullptr;
    TQuilImageButton *myXButton = nullptr;
    TQuilSearchDropdown *Dropdown() const { return myDropdown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TClickWatcher;
    // A left or right click anywhere but on the list, the edit or the box closes the list; the
    // click goes on to its receiver.
    bool ApplicationClick(QObject *watched, QEvent *event);
    void EditKeyUp(int key, Qt::KeyboardModifiers modifiers);
    void TakeSelectedRow();
    // A search that ends (Escape, Return, a row taken, the clear button) hands the keys back to
    // the window.
    void GiveBackKeys();
    void PlaceDropdown();
    void ApplyRegion();
    void StyleChanged();
    TQuilImageButton *MakeButton(bool visible);
    int CornerSize() const;
    void UpdateXButton();

    QPen FPen;
    QBrush FBrush;
    TQuilShapeType FShape = qstRectangle;
    int fRadius = 0;
    int fButtonSpacing = 0;
    TColor fButtonBackground = clBtnFace;
    QStringList fSearchHistory;
    int fDropDownCount = 8;
    bool fFilterInstalled = false;
    bool fSearchEnabled = false;
    std::unique_ptr<TClickWatcher> fClickWatcher;
    QPointer<TQuilSearchDropdown> myDropdown;
};
