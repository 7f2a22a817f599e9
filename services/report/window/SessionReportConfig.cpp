/*
 * Edits the CFG_* attributes of a session configuration element through a frameless modal dialog
 * laid out like a printed report page, and supplies the free helpers that fill, strip and
 * interpret those attributes. Each showing reloads the controls from SessionConfigXML, and empty
 * values take their defaults. OK first fills defaults into the element, then writes every control
 * whose value differs and counts it through bcs, then strips whatever equals its default again, so
 * the element keeps only real changes. Buttons and double-clicks all go through QActions made by
 * MakeAction, so each command is counted the same way. The logo picture follows fLogoType and
 * fLogoFile through RefreshLogo, and mouse events on the panel move the window because it has no
 * frame.
 */
#include "SessionReportConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QDir>

#include "FormHelpers.h"
#include "FramelessDialog.h"
#include "GeneralLog.h"
#include "PlacedFile.h"
#include "RichEditBox.h"
#include "RichText.h"
#include "XML.h"

// The order of entries is part of the format: UpdateXML pairs its values with this table by index,
// so a new attribute must go at the same position in both. A logo file of "!" means no file of the
// user's own has been chosen yet.
const TReportConfigDefault kReportConfigDefaults[13] = {
    {"CFG_TITLE", "Plendo Session Report"},
    {"CFG_INCLUDEDATE", "Y"},
    {"CFG_INCLUDETIME", "Y"},
    {"CFG_INTRODUCTION", "Introduction"},
    {"CFG_ITEMSHOWN", "Item Shown"},
    {"CFG_DESCRIPTION", "Description"},
    {"CFG_HEADERCOLOR", "$00FFF5E2"},
    {"CFG_HEADERTEXTCOLOR", "$00"},
    {"CFG_ANIMATION", "Animation"},
    {"CFG_PICTURE", "Picture"},
    {"CFG_CONCLUSION", "Conclusion"},
    {"CFG_LOGOFILE", "!"},
    {"CFG_LOGOTYPE", "0"},
};

