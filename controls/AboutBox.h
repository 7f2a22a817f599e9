#pragma once
// Start-up flags shared by the program's entry, the main form's start-up and the splash; and the
// splash and about box.
//
// TAboutBoxDlg sits on the main form. While the main form's components are read (Loaded) it offers
// a waiting major-upgrade installer, shows its form as a splash for SplashTime, asks whether to
// download missing initial content, and keeps the splash up until the main form hides it. On demand
// (Execute) the same form is the about box: product, version, copyright, the licence link, credits
// and technical information in a strings view.
#include <array>
#include <functional>
#include <optional>

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "QuilPanel.h"
#include "foundation/Colors.h"

// Start-up must end the program before or instead of the message loop. Moves once from false to
// true and is never cleared.
extern bool EarlyTermination;
// The main form's creation handler is running and the form has not been shown yet.
extern bool StartingUp;

class QLabel;
class QPushButton;
class QTextBrowser;
class QTimer;
class TQuilAAShape;
class TRegConfig;
class TXlate;
class TAboutBoxDlg;

enum TImageMode { imPlaceOnDialog, imTransparentBackground, imRoundedBackground, imBuildIntoRoundedDialog };
enum TCreditsMode { TCMTimedOverLogo, TCMButtonUnderVersion };
using TReturnStringList = std::function<QStringList()>;
using TBoolFunction = std::function<bool()>;

// ---- Major upgrade ---------------------------------------------------------------------------

// The dotted numbers of a version text ("2.10.0" gives 2, 10, 0); none when a part is empty or
// not a plain number, so that such a version is never offered.
std::optional<QList<int>> VersionParts(const QString &text);
// Compares dotted versions number by number, missing parts counting 0: <0, 0 or >0.
int CompareVersions(const QList<int> &a, const QList<int> &b);
// The version an installer's file name carries: the name without folder and extension, after its
// first blank when it has one, then after its first "-" when it has one ("Plendo-2.3.1.deb" and
// "Plendo 2.3.1.deb" give "2.3.1").
QString InstallerVersionText(const QString &fileName);
// The installer a pattern names: "$p" becomes the product name, Windows variables are expanded and
// "\" becomes "/". A pattern with "*" picks, among the matching files of its folder, the one with
// the highest readable version (files whose version is not readable are skipped); "" when none.
QString ExpandUpdateFilename(const QString &pattern);

// Text colour on a background from start to end colour: black when both are bright.
double ColorBrightness(TColor color);
TColor TextColorFor(TColor background, TColor backgroundEnd);

// ---- The form --------------------------------------------------------------------------------

class TAboutBoxForm : public QDialog {
public:
    TAboutBoxForm(TAboutBoxDlg &owner, QWidget *parent = nullptr);
    ~TAboutBoxForm() override;

    void SetSplashMode();
    void SetAboutMode();
    bool isSplash() const { return !fOKButton; }
    int CalculatedWidth();
    int CalculatedHeight();
    void ShowStrings(const QStringList &lines, QLabel *linkLabel, const QString &title);
    bool StringsShowing() const;
    // The modal result once set (by the splash timer, a click or closing); 0 while none.
    int ModalResult() const { return fModalResult; }
    bool SplashTimerRunning() const { return fSplashTimer != nullptr; }
    void SetSplashTime(unsigned ms) { fSplashTime = ms; }
    void ApplyDisplay();
    // Lays the texts out again after one of them changed.
    void Relayout();
    void FormShow();

    TQuilPanel *pBorder;
    QLabel *ProgramIcon;
    TQuilAAShape *bsEdge;
    QTextBrowser *IEStrings;
    TQuilPanel *pTextLayout;
    QLabel *lProductName;
    QLabel *lVersion;
    QLabel *lCreditsLink;
    QLabel *lTechInfo;
    QLabel *lMessage;
    QLabel *lEULA;
    QLabel *lComments;
    QLabel *lCopyright;
    QPushButton *bOK;

    QString fCurrentMessage;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void done(int result) override;

private:
    void bOKClick();
    void lEULAClick();
    void lCreditsLinkClick();
    void lTechInfoClick();
    void ImageModeLayout();
    void LayoutTexts();
    void SetRoundedBackground(bool withStrings);
    void PlaceOnMonitor();
    void FillBrowser(const QStringList &lines);
    // The open strings view under its link and the OK button below it, at the bottom of the box.
    void LayoutStringsView();

    TAboutBoxDlg &fOwner;
    unsigned fSplashTime = 0;
    QTimer *fSplashTimer = nullptr;
    bool fOKButton = false;
    int fModalResult = 0;
    int fDesignedWidth = -1;
    QPoint CurrentDragMousePos;
    QWidget *CurrentDragControl = nullptr;
    // The strings view: the list shown, the link label whose caption was replaced and that caption.
    std::optional<QStringList> fShownStrings;
    QPointer<QLabel> fChangedLink;
    QString fChangedLinkCaption;
    int fKeptHeight = 0;
};

// ---- The component ---------------------------------------------------------------------------

class TAboutBoxDlg : public QObject {
public:
    // The owner is the main form (a widget) or none.
    explicit TAboutBoxDlg(QObject *owner = nullptr);
    ~TAboutBoxDlg() override;

