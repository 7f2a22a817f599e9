#pragma once
// A chooser drawn as a right-aligned label of the selected text and an image drop button; a click
// on either opens the items in a scrolling popup list below it.
#include <functional>

#include <QPointer>
#include <QStringList>

#include "QuilImageButton.h"
#include "QuilPanel.h"

class TQuilLabel;
class TScrollingPopupMenu;

class TQuilDropdown : public TQuilPanel {
    Q_OBJECT
public:
    explicit TQuilDropdown(QWidget *parent = nullptr);
    ~TQuilDropdown() override;

    QString Selected() const;
    void SetSelected(const QString &text);
    QStringList items() const { return fItems; }
    void Setitems(const QStringList &items);
    bool itemsSorted() const { return fItemsSorted; }
    void SetitemsSorted(bool value);
    QFont HighlightFont() const { return fHighlightFont; }
    void SetHighlightFont(const QFont &font) { fHighlightFont = font; }
    TColor HighlightColor() const { return fHighlightColor; }
    void SetHighlightColor(TColor value) { fHighlightColor = value; }
    QFont MouseOverFont() const { return fMouseOverFont; }
    void SetMouseOverFont(const QFont &font) { fMouseOverFont = font; }
    void SetdropdownImage(const QImage &strip);
    void SetdropdownImageCount(int count);
    QWidget *dropdownParent() const { return fDropdownParent; }
    void SetdropdownParent(QWidget *parent) { fDropdownParent = parent; }
    void SetButtonOver(TQuilImageButtonOver value);
    void SetButtonPressed(TQuilImageButtonPressed value);
    TQuilImageButtonState ButtonState() const;

    std::function<void(QObject *sender)> OnChange;

    // Opens the list (a click with a sender while closed) or closes it (any other call).
    void DDClick(QObject *sender);
    // The list closed elsewhere ("ScrollingPopupClose").
    void onClose(bool TorF);
    int PreferredWidth() const;
    int PreferredHeight() const;
    bool IsOpen() const;

    TQuilLabel *lUnselected = nullptr;
    TQuilLabel *lSelected = nullptr;
    TQuilImageButton *DDButton = nullptr;
    TScrollingPopupMenu *DDPopupMenu() const { return fMenu; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LayoutParts();
    void Choose(int index);
    void CloseList();

    QStringList fItems;
    bool fItemsSorted = false;
    QFont fHighlightFont;
    TColor fHighlightColor = 0x57CCFD;
    QFont fMouseOverFont;
    QPointer<QWidget> fDropdownParent;
    QPointer<TScrollingPopupMenu> fMenu;
    bool fRegistered = false;
};