namespace {

const QString kBaseDirMacro = QStringLiteral("%BASEDIR%");
const QString kConfigPrefix = QStringLiteral("Session Report Configuration");

// Turns a stored logo name into a path. With baseDir "/opt/app/", "!" becomes "/opt/app/Your
// Logo.png" and "%BASEDIR%a.png" becomes "/opt/app/a.png". Any other name, absolute or relative,
// is returned unchanged.
QString Expanded(const QString &file, const QString &baseDir)
{
    QString name = file == QLatin1String("!") ? kBaseDirMacro + QStringLiteral("Your Logo.png") : file;
    if (name.startsWith(kBaseDirMacro))
        name = baseDir + name.mid(kBaseDirMacro.size());
    return name;
}

// Searches the defaults table by exact name; a name not in the table yields an empty string.
QString Default(const char *name)
{
    for (const TReportConfigDefault &d : kReportConfigDefaults)
        if (qstrcmp(d.Name, name) == 0)
            return QString::fromLatin1(d.Default);
    return {};
}

QString Yn(const QCheckBox *box)
{
    return box->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
}

// Labels for texts that are edited elsewhere: the grey colour marks them as not editable, and the
// tooltip says where to change them.
QLabel *Grey(const QString &text, const QString &hint, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color: #9a9a9a"));
    l->setToolTip(hint);
    return l;
}

// A maxLength of 0 or less keeps QLineEdit's own limit. The headings pass 80, the same size the
// report data declares for their fields.
QLineEdit *Edit(const char *name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

} // namespace

// A null element is ignored. Filling treats an absent attribute and an empty one alike and never
// overwrites a non-empty one. Stripping needs an exact match, so "y" stays while "Y" is removed.
// OKExecute runs a fill and a strip around UpdateXML.
void SetReportConfigDefaults(TXMLElement *xml, bool fill)
{
    if (!xml)
        return;
    for (const TReportConfigDefault &d : kReportConfigDefaults) {
        const QString name = QString::fromLatin1(d.Name);
        const QString def = QString::fromLatin1(d.Default);
        if (fill) {
            if (xml->GetAttribute(name).isEmpty())
                xml->SetAttribute(name, def);
        } else if (xml->hasAttribute(name) && xml->GetAttribute(name) == def) {
            xml->clearAttribute(name);
        }
    }
}

TColor HeaderTextColor(TColor header)
{
    const TColor rgb = ColorToRGB(header);
    // The channels are read as red from the low byte, green from the next and blue from the third.
    // Example: low byte 64, green 32, blue 96 give 64 + 18.8 + 28.7 = 111.5, which is at most 128,
    // so the text is white. Any colour with a low byte of 255 already passes 128 and gets black.
    const double r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    return r + g * 0.587 + b * 0.299 <= 128 ? clWhite : clBlack;
}

QString ReportLogoFile(int logoType, const QString &ownLogo, const QString &baseDir)
{
    // Type 1 means no logo, and the empty result makes RefreshLogo clear the picture. Type 2
    // ignores ownLogo. Any other type, negative ones included, shows the user's own file.
    if (logoType == 1)
        return {};
    return Expanded(logoType == 2 ? kBaseDirMacro + QStringLiteral("Plendo.png") : ownLogo, baseDir);
}

void MoveByDrag(QWidget *window, QWidget *control, QEvent *event, QPoint &dragPos, QWidget *&dragControl)
{
    const QEvent::Type type = event->type();
    // A maximised window must not move, so neither the window nor the drag state is touched.
    if (window->isMaximized() || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return;
    const auto *m = static_cast<QMouseEvent *>(event);
    if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
        // dragPos is the cursor's offset from the window's top-left corner. Example: with the
        // window at (100,50), a press at global (130,60) gives (30,10). A move to (200,90) then
        // puts the window at (170,80), so the point under the cursor stays put.
        dragPos = m->globalPosition().toPoint() - window->pos();
        dragControl = control;
    } else if (event->type() == QEvent::MouseMove && dragControl == control) {
        window->move(m->globalPosition().toPoint() - dragPos);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        dragControl = nullptr;
    }
}

TfSessionReportConfig::TfSessionReportConfig(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSessionReportConfig"));
    setWindowTitle(QStringLiteral("Plendo Session Report Configuration"));
    // Without a frame there is no title bar, so eventFilter moves the window when the panel is
    // dragged.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(535, 683);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // No smaller than its layouts need, at any font and scale, also when resized from outside.
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    KeepMinimumSize(this);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pConfig"));
    panel->setStyleSheet(QStringLiteral("#pConfig { background: #292E33; } #pConfig > QLabel { color: #DFE5EB; }"));
    // Mouse events reaching the panel pass through eventFilter, which hands them to MoveByDrag.
    panel->installEventFilter(this);
    outer->addWidget(panel);
    auto *pl = new QVBoxLayout(panel);
    pl->setContentsMargins(12, 8, 12, 10);
    auto *caption = new QLabel(windowTitle(), panel);
    caption->setObjectName(QStringLiteral("lCaption"));
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    pl->addWidget(caption);
    auto *note = new QLabel(QStringLiteral("Click on an item to configure it "), panel);
    note->setObjectName(QStringLiteral("lNote"));
    pl->addWidget(note);
    auto *note2 = new QLabel(QStringLiteral("(anything gray is not editable here)"), panel);
    note2->setObjectName(QStringLiteral("lNoteGray"));
    pl->addWidget(note2);

    // The page picture: where each text is printed.
    auto *page = new QFrame(panel);
    page->setObjectName(QStringLiteral("pPage"));
    page->setStyleSheet(QStringLiteral("#pPage { background: white; } QLabel, QCheckBox, QRadioButton, QGroupBox { color: black; }"));
    auto *v = new QVBoxLayout(page);
    v->setSpacing(4);
    eTitle = Edit("eTitle", 80, page);
    eTitle->setAlignment(Qt::AlignCenter);
    eTitle->setFont(bold);
    v->addWidget(eTitle);
    auto *sessionName = Grey(QStringLiteral("Session title"), QStringLiteral("You can change the session title in the Session Log screen."), page);
    sessionName->setAlignment(Qt::AlignCenter);
    v->addWidget(sessionName);
    auto *dates = new QHBoxLayout;
    cbIncludeDate = new QCheckBox(QStringLiteral("Include the date"), page);
    cbIncludeDate->setObjectName(QStringLiteral("cbIncludeDate"));
    cbIncludeTime = new QCheckBox(QStringLiteral("Include the time"), page);
    cbIncludeTime->setObjectName(QStringLiteral("cbIncludeTime"));
    dates->addStretch();
    dates->addWidget(cbIncludeDate);
    dates->addWidget(cbIncludeTime);
    dates->addStretch();
    v->addLayout(dates);

    auto *logoRow = new QHBoxLayout;
    iLogo = new QLabel(page);
    iLogo->setObjectName(QStringLiteral("iLogo"));
    // The fixed 160 x 64 box is the size RefreshLogo fits every picture into.
    iLogo->setFixedSize(160, 64);
    iLogo->setAlignment(Qt::AlignCenter);
    iLogo->setToolTip(QStringLiteral("Double-click to change the logo printed on session reports."));
    // Both iLogo and rbYourLogo are filtered for double-clicks, which open the logo chooser.
    iLogo->installEventFilter(this);
    logoRow->addWidget(iLogo);
    gbLogoType = new QGroupBox(page);
    gbLogoType->setObjectName(QStringLiteral("gbLogoType"));
    auto *gl = new QVBoxLayout(gbLogoType);
    gl->setContentsMargins(6, 2, 6, 2);
    rbYourLogo = new QRadioButton(QStringLiteral("Your Logo"), gbLogoType);
    rbYourLogo->setObjectName(QStringLiteral("rbYourLogo"));
    rbYourLogo->installEventFilter(this);
    rbNoLogo = new QRadioButton(QStringLiteral("No Logo"), gbLogoType);
    rbNoLogo->setObjectName(QStringLiteral("rbNoLogo"));
    rbPlendoLogo = new QRadioButton(QStringLiteral("Plendo Logo"), gbLogoType);
    rbPlendoLogo->setObjectName(QStringLiteral("rbPlendoLogo"));
    gl->addWidget(rbYourLogo);
    gl->addWidget(rbNoLogo);
    gl->addWidget(rbPlendoLogo);
    bChangeImage = new QPushButton(QStringLiteral("Change Image..."), gbLogoType);
    bChangeImage->setObjectName(QStringLiteral("bChangeImage"));
    gl->addWidget(bChangeImage);
    logoRow->addWidget(gbLogoType);
    v->addLayout(logoRow);
    // Passing 0 keeps QLineEdit's own length limit. The box is read-only because the file is only
    // set through ChangeImageExecute.
    eLogo = Edit("eLogo", 0, page);
    eLogo->setReadOnly(true);
    // "!" is no file name: the box stays empty and says so.
    eLogo->setPlaceholderText(QStringLiteral("No logo of your own chosen yet: double-click the picture to choose one"));
    v->addWidget(eLogo);

    eIntroduction = Edit("eIntroduction", 80, page);
    eIntroduction->setFont(bold);
    v->addWidget(eIntroduction);
    v->addWidget(Grey(QStringLiteral("Introduction text"), QStringLiteral("You can change the introduction text in the Session Log screen."), page));

    pHeader = new QFrame(page);
    pHeader->setObjectName(QStringLiteral("pHeader"));
    pHeader->setAutoFillBackground(true);
    pHeader->setToolTip(QStringLiteral("Double-Click here to edit the background color"));
    // A double-click on the header bar opens the colour chooser through eventFilter.
    pHeader->installEventFilter(this);
    auto *hl = new QHBoxLayout(pHeader);
    hl->setContentsMargins(4, 3, 4, 3);
    eItemShown = Edit("eItemShown", 80, pHeader);
    eDescription = Edit("eDescription", 80, pHeader);
    for (QLineEdit *e : {eItemShown, eDescription}) {
        e->setFont(bold);
        e->setFrame(false);
    }
    // Stretch factors 1 and 2 split the bar about one to two, the same factors the item row below
    // gives its headings column and its description label.
    hl->addWidget(eItemShown, 1);
    hl->addWidget(eDescription, 2);
    bChangeColor = new QPushButton(QStringLiteral("Change Color..."), pHeader);
    bChangeColor->setObjectName(QStringLiteral("bChangeColor"));
    hl->addWidget(bChangeColor);
    v->addWidget(pHeader);

    auto *item = new QHBoxLayout;
    auto *types = new QVBoxLayout;
    eAnimation = Edit("eAnimation", 80, page);
    ePicture = Edit("ePicture", 80, page);
    types->addWidget(eAnimation);
    types->addWidget(ePicture);
    types->addWidget(Grey(QStringLiteral("Item title"), QStringLiteral("You can change the title of an animation from the Report Preview screen"), page));
    item->addLayout(types, 1);
    item->addWidget(Grey(QStringLiteral("Item description"), QStringLiteral("You can change the title of an animation from the Report Preview screen"), page), 2);
    v->addLayout(item);

    eConclusion = Edit("eConclusion", 80, page);
    eConclusion->setFont(bold);
    v->addWidget(eConclusion);
    v->addWidget(Grey(QStringLiteral("Conclusion text"), QStringLiteral("You can change the introduction text in the Session Log screen."), page));
    reContact = new TRichEditBox(page);
    reContact->setObjectName(QStringLiteral("reContact"));
    // Read-only: the footer is edited elsewhere, and showEvent reloads it at each showing.
    reContact->setReadOnly(true);
    reContact->setMaximumHeight(80);
    v->addWidget(reContact);
    v->addStretch();
    pl->addWidget(page, 1);

    auto *buttons = new QHBoxLayout;
    bDefaults = new QPushButton(QStringLiteral("&Default values"), panel);
    bDefaults->setObjectName(QStringLiteral("bDefaults"));
    bCancel = new QPushButton(QStringLiteral("&Cancel"), panel);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bOK = new QPushButton(QStringLiteral("OK"), panel);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    buttons->addWidget(bDefaults);
    buttons->addStretch();
    buttons->addWidget(bCancel);
    buttons->addWidget(bOK);
    pl->addLayout(buttons);

    // Each button only triggers its action, so a click and a double-click reach the same code, and
    // MakeAction counts each use once.
    aOK = MakeAction("aOK", bOK->text(), &TfSessionReportConfig::OKExecute);
    aCancel = MakeAction("aCancel", bCancel->text(), &TfSessionReportConfig::CancelExecute);
    aDefaults = MakeAction("aDefaults", bDefaults->text(), &TfSessionReportConfig::DefaultsExecute);
    aChangeColor = MakeAction("aChangeColor", bChangeColor->text(), &TfSessionReportConfig::ChangeColorExecute);
    aChangeImage = MakeAction("aChangeImage", bChangeImage->text(), &TfSessionReportConfig::ChangeImageExecute);
    connect(bOK, &QPushButton::clicked, aOK, &QAction::trigger);
    connect(bCancel, &QPushButton::clicked, aCancel, &QAction::trigger);
    connect(bDefaults, &QPushButton::clicked, aDefaults, &QAction::trigger);
    connect(bChangeColor, &QPushButton::clicked, aChangeColor, &QAction::trigger);
    connect(bChangeImage, &QPushButton::clicked, aChangeImage, &QAction::trigger);
    // order is captured by value, so the three buttons map to logo types 0, 1 and 2 in this order,
    // the numbers SetLogoType and ReportLogoFile use.
    int order = 0;
    for (QRadioButton *rb : {rbYourLogo, rbNoLogo, rbPlendoLogo}) {
        connect(rb, &QRadioButton::toggled, this, [this, rb, order](bool on) {
            // Only the newly checked button acts; the button being unchecked reports false and is
            // ignored. The comparison skips a refresh when the type is already current.
            if (on && fLogoType != order) {
                fLogoType = order;
                RefreshLogo();
            }
            (void)rb;
        });
        ++order;
    }

    // Cancelling the colour dialog gives an invalid colour, which leaves color and the header
    // untouched.
    ChooseColor = [this](TColor &color) {
        const QColor chosen = QColorDialog::getColor(ToQColor(color), this);
        if (!chosen.isValid())
            return false;
        color = FromQColor(chosen);
        return true;
    };
    ChooseLogo = [this](const QString &start) {
        QFileDialog dialog(this, QStringLiteral("Select Logo Image"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("Image Files (*.bmp *.jpg *.jpeg *.gif *.png)"), QStringLiteral("JPeg (*.jpg *.jpeg)"),
                               QStringLiteral("Gif (*.gif)"), QStringLiteral("Png (*.png)"), QStringLiteral("Bmp (*.bmp)")});
        // An empty start opens the dialog at its default place. Cancelling, or ending with no
        // file, returns an empty string, which ChangeImageExecute treats as no change.
        if (!start.isEmpty())
            dialog.selectFile(start);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    // This must come after pHeader is built: it applies the initial colour's stylesheet and
    // derives the initial text colour.
    SetHeaderColor(fHeaderColor);
}

QAction *TfSessionReportConfig::MakeAction(const char *name, const QString &text, void (TfSessionReportConfig::*run)())
{
    auto *a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    // Usage is counted under kConfigPrefix before the command runs, so a command that closes the
    // dialog is still counted.
    connect(a, &QAction::triggered, this, [this, a, run] {
        bcs.Action(kConfigPrefix, a);
        (this->*run)();
    });
    return a;
}

void TfSessionReportConfig::showEvent(QShowEvent *event)
{
    // Its own document reads the footer: the footer's pictures show as they are printed.
    reContact->LoadRtf(Contact);
    // Each showing rebuilds the controls from SessionConfigXML, so edits left from a cancelled
    // showing are discarded.
    LoadControls(false);
    QDialog::showEvent(event);
}

void TfSessionReportConfig::SetHeaderColor(TColor color)
{
    // The text colour is always derived here, never set alone, so the two stay in step. UpdateXML
    // writes both.
    fHeaderColor = color;
    fHeaderTextColor = HeaderTextColor(color);
    // One stylesheet colours the bar and its line edits alike, so the headings sit on the bar's
    // colour with the derived text colour.
    const QString bg = ToQColor(color).name(), fg = ToQColor(fHeaderTextColor).name();
    pHeader->setStyleSheet(QStringLiteral("#pHeader { background: %1; } QLineEdit { background: %1; color: %2; }").arg(bg, fg));
}

void TfSessionReportConfig::SetLogoType(int type)
{
    // Types out of range become 0. Example: 5 becomes 0, which checks Your Logo.
    fLogoType = type >= 0 && type <= 2 ? type : 0;
    QRadioButton *rb = fLogoType == 1 ? rbNoLogo : fLogoType == 2 ? rbPlendoLogo : rbYourLogo;
    // Blocking the button's signals keeps the toggled handler from calling RefreshLogo, so callers
    // refresh once after also setting the file. The button unchecked by exclusivity is not
    // blocked, but the handler ignores an unchecking.
    const QSignalBlocker block(rb);
    rb->setChecked(true);
}

void TfSessionReportConfig::LoadControls(bool defaults)
{
    // With defaults true, or with no element, every control takes its table default. Otherwise an
    // empty or absent attribute also falls back to its default.
    auto value = [&](const char *name) {
        const QString v = !defaults && SessionConfigXML ? SessionConfigXML->GetAttribute(QString::fromLatin1(name)) : QString();
        return v.isEmpty() ? Default(name) : v;
    };
    eTitle->setText(value("CFG_TITLE"));
    cbIncludeDate->setChecked(value("CFG_INCLUDEDATE") == QLatin1String("Y"));
    cbIncludeTime->setChecked(value("CFG_INCLUDETIME") == QLatin1String("Y"));
    eIntroduction->setText(value("CFG_INTRODUCTION"));
    eItemShown->setText(value("CFG_ITEMSHOWN"));
    eDescription->setText(value("CFG_DESCRIPTION"));
    // The same starting colour as the initializer of fHeaderColor; StringToColor gets it together
    // with the stored text.
    TColor color = 0xFFF5E2;
    StringToColor(value("CFG_HEADERCOLOR"), color);
    SetHeaderColor(color);
    eAnimation->setText(value("CFG_ANIMATION"));
    ePicture->setText(value("CFG_PICTURE"));
    eConclusion->setText(value("CFG_CONCLUSION"));
    bool ok = false;
    // A logo type that is not a number is shown as type 0. The type and the file are both set
    // before the single RefreshLogo call.
    const int type = value("CFG_LOGOTYPE").trimmed().toInt(&ok);
    SetLogoType(ok ? type : 0);
    SetLogoFile(value("CFG_LOGOFILE"));
    RefreshLogo();
    // The short headings stand beside others: each keeps the room its text needs, so that the
    // dialog's minimum shows them whole (shown from their start).
    for (QLineEdit *e : {eItemShown, eDescription, eAnimation, ePicture}) {
        // Example: a text 70 pixels wide with text margins of 2 and 2 gets a minimum of 86 pixels.
        // setCursorPosition(0) scrolls a long text back to its start.
        const QMargins m = e->textMargins();
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(e->text()) + m.left() + m.right() + 12);
        e->setCursorPosition(0);
    }
}

void TfSessionReportConfig::UpdateXML(TXMLElement *xml)
{
    if (!xml)
        return;
    const std::pair<QString, QObject *> values[] = {
        {eTitle->text(), eTitle},
        {Yn(cbIncludeDate), cbIncludeDate},
        {Yn(cbIncludeTime), cbIncludeTime},
        {eIntroduction->text(), eIntroduction},
        {eItemShown->text(), eItemShown},
        {eDescription->text(), eDescription},
        {ColorToString(fHeaderColor), pHeader},
        {ColorToString(fHeaderTextColor), nullptr}, // follows the header colour: not a setting of its own
        {eAnimation->text(), eAnimation},
        {ePicture->text(), ePicture},
        {eConclusion->text(), eConclusion},
        {fLogoFile, eLogo},
        {QString::number(fLogoType), gbLogoType},
    };
    // values must have the same order and count as kReportConfigDefaults, 13 each, because i
    // indexes both.
    for (size_t i = 0; i < std::size(values); ++i) {
        const QString name = QString::fromLatin1(kReportConfigDefaults[i].Name);
        const auto &[text, control] = values[i];
        // A value equal to the stored text is neither counted nor written. The comparison is with
        // the element as given, and OKExecute fills defaults first, so an untouched default
        // compares with its default text rather than with an absent attribute.
        if (text == xml->GetAttribute(name))
            continue;
        if (control)
            bcs.Control(control);
        xml->SetAttribute(name, text);
    }
}

void TfSessionReportConfig::SetLogoFile(const QString &file)
{
    fLogoFile = file;
    // "!" is stored but shown as an empty box with its placeholder.
    eLogo->setText(file == QLatin1String("!") ? QString() : file);
    eLogo->setCursorPosition(0);
}

namespace {

// A logo file is a path from stored data: read only as a regular file of bounded size.
bool LoadLogo(QPixmap &picture, const QString &file)
{
    TPlacedFile placed;
    const std::unique_ptr<QFile> device = OpenPlacedDevice(file, kPlacedFileCap, &placed);
    // A missing file is expected, since RefreshLogo then tries its fallback, so only other
    // refusals are logged.
    if (!device) {
        if (placed.status != TPlacedStatus::Missing)
            WriteLog(QStringLiteral("Logo refused: ") + placed.error);
        return false;
    }
    QImageReader reader(device.get());
    const QImage image = reader.read();
    // An image that cannot be decoded leaves picture unchanged and reports failure.
    if (image.isNull())
        return false;
    picture = QPixmap::fromImage(image);
    return true;
}

} // namespace

void TfSessionReportConfig::RefreshLogo()
{
    // Example: a stored "%BASEDIR%logo.png" that does not exist under BaseDir is looked for as
    // "logo.png" in the current directory.
    QString file = ReportLogoFile(fLogoType, fLogoFile, BaseDir);
    if (!file.isEmpty() && !QFileInfo::exists(file))
        file = QDir::current().filePath(QFileInfo(file).fileName());
    QPixmap picture;
    // Type 1 always arrives here with an empty file and clears the picture. For other types, a
    // file that will not load is replaced by the default own-logo file.
    if (file.isEmpty() || !LoadLogo(picture, file)) {
        const QString fallback = ReportLogoFile(0, QStringLiteral("!"), BaseDir);
        if (fLogoType == 1) {
            displayedLogo.clear();
            iLogo->clear();
            return;
        }
        if (!LoadLogo(picture, fallback))
            return; // neither loads: the picture stays as it was
        file = fallback;
    }
    // displayedLogo names the file actually shown, which may be the fallback rather than the
    // stored file.
    displayedLogo = file;
    iLogo->setPixmap(FittedPixmap(picture.toImage(), iLogo->size(), iLogo->devicePixelRatioF()));
}

void TfSessionReportConfig::OKExecute()
{
    // With no element the dialog simply closes. Stripping after writing also removes values the
    // user set back to their default: a title retyped to the default text leaves no CFG_TITLE
    // attribute.
    if (SessionConfigXML) {
        SetReportConfigDefaults(SessionConfigXML, true);
        UpdateXML(SessionConfigXML);
        SetReportConfigDefaults(SessionConfigXML, false);
    }
    accept();
}

void TfSessionReportConfig::CancelExecute()
{
    reject();
}

void TfSessionReportConfig::DefaultsExecute()
{
    // Only the controls change; the element stays as it is until OK.
    LoadControls(true);
}

void TfSessionReportConfig::ChangeColorExecute()
{
    TColor color = fHeaderColor;
    // A missing chooser, or a cancelled one, leaves the colour as it was.
    if (ChooseColor && ChooseColor(color))
        SetHeaderColor(color);
}

void TfSessionReportConfig::ChangeImageExecute()
{
    // "!" gives the chooser no start file; a stored name is expanded so the dialog opens at the
    // real path.
    const QString current = fLogoFile == QLatin1String("!") ? QString() : Expanded(fLogoFile, BaseDir);
    const QString chosen = ChooseLogo ? ChooseLogo(current) : QString();
    if (chosen.isEmpty())
        return;
    // Choosing a file switches to the user's own logo. SetLogoType blocks the radio signal, so the
    // RefreshLogo call below is what shows the new picture. Example: with No Logo checked,
    // choosing /x/y.png checks Your Logo and shows y.png.
    SetLogoFile(chosen);
    SetLogoType(0);
    RefreshLogo();
}

void TfSessionReportConfig::ProcessStrings(const std::function<QString(const QString &)> &)
{
    // Every text of the dialog is a component's own: nothing is built while it runs.
}

bool TfSessionReportConfig::eventFilter(QObject *watched, QEvent *event)
{
    // A handled double-click returns true and goes no further.
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == pHeader) {
            aChangeColor->trigger();
            return true;
        }
        if (watched == iLogo || watched == rbYourLogo) {
            aChangeImage->trigger();
            return true;
        }
    }
    // The panel moves the window (it has no frame of its own).
    auto *w = qobject_cast<QWidget *>(watched);
    // The drag is tracked and the event still goes on to QDialog's filter, so presses and moves
    // are not consumed.
    if (w && w->objectName() == QLatin1String("pConfig"))
        MoveByDrag(this, w, event, currentDragPos, currentDragControl);
    return QDialog::eventFilter(watched, event);
}