    // Called once the owner's components are read: upgrade offer, splash, preflight.
    void Loaded();
    // Shows the about box modally; true when closed with OK.
    bool Execute();
    // Ends the splash; unless immediate, waits for the splash time first. False when cancelled.
    // Throws std::runtime_error("Fatal error 1") before Loaded.
    bool Hide(bool immediate);
    // Shows the splash again (after the initial download).
    void Unhide();
    // Start-up ended early: the form's browser goes.
    void EarlyTerminated();
    // Offers a waiting major-upgrade installer (only with UpdateCheck).
    void CheckMajorUpgrade();

    bool Showing() const;
    TAboutBoxForm *Form() const { return fdlgAboutBox; }
    bool preflightPending = false;

    // ---- Properties ----
    unsigned SplashTime() const { return fSplashTime; }
    void SetSplashTime(unsigned ms) { fSplashTime = ms; }
    QString SplashMessage() const { return fSplashMessage; }
    void SetSplashMessage(const QString &text);
    QPixmap Image() const { return fImage; }
    void SetImage(const QPixmap &image);
    TColor BackgroundColor() const { return fBackgroundColor; }
    void SetBackgroundColor(TColor c);
    TColor BackgroundEndColor() const { return fBackgroundEndColor; }
    void SetBackgroundEndColor(TColor c);
    TGradientType BackgroundGradient() const { return fBackgroundGradient; }
    void SetBackgroundGradient(TGradientType g);
    std::function<void()> OnBeforeShow;
    TImageMode ImageMode() const { return fImageMode; }
    void SetImageMode(TImageMode m) { fImageMode = m; }
    QFont TextFont() const { return fFont; }
    void SetTextFont(const QFont &font);
    TColor TextFontColor() const { return fFontColor; }
    int TextLeft() const { return fTextLeft; }
    void SetTextLeft(int left) { fTextLeft = left; }
    bool OwnerFont() const { return fOwnerFont; }
    void SetOwnerFont(bool on);
    QString EULAFilename() const { return fEULAFilename; }
    void SetEULAFilename(const QString &name) { fEULAFilename = name; }
    // The licence file: a relative name lies beside the program (never in the current folder).
    QString EULAPath() const;
    bool EmphasizeProductName() const { return fEmphasizeProductName; }
    void SetEmphasizeProductName(bool on) { fEmphasizeProductName = on; }
    bool AllowSuppress() const { return fAllowSuppress; }
    void SetAllowSuppress(bool on) { fAllowSuppress = on; }
    TXlate *Translator() const { return FTranslator; }
    void SetTranslator(TXlate *translator) { FTranslator = translator; }
    QStringList &Credits() { return fCredits; }
    TCreditsMode CreditsMode() const { return fCreditsMode; }
    void SetCreditsMode(TCreditsMode mode) { fCreditsMode = mode; }
    TReturnStringList GetTechInfo;
    int RoundingSize() const { return fRoundingSize; }
    void SetRoundingSize(int size) { fRoundingSize = size; }
    TRegConfig *RegConfig() const { return fRegConfig; }
    void SetRegConfig(TRegConfig *rc) { fRegConfig = rc; }
    QString PositionFormName() const { return fPositionFormName; }
    void SetPositionFormName(const QString &name) { fPositionFormName = name; }
    QString VersionFormat() const { return fVersionFormat; }
    void SetVersionFormat(const QString &format) { fVersionFormat = format; }
    QString VersionSuffix() const { return fVersionSuffix; }
    void SetVersionSuffix(const QString &suffix) { fVersionSuffix = suffix; }
    bool UpdateCheck() const { return fUpdateCheck; }
    void SetUpdateCheck(bool on) { fUpdateCheck = on; }
    QString UpdateFilename() const { return fUpdateFilename; }
    void SetUpdateFilename(const QString &pattern) { fUpdateFilename = pattern; }
    TBoolFunction OnPreflight;
    TBoolFunction OnPreflightCheck;
    TColor EdgeColor() const { return fEdgeColor; }
    void SetEdgeColor(TColor c);
    int EdgeSize() const { return fEdgeSize; }
    void SetEdgeSize(int size);

    QString Xlate(const QString &s) const;

private:
    friend class TAboutBoxForm;
    void MakeForm(bool splash);
    void ApplyColors();
    bool SuppressRequested() const;

    unsigned fSplashTime = 1500;
    QString fSplashMessage;
    TAboutBoxForm *fdlgAboutBox = nullptr;
    QPixmap fImage;
    TColor fBackgroundColor = clBtnFace;
    TImageMode fImageMode = imPlaceOnDialog;
    QFont fFont;
    TColor fFontColor = clBlack;
    int fTextLeft = 0;
    bool fOwnerFont = false;
    bool fLoaded = false;
    QString fEULAFilename;
    bool fEmphasizeProductName = false;
    bool fAllowSuppress = false;
    TXlate *FTranslator = nullptr;
    QStringList fCredits;
    TCreditsMode fCreditsMode = TCMTimedOverLogo;
    int fRoundingSize = 0;
    TRegConfig *fRegConfig = nullptr;
    QString fPositionFormName;
    QString fVersionFormat = QStringLiteral("1111");
    QString fVersionSuffix;
    bool fUpdateCheck = false;
    QString fUpdateFilename;
    TColor fEdgeColor = clBlack;
    int fEdgeSize = 0;
    TColor fBackgroundEndColor = clBtnFace;
    TGradientType fBackgroundGradient = gtNone;
};
