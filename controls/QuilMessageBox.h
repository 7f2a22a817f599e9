#pragma once
// The program's message box: a borderless, always-on-top box with a coloured body, a title that
// can be dragged, the message as labels with inline pictures and links (see MessageMarkup.h), up
// to three buttons chosen by a button-set code and an optional "do not show again" check box.
//
// Outside text (exception texts, names from files, server replies) goes in through args: it
// replaces %1 .. %9 as plain text after the markup was expanded, so it can never form a link or a
// picture. Links open only http, https and mailto addresses and files under the program's folders.
#include <functional>
#include <memory>

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QStringList>

#include "MessageMarkup.h"
#include "foundation/Colors.h"

class QCheckBox;
class QMenu;
class QPushButton;
class QScrollArea;
class QUrl;
class TQuilLabel;
class TQuilPanel;

// Modal results (those of the Windows dialog results).
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                    mrYes = 6, mrNo = 7, mrAll = 8 };

struct TMessageBoxButton {
    QString caption;
    int modalResult;
    bool isDefault;
    bool isCancel;
};
// The seven buttons in their fixed order: OK, Yes, Abort, No, Cancel, Retry, Ignore.
extern TMessageBoxButton MessageBoxButtons[7];
// The rows of MessageBoxButtons shown for a button-set code (taken modulo 8), in table order.
QList<int> MessageBoxButtonSet(int buttons);
// Body colour of new boxes.
extern TColor MessageBoxColor;
// Called with (caption, text) before each box that QuilMessageDlg opens; empty until set.
using TMessageBoxHook = std::function<void(const QString &caption, const QString &text)>;
extern TMessageBoxHook MessageBoxHook;
// 1 while a drag on a box's title moves the box.
extern int TitleDragMode;

// Replaces each of the seven captions by its translation.
void TranslateMessageBoxButtons(const std::function<QString(const QString &)> &translate);

// The address a link target may open, or an invalid one when it is refused: http and https
// addresses with a host, mailto addresses, and existing files or folders (a path or a file:
// address) that lie inside the program's own folders once links are resolved.
QUrl MessageLinkUrl(const QString &target);
// Opens an allowed address; the default asks the desktop. Tests put in their own.
using TMessageLinkOpener = std::function<bool(const QUrl &)>;
void SetMessageLinkOpener(TMessageLinkOpener opener);

class TMessageBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDesignedWidth = 465;
    static constexpr int kDesignedHeight = 123;

    TMessageBox();
    ~TMessageBox() override;

    // Fills the box; call once, before it is shown. components are the pictures that "!Image:"
    // markers name (by object name, any case); args replace %1 .. %9 as plain text.
    void setText(const QString &caption, const QString &text, const QList<QWidget *> &components = {},
                 const QStringList &args = {});
    void SetShowNoMore(bool state);
    bool GetShowNoMore() const;
    // Lays the box out (done when it is shown).
    void FormShow();

    int inFlags = 0;
    // A notice has no buttons and is closed by its caller, never by Escape.
    bool IsNotice = false;
    int Tag = 0;

    // The parts, for the callers that add to the box and for tests.
    TQuilPanel *bpBody = nullptr;
    TQuilPanel *pTitle = nullptr;
    TQuilPanel *pButtons = nullptr;
    TQuilLabel *lBody0 = nullptr;
    QPushButton *b1 = nullptr, *b2 = nullptr, *b3 = nullptr;
    QCheckBox *cbShowNoMore = nullptr;
    QMenu *pmMenu = nullptr;
    const QList<TQuilLabel *> &labels() const { return fLabels; }
    const QList<QWidget *> &images() const { return fImages; }
    const TMessageMarkup &markup() const { return fMarkup; }
    // The text that Copy puts on the clipboard.
    QString CopyText() const;
    // The answer of a box closed without a click (the system ending the program): what Escape
    // gives (Cancel before No), else the only button's, else mrCancel.
    int CancelAnswer() const;

    void mCopyClick();
    void pTitleDblClick();
    void LinkClick(TQuilLabel *link);

    // Placement chosen by CreateMessageBox, applied again after the layout.
    void SetPlacement(int mode, QWidget *anchor);
    // The work area of the screen the box is shown on; the laid-out box lies inside it.
    QRect WorkArea() const;
    // The scrolling body of a text too tall for the screen (none until one was needed).
    QScrollArea *BodyScroll() const { return fScrolling ? fScroll : nullptr; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void reject() override;

private:
    TQuilLabel *CloneBodyLabel();
    QList<QWidget *> BodyParts() const;
    void PlaceBodyScroll();
    void LayoutButtons();
    void Place();

    QList<TQuilLabel *> fLabels;
    QList<QWidget *> fImages;
    TMessageMarkup fMarkup;
    bool fSized = false;
    QString fSizeExpression;
    QString fCaption;
    bool fLaidOut = false;
    QScrollArea *fScroll = nullptr;
    bool fScrolling = false;
    int fMode = -1;
    QPointer<QWidget> fAnchor;
    QPoint fAnchorPoint;
    QPoint currentDragPos;
    QObject *currentDragControl = nullptr;
};

// Modal box; returns the modal result of the button pressed.
int QuilMessageDlg(const QString &text, const QString &caption, int buttons, int mode,
                   QWidget *anchor = nullptr, const QStringList &args = {});
// Modal box with pictures; the hook is not called.
int QuilMessageDlgImages(const QString &text, const QString &caption,
                         const QList<QWidget *> &components, int buttons, int mode,
                         QWidget *anchor = nullptr, const QStringList &args = {});
// Non-modal notice without buttons, already painted; the caller closes it by freeing it.
std::unique_ptr<TMessageBox> QuilMessageNotice(const QString &text, const QString &caption, int mode,
                                               const QStringList &args = {});
// A new box, placed by mode (0 system default, 1 centred on the screen, 2 and 3 against the
// anchor, else centred on the main form), for callers that add the check box themselves.
std::unique_ptr<TMessageBox> CreateMessageBox(int mode, int buttons, QWidget *anchor = nullptr);
