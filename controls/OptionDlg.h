#pragma once
// The options dialog. It has no fixed content: on showing it lists the pages of the option
// definitions, and for the chosen page it builds the controls from the page's elements, places
// them by the layout attributes, loads their values from the option model, enables them by rules
// over other options, writes every change straight back into the model and passes commands to the
// model's owner. OK and Cancel only close it; the model keeps or undoes the changes.
#include <QDialog>
#include <QPointer>
#include <QString>

#include "QuilOptionsDlg.h"

class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TQuilShape;
class TXMLElement;

// The arrows of an up-down: a position between Min and Max in steps of Increment, shown in its
// edit box. Setting the position in code raises nothing; a click on an arrow raises Clicked.
class TOptionUpDown : public QWidget {
    Q_OBJECT
public:
    TOptionUpDown(QWidget *parent, QWidget *edit);
    int Min() const { return fMin; }
    int Max() const { return fMax; }
    int Increment() const { return fIncrement; }
    void SetRange(int min, int max, int increment);
    int Position() const { return fPosition; }
    void SetPosition(int position);
    QWidget *Edit() const { return fEdit; }
    std::function<void()> Clicked;

private:
    void Step(int direction);
    QWidget *fEdit;
    int fMin = 0;
    int fMax = 10;
    int fIncrement = 1;
    int fPosition = 0;
};

class TOptionDlg : public QDialog, public IOptionDialog {
public:
    explicit TOptionDlg(TQuilOptionsDlg *owner, QWidget *parent = nullptr);
    ~TOptionDlg() override;

    // Makes this dialog the one the option model shows (the main form does it once at start;
    // harmless to repeat).
    static void Register();

    // IOptionDialog
    void SetShowDebugHints(bool on) override { fShowDebugHints = on; }
    void SetInitialSize(int width, int height) override { resize(width, height); }
    bool ShowModal() override;

    void CreatePages();
    void ShowPage(const QString &name);
    void CheckEnabling(QWidget *container);
    // Lays out the element's children in the container; returns the size they need.
    QSize ProcessPageControls(QWidget *container, TXMLElement *element);
    void RefreshPageValues(QWidget *container);
    // The illustration an IMAGE element names (option names in "%" signs replaced once, left to
    // right, by the options' values), or none.
    QLabel *ImageFromXML(TXMLElement *element) const;
    static QString ExpandImageName(const QString &text, const std::function<QString(const QString &)> &value);
    QList<QWidget *> getRadios(const QString &name) const;

    // The parts tests and the owner look at.
    QTreeWidget *tvMain;
    QScrollArea *sbMain;
    QWidget *pCustomTitle;
    QLabel *lTitle;
    TQuilShape *sLine;
    QLabel *lSizeCorner;
    QPushButton *bOK;
    QPushButton *bCancel;
    QTimer *tTimer;
    QAction *aOK;
    QAction *aCancel;
    // The control area of the page shown.
    QWidget *Page() const { return fPage; }
    QString CurrentPage() const { return fCurrentPage; }
    int Margin() const;
    // The element a control was made for (none for other widgets).
    static TXMLElement *ElementOf(const QObject *control);

    void optionChange(QWidget *control);

protected:
    void setVisible(bool visible) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *MakeControl(QWidget *container, TXMLElement *e, QList<QWidget *> &toFront, int &line, int &lowest,
                         QWidget *&openBox);
    void Place(QWidget *control, TXMLElement *e, int &line, int &lowest, QList<QWidget *> &toFront,
               bool advance = true);
    void AddShortcut(QWidget *control, TXMLElement *e);
    void optionButtonClick(QWidget *button);
    void onAction(QAction *action);
    void TextClick(QLabel *label);
    void tTimerTimer();
    void optionChangeUpDownEdit(QWidget *edit);
    QString Inherited(const TXMLElement *e, const QString &name) const;
    int HorizontalValue(const QString &text, int fallback, const QFont &font) const;
    int VerticalValue(const QString &text, int fallback, const QFont &font) const;
    int TextMiddle(QWidget *control) const;
    void ApplyFonts(QWidget *control, const TXMLElement *e, bool inherited) const;
    void SizeForm(QSize needed);
    void LoadValues(QWidget *container, bool quiet);

    TQuilOptionsDlg *od;
    bool fShowDebugHints = false;
    int optionChangeCounter = 0;
    // Depth of value loads in progress: what Qt raises beyond a shown value is not written back.
    int fLoading = 0;
    QWidget *fPage = nullptr;
    QString fCurrentPage;
    QList<QAction *> fPageActions;
    QPoint currentDragPos;
    QWidget *currentDragControl = nullptr;
    bool fResizeDrag = false;
    QTimer *fRelayout = nullptr;
    // The shown page is being built again for a new width: its values reached the owner already.
    bool fRelayingOut = false;
    int fLaidOutWidth = 0;
    // The height the dialog has apart from a tall page: as it opened or as the user sized it. A
    // page that needs more makes the dialog taller for as long as it shows; that height is
    // neither kept for the next page nor stored.
    int fBaseHeight = 0;
    // The height last asked for here: a resize to another height is the user's (the corner, the
    // window frame) and becomes the base.
    int fRequestedHeight = 0;
    bool fSizingForPage = false;
    bool fPagesCreated = false;
};
