#pragma once
// The two information panes beside the main area's page: bpInfo shows the information page of
// the item on the main screen or the help, bpPresInfo the information page of the selected
// presentation. Their visibility, place and height, the page each shows and the commands and
// buttons that open and close them.
//
// A page is an element's "Text": it is looked for only under the base folder or in the content
// containers. A "Text" that names a folder of its own (a variable, a root, a drive or "..") or
// leads outside the base folder shows nothing ("about:blank"): a received presentation must not
// pick a local file for the pane.
//
// Owner: the main form; the widgets are children of the main area. GUI thread only.
#include <functional>

#include <QString>

#include "AlignLayout.h"

class QAction;
class QLabel;
class QObject;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class IHtmlView;
class TDeferredUpdates;
class TMainActions;
class TRegConfig;
class TWindowFrame;
class TXMLElement;
struct TFormElements;

// The heights of the two panes when the main pane (mainHeight) is below 40 % of the area H.
// bothTopBottom: both panes visible at the top or bottom; presTopBottom / infoTopBottom: that
// pane alone is visible at the top or bottom. The heights given are changed in place.
void AdjustPaneHeights(int H, int mainHeight, bool bothTopBottom, bool presTopBottom, bool infoTopBottom, int &info,
                       int &pres);

// The alignment named by an "InfoLocation" value; alNone for another value.
TAlign LocationAlign(const QString &location);

class TInfoPanes {
public:
    struct TSteps {
        std::function<void(const QString &line)> Debug; // only at debug level above 0
        std::function<void()> PostRefreshInfo;          // 0x608, posted unique
        // An element's "Text" with its templates resolved, with or without the translator.
        std::function<QString(const TXMLElement *element, bool translated)> PageText;
        std::function<QString(const QString &path)> ExpandPath;
        std::function<QString()> BasePath;
        std::function<bool(const QString &name)> FileExists;
        std::function<bool(const QString &name)> IsInsideBase;
        // The catalogue element of the item on the main screen (null for none or the blank item).
        std::function<TXMLElement *()> ShownItem;
        std::function<QString()> CurrentProduct;
        std::function<int()> WhatsNewItems;
        std::function<void(QWidget *control)> ClickToActivatePanel;
        std::function<void(TXMLElement *element)> ScrollInView;
        // Whether the presentations pane shows with a current feature set; the set's element of
        // the notes overlay gets SEQUENCE := name.
        std::function<void(const QString &name)> RememberFeatureSetPresentation;
        std::function<void()> RealignGroupViewer;
        std::function<void()> FiveQuartersRule;
        std::function<void()> RedrawCurrentMedia;
        std::function<void()> CheckButtonEnabling;
        std::function<void(QObject *sender)> TrackControlEvent;
        std::function<QString(const QString &option)> Option;
        std::function<int(const QString &value)> Registry;
        std::function<QWidget *()> PresentationsPane;
        // The presentations pane's rows: all of them, or those made so far (all: false).
        std::function<QList<QWidget *>(bool all)> PresentationRows;
        std::function<void(const QString &line)> Log;
    };
    TSteps Steps;

    TInfoPanes(TWindowFrame &frame, TMainActions &actions, TDeferredUpdates &updates, TFormElements &elements,
               int &currentPage, bool &requestedPresInfo);
    ~TInfoPanes();

    QWidget *bpInfo = nullptr;
    QWidget *pInfo = nullptr;
    QLabel *lAnimationInfoTitle = nullptr;
    QPushButton *bCloseInfo = nullptr;
    QPushButton *bClearInfo = nullptr;
    QPlainTextEdit *mDebug = nullptr;
    QPushButton *bConfirmWhatsNew = nullptr;
    QPushButton *bWhatsNewMore = nullptr;
    QWidget *bpPresInfo = nullptr;
    QWidget *pPresInfo = nullptr;
    QLabel *lPresentationInfoTitle = nullptr;
    QPushButton *bClosePresInfo = nullptr;
    TPaneSplitter *splitInfo = nullptr;
    TPaneSplitter *splitPresInfo = nullptr;
    IHtmlView *wbInfo = nullptr;
    IHtmlView *wbPresInfo = nullptr;
    QString lastInfoURL;
    QString lastPresInfoURL;
    bool infoShowingHelp = false;
    // The information pane was on when help took its place: it comes back when help goes.
    bool infoUnderHelp = false;

    void BindActions();
    void CheckInfoVisible();
    void CheckPresInfoVisible(bool show);
    void CheckInfoAlign();
    void CheckPresInfoAlign();
    void ArrangeInfoPanes();
    void SetInfoAlign(QWidget *pane, TPaneSplitter *splitter);
    void UpdateInfoLocation(QObject *Sender);
    void UpdatePresInfoLocation(QObject *Sender);
    // The settings store keeps each pane's width while it stands at a side ("SplitInfo",
    // "SplitPresInfo") and its height while at the top or bottom ("SplitInfoV", "SplitPresInfoV").
    void WriteSizes(TRegConfig &rc) const;
    void ReadSizes(TRegConfig &rc);
    void AdjustHeights();
    void SetInfo();
    void SetPresInfo(TXMLElement *element);
    QString GetPresInfoFilename(const TXMLElement *element);
    void SetHelp(const QStringList *pages);
    IHtmlView *CreateWB(QWidget *parent);
    void WMRefreshInfo();
    void aViewInfoExecute(QObject *Sender);
    void aViewHelpExecute(QObject *Sender);
    void bCloseInfoClick();
    void aViewPresInfoExecute(QObject *Sender);
    void bClosePresInfoClick();
    void bClearInfoClick();
    void AdjustPresInfoButtons(QWidget *pane);
    void CheckSequenceInfoXML();

    // The content file a "Text" names, under the base folder; empty when it may not be shown.
    QString PageFile(const QString &text) const;
    // Whether a content file name lies under the base folder (no ".." on the way).
    bool InsideBase(const QString &file) const;
    // The page of element's "Text" (translated first): the file, or "about:blank".
    QString PageOf(const TXMLElement *element, bool mustExist);

private:
    QWidget *Pane(const char *name, const QString &title, QLabel *&label, QPushButton *&close);
    void UpdateLocation(QWidget *pane, const QString &option, const QString &widthValue, const QString &heightValue,
                        QObject *Sender);
    void Debug(const QString &line) const;
    QWidget *MainPane() const;

    TWindowFrame &fFrame;
    TMainActions &fActions;
    TDeferredUpdates &fUpdates;
    TFormElements &fElements;
    int &currentPage;
    bool &requestedPresInfo;
};
