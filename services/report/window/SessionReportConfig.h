#pragma once
// How session reports look: the CFG_* attributes of the session configuration element, their
// defaults, and the modal dialog that edits them on a picture of a report page.
//
// Owner: whoever opens the dialog (the report window or the options' command), for one showing.
// GUI thread. The element is changed only when the user presses OK.
#include <QDialog>
#include <QPoint>
#include <QString>

#include "Colors.h"
#include "ReportUsage.h"
#include "RichEditBox.h"

class QAction;
class QCheckBox;
class QEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TXMLElement;

// One configuration attribute and its default, in the order they are filled, stripped and written.
struct TReportConfigDefault {
    const char *Name;
    const char *Default;
};
extern const TReportConfigDefault kReportConfigDefaults[13];

// fill: every attribute that is absent or empty gets its default. Otherwise every attribute that
// equals its default exactly is removed.
void SetReportConfigDefaults(TXMLElement *xml, bool fill);

// The header text colour for a header colour: white when R + G x 0.587 + B x 0.299 is at most 128
// (R the low byte), black otherwise.
TColor HeaderTextColor(TColor header);

// The logo file a logo type shows: the user's own file for 0, none for 1, the product's for 2
// (other numbers as 0). "!" stands for "%BASEDIR%Your Logo.png"; a leading "%BASEDIR%" becomes
// baseDir.
QString ReportLogoFile(int logoType, const QString &ownLogo, const QString &baseDir);

// Moves a window without a frame while the mouse drags one of its controls (not while maximised):
// a press records the point and the control, a move follows it, a release ends it.
void MoveByDrag(QWidget *window, QWidget *control, QEvent *event, QPoint &dragPos, QWidget *&dragControl);

class TfSessionReportConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfSessionReportConfig(QWidget *parent = nullptr);

    // Set by the opener before showing.
    TReportUsage bcs;
    TXMLElement *SessionConfigXML = nullptr;
    QString Contact;  // rich text (RTF) of the printed contact footer, shown read-only
    QString BaseDir;  // what "%BASEDIR%" stands for, with a trailing separator

    // Writes the controls' values into xml, counting each changed control once.
    void UpdateXML(TXMLElement *xml);
    // Fills the controls from SessionConfigXML; defaults: from the defaults only.
    void LoadControls(bool defaults);
    void ProcessStrings(const std::function<QString(const QString &)> &sp);

    // The header bar's colour and its text colour as applied now.
    TColor HeaderColor() const { return fHeaderColor; }
    TColor HeaderTextColour() const { return fHeaderTextColor; }
    void SetHeaderColor(TColor color);
    int LogoType() const { return fLogoType; }
    // The file the logo picture shows ("" when none).
    QString DisplayedLogo() const { return displayedLogo; }
    // The logo file as stored (CFG_LOGOFILE; "!" when none is chosen yet).
    QString LogoFile() const { return fLogoFile; }
    void RefreshLogo();
    // Asks for the colour and the logo file; replaceable so that tests answer them.
    std::function<bool(TColor &color)> ChooseColor;
    std::function<QString(const QString &start)> ChooseLogo;

    QLineEdit *eTitle = nullptr, *eIntroduction = nullptr, *eItemShown = nullptr, *eDescription = nullptr,
              *eAnimation = nullptr, *ePicture = nullptr, *eConclusion = nullptr, *eLogo = nullptr;
    QCheckBox *cbIncludeDate = nullptr, *cbIncludeTime = nullptr;
    QFrame *pHeader = nullptr;
    QGroupBox *gbLogoType = nullptr;
    QRadioButton *rbYourLogo = nullptr, *rbNoLogo = nullptr, *rbPlendoLogo = nullptr;
    QLabel *iLogo = nullptr;
    TRichEditBox *reContact = nullptr;
    QPushButton *bOK = nullptr, *bCancel = nullptr, *bDefaults = nullptr, *bChangeColor = nullptr,
                *bChangeImage = nullptr;
    QAction *aOK = nullptr, *aCancel = nullptr, *aDefaults = nullptr, *aChangeColor = nullptr,
            *aChangeImage = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *MakeAction(const char *name, const QString &text, void (TfSessionReportConfig::*run)());
    void OKExecute();
    void CancelExecute();
    void DefaultsExecute();
    void ChangeColorExecute();
    void ChangeImageExecute();
    void SetLogoType(int type);
    // The stored logo file ("!": none chosen yet), shown in eLogo ("!" as an empty box).
    void SetLogoFile(const QString &file);

    TColor fHeaderColor = 0xFFF5E2;
    TColor fHeaderTextColor = clBlack;
    int fLogoType = 0;
    QString fLogoFile = QStringLiteral("!");
    QString displayedLogo;
    QPoint currentDragPos;
    QWidget *currentDragControl = nullptr;
};
