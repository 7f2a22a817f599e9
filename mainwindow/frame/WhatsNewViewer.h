#pragma once
// The what's-new viewer: a frameless window that shows the what's-new pages of the content
// containers, with a drop-down of the documents when there are several, a confirm button and a
// close button. Links inside the pages: "plendo://GotIt" confirms, "plendo://UnGetIt" withdraws
// the confirmation (both close the window); a relative name opens the page of that name beside
// the page shown; http and https go to the desktop's browser and load nothing here.
//
// The opener fills the fields, then shows it. Closing frees it (WA_DeleteOnClose) and calls
// callbackDestroyed. GUI thread only.
#include <functional>
#include <utility>

#include <QList>
#include <QPointer>
#include <QString>

#include "FramelessDialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class IHtmlView;
class TRegConfig;

class TfWhatsNew : public TFramelessDialog {
    Q_OBJECT
public:
    explicit TfWhatsNew(QWidget *parent = nullptr);
    ~TfWhatsNew() override;

    QWidget *bpWhatsNew = nullptr;
    QLabel *lTitle = nullptr;
    QWidget *sDivider = nullptr;
    QComboBox *cbWhatsNew = nullptr;
    QPushButton *bConfirmWhatsNew = nullptr;
    QPushButton *bClose = nullptr;
    IHtmlView *wbWhatsNew = nullptr;

    bool fHideConfirmButton = false;
    // The documents' paths, each with the opener's value kept beside it.
    QList<std::pair<QString, int>> WNList;
    int displayThis = 0;
    bool isConfirmed = false;
    TRegConfig *rc = nullptr;
    std::function<void(int value)> callbackConfirm;
    // Ended without a confirmation either way (its close button, Escape, the window manager's
    // close, another viewer in its place, or freed with the program's end): the values kept
    // beside the documents it showed.
    std::function<void(const QList<int> &values)> callbackSeen;
    std::function<void()> callbackDestroyed;
    QString lastPage;

    // Whether a page may load (unset: any); the desktop's browser (unset: QDesktopServices).
    std::function<bool(const QString &url)> MayLoad;
    std::function<void(const QString &url)> OpenExternal;
    std::function<void(const QString &line)> Log;

    // The showing steps (run when first shown and when another document is picked); without a
    // sender the stored place is not taken and the page is not loaded.
    void FormShow(bool withSender = true);
    void cbWhatsNewChange(int index);
    void bConfirmWhatsNewClick();
    void bCloseClick();
    // A "plendo://" link: the command after it, less a trailing "/" or "\".
    void ProgramLink(const QString &url);
    // A document's name: its file name without folder and extension.
    static QString DocumentName(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Escape that a control claimed but did not use (the page claims it) closes it too.
    void keyPressEvent(QKeyEvent *event) override;
    // The owner's window coming up after the viewer (start-up) hands the focus on to it once.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Confirm(int value);
    // Hands what was shown to callbackSeen, once, unless the user decided already (a confirm).
    void RecordSeen();
    // It opens to be read: it takes the focus (and so the keys, Escape among them).
    void TakeFocus();
    bool fShown = false;
    // A confirmation or its withdrawal was given: the close records nothing more.
    bool fDecided = false;
    QList<int> fShownValues;
    QPointer<QWidget> fOwnerWindow;
};
