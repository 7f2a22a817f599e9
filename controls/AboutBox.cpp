/*
 * Builds and runs the about box and the start-up splash. TAboutBoxForm is a dialog with a picture
 * above a text panel of labels sorted into six numbered rows. TAboutBoxDlg holds the settings,
 * creates a new form on each MakeForm, and decides when the form shows. At start-up, Loaded checks
 * for a newer installer, shows the form as a splash, blocks in a local event loop until the splash
 * ends, and may then offer a preflight download. Hide later waits out the splash and deletes the
 * form, while Execute shows a fresh form modally as the about box. The form reads all its text,
 * colours and modes from the component through fOwner, and Credits and Tech Info open inside the
 * box in a text view that a second click closes.
 */
#include "AboutBox.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <cmath>
#include <stdexcept>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include "DialogMessage.h"
#include "QuilAAShape.h"
#include "foundation/CloseRequest.h"
#include "foundation/GeneralLog.h"
#include "foundation/Params.h"
#include "foundation/RegConfig.h"
#include "foundation/WinHelpers.h"
#include "foundation/gui/XLate.h"
#include "platform/SystemHelpers.h"

// Set by CheckMajorUpgrade once the installer has started; Loaded then returns at once and shows
// neither the splash nor the preflight question.
bool EarlyTermination = false;
bool StartingUp = false;

namespace {

// ModalResult value for a form that ended without being accepted; 0 means no result yet, and Hide
// returns false only for this value.
constexpr int kCancel = 2;
constexpr int kRowGap = 9;
// Between the strings view and the OK button below it.
constexpr int kStringsGap = 6;
// Dynamic property giving each text-panel control its row, 1 to 6; the measuring and layout code
// groups controls by it, and a control without it reads as row 0 and is never counted.
const char *const kRowProperty = "aboutRow";

// Relative EULA names and the %exedir% token in strings-view links are resolved against this
// folder; the first command-line parameter is used when present, else Qt's application folder.
QString ProgramFolder()
{
    const QString program = ParamStr(0);
    if (!program.isEmpty())
        return QFileInfo(program).absolutePath();
    return QCoreApplication::applicationDirPath();
}

void SetTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// The path is flattened to a polygon because QRegion takes polygons, not curves; the rectangle
// starts one pixel in, and rounding is the corner radius on both axes.
QRegion RoundedRegion(const QSize &size, int rounding)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 1, size.width() - 1, size.height() - 1), rounding, rounding);
    return QRegion(path.toFillPolygon().toPolygon());
}

// Runs the thread's events until done() holds, looking every 20 ms, without spinning.
void WaitUntil(const std::function<bool()> &done)
{
    // Returning here avoids a nested loop that would last at least one 20 ms tick when the
    // condition already holds.
    if (done())
        return;
    // A nested loop keeps painting, timers and clicks running while the caller blocks; done is
    // checked only on ticks, so a result is noticed up to 20 ms late.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

// While the splash waits to go, a click anywhere on the owner form ends it, as a click on the
// splash does.
class OwnerClickEndsSplash : public QObject {
public:
    // The filter sits on the whole application so it sees presses on any child of the owner
    // window; the destructor removes it, so Hide's unique_ptr bounds how long the redirect lasts.
    OwnerClickEndsSplash(QWidget *owner, TAboutBoxForm *form) : fOwner(owner), fForm(form)
    {
        qApp->installEventFilter(this);
    }
    ~OwnerClickEndsSplash() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The QPointer fields turn null if the form or owner is deleted during the wait, and the
        // filter then lets every event pass.
        if (event->type() != QEvent::MouseButtonPress || !fForm)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        // window() gives the top-level window, so a press on any control of the owner counts;
        // presses on the splash itself go to the form's own filter instead.
        if (!w || !fOwner || w->window() != fOwner)
            return false;
        // Clicking OK ends the form through done, which sets ModalResult and so ends Hide's wait;
        // returning true keeps the owner from acting on the press.
        fForm->bOK->click();
        return true;
    }

private:
    QPointer<QWidget> fOwner;
    QPointer<TAboutBoxForm> fForm;
};

} // namespace

// ---- Major upgrade ---------------------------------------------------------------------------

std::optional<QList<int>> VersionParts(const QString &text)
{
    // Empty text, an empty part (as in "1..2" or a trailing dot) or any non-digit rejects the
    // whole text; "5.2.10" gives {5, 2, 10}, and "5.2b" gives nullopt.
    if (text.isEmpty())
        return std::nullopt;
    QList<int> parts;
    for (const QString &part : text.split(QLatin1Char('.'))) {
        // Nine digits at most: a longer run is no version number we wrote.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        // With at most nine digits, each part is below 10^9, so it fits an int and toInt cannot
        // overflow.
        parts << part.toInt();
    }
    return parts;
}

// Compares part by part as numbers, with missing trailing parts counting as 0: {5, 2} equals {5,
// 2, 0}, and {5, 10} beats {5, 9}; the result is -1, 0 or 1.
int CompareVersions(const QList<int> &a, const QList<int> &b)
{
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = i < a.size() ? a[i] : 0;
        const int y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Drops the folder and the last extension, then everything up to the first blank, then everything
// up to the first dash. For example, "Setup App-5.2.1.exe" gives "Setup App-5.2.1", then
// "App-5.2.1", then "5.2.1". Only one dash is cut, so a second dash stays, and VersionParts then
// rejects the name.
QString InstallerVersionText(const QString &fileName)
{
    QString name = QFileInfo(fileName).completeBaseName();
    const qsizetype blank = name.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        name = name.mid(blank + 1);
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        name = name.mid(dash + 1);
    return name;
}

// Without a '*', the expanded name is returned whether or not the file exists. With one, the
// file-name part is a wildcard matched in its folder, and the match with the highest parsable
// version wins. The result is empty when no match parses.
QString ExpandUpdateFilename(const QString &pattern)
{
    QString name = pattern;
    // The product name becomes part of a path here.
    name.replace(QStringLiteral("$p"), SafeFileName(GetVersionInfoString(QStringLiteral("ProductName"))));
    name = ExpandEnvironmentVars(name);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!name.contains(QLatin1Char('*')))
        return name;
    const QFileInfo info(name);
    const QDir folder(info.path());
    QString best;
    QList<int> bestVersion;
    for (const QString &entry : folder.entryList({info.fileName()}, QDir::Files, QDir::Name)) {
        const auto version = VersionParts(InstallerVersionText(entry));
        if (!version)
            continue;
        // The first parsable entry always takes the empty slot; ">= 0" lets a later entry with an
        // equal version replace it, so among equal versions the last in name order is kept.
        if (best.isEmpty() || CompareVersions(*version, bestVersion) >= 0) {
            best = entry;
            bestVersion = *version;
        }
    }
    return best.isEmpty() ? QString() : folder.filePath(best);
}

// A weighted sum of the colour bytes after ColorToRGB, with red in the low byte and green counting
// most; it runs from 0 for black to just over 255 for white.
double ColorBrightness(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    const int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    return 0.2126 * r + 0.7175 * g + 0.0721 * b;
}

// Text is black only when both gradient ends are brighter than 140. A white start with a (128,
// 128, 128) end gives about 128 for the end, so the text turns white.
TColor TextColorFor(TColor background, TColor backgroundEnd)
{
    return ColorBrightness(background) > 140 && ColorBrightness(backgroundEnd) > 140 ? clBlack : clWhite;
}

// ---- The form --------------------------------------------------------------------------------

TAboutBoxForm::TAboutBoxForm(TAboutBoxDlg &owner, QWidget *parent)
    : QDialog(parent), fOwner(owner)
{
    setObjectName(QStringLiteral("AboutBoxForm"));
    setWindowTitle(QStringLiteral("About"));
    // pBorder is resized to fill the window in resizeEvent, and it holds the picture, the text
    // panel, the strings view and the edge shape.
    pBorder = new TQuilPanel(this);
    pBorder->setObjectName(QStringLiteral("pBorder"));
    pBorder->SetBevelOuter(bvRaised);
    pBorder->SetBevelInner(bvLowered);
    ProgramIcon = new QLabel(pBorder);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    pTextLayout = new TQuilPanel(pBorder);
    pTextLayout->setObjectName(QStringLiteral("pTextLayout"));
    pTextLayout->SetBevelOuter(bvNone);
    pTextLayout->SetBevelInner(bvNone);

    // Labels have no click signal, so each gets this form as its event filter; link clicks and
    // window drags both arrive in eventFilter.
    auto label = [this](const char *name, int row, const QString &text = QString()) {
        auto *l = new QLabel(text, pTextLayout);
        l->setObjectName(QString::fromLatin1(name));
        l->setProperty(kRowProperty, row);
        l->installEventFilter(this);
        return l;
    };
    lProductName = label("lProductName", 1);
    lVersion = label("lVersion", 1);
    lVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // These captions are placeholders; FormShow replaces them with translations.
    lCreditsLink = label("lCreditsLink", 2, QStringLiteral("Credits"));
    lTechInfo = label("lTechInfo", 2, QStringLiteral("Tech Info"));
    // Only the look is set here; the click itself is handled on mouse release in eventFilter.
    for (QLabel *link : {lCreditsLink, lTechInfo}) {
        link->setCursor(Qt::PointingHandCursor);
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
    }
    lMessage = label("lMessage", 3);
    lMessage->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lMessage->setWordWrap(true);
    // Progress texts may hold names read from files.
    lMessage->setTextFormat(Qt::PlainText);
    lEULA = label("lEULA", 4, QStringLiteral("Click here to view the End User License Agreement"));
    lEULA->setCursor(Qt::PointingHandCursor);
    lComments = label("lComments", 5);
    lComments->setWordWrap(true);
    lCopyright = label("lCopyright", 6);
    lCopyright->setWordWrap(true);
    bOK = new QPushButton(QStringLiteral("OK"), pTextLayout);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setProperty(kRowProperty, 6);
    bOK->setDefault(true);
    // Clicks go through bOKClick so an open strings view is closed, and the box height restored,
    // before the dialog ends.
    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });

    IEStrings = new QTextBrowser(pBorder);
    IEStrings->setObjectName(QStringLiteral("IEStrings"));
    // The browser never follows links itself; the handler below hands only http and https links to
    // the desktop and logs all others.
    IEStrings->setOpenLinks(false);
    // Hidden until ShowStrings opens it; StringsShowing reads exactly this visibility.
    IEStrings->hide();
    connect(IEStrings, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            QDesktopServices::openUrl(url);
        else
            WriteLog(QStringLiteral("AboutBox - link ignored: ") + url.toString());
    });

    // The edge outline lies over everything else but lets the mouse through, so drags and clicks
    // reach the widgets beneath it.
    bsEdge = new TQuilAAShape(pBorder);
    bsEdge->setObjectName(QStringLiteral("bsEdge"));
    bsEdge->SetShape(qstRoundRectangle);
    bsEdge->SetBrush(Qt::NoBrush);
    bsEdge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The shape asks for the panel colour under a point through this callback; the point is mapped
    // from the shape's coordinates into pBorder's.
    bsEdge->SetGetBackgroundColor([this](int x, int y) {
        return pBorder->ColorAtPos(bsEdge->mapTo(pBorder, QPoint(x, y)));
    });

    // Filtering these too lets a window drag start on the frame, the picture or the gaps of the
    // text panel.
    for (QWidget *w : {static_cast<QWidget *>(pBorder), static_cast<QWidget *>(ProgramIcon),
                       static_cast<QWidget *>(pTextLayout)})
        w->installEventFilter(this);
}

TAboutBoxForm::~TAboutBoxForm() = default;

void TAboutBoxForm::SetSplashMode()
{
    fOKButton = false;
    // Changing flags hides a visible window in Qt, so this runs from MakeForm on a form not yet
    // shown.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // On top of the starting program without taking the keyboard from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    pBorder->SetBorderWidth(0);
    // The splash starts with no message; SetSplashMessage fills it as start-up proceeds.
    lMessage->clear();
}

void TAboutBoxForm::SetAboutMode()
{
    fOKButton = true;
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // Only the mode that places the picture on a plain dialog gets a title bar and close button;
    // the other modes draw their own shape and stay frameless.
    if (fOwner.ImageMode() == imPlaceOnDialog)
        setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    else
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    pBorder->SetBorderWidth(0);
    // The last start-up message is shown again on the about box.
    lMessage->setText(fOwner.SplashMessage());
}

void TAboutBoxForm::ApplyDisplay()
{
    bOK->setText(fOwner.Xlate(QStringLiteral("OK")));
    // The splash has no OK button, since a click anywhere ends it; the layout is redone because
    // the button changes row 6's width and height.
    bOK->setVisible(!isSplash());
    ImageModeLayout();
}

int TAboutBoxForm::CalculatedHeight()
{
    // Rows of the text panel: each as tall as its tallest counted control, 9 pixels between rows,
    // an empty row taking no space.
    const int width = pTextLayout->width() > 0 ? pTextLayout->width() : CalculatedWidth();
    int top = 0;
    int bottom = 0;
    for (int row = 1; row <= 6; ++row) {
        int height = 0;
        // Only direct children carrying a row property are counted; hidden controls and empty
        // labels add nothing, so a row of them takes no space.
        for (QWidget *w : pTextLayout->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->property(kRowProperty).toInt() != row || w->isHidden())
                continue;
            auto *l = qobject_cast<QLabel *>(w);
            if (l && l->text().isEmpty())
                continue;
            int h = w->sizeHint().height();
            if (l && l->wordWrap())
                h = l->heightForWidth(width - (row == 6 && !bOK->isHidden() ? bOK->sizeHint().width() + 10 : 0));
            height = std::max(height, h);
        }
        if (height == 0)
            continue;
        // The gap is added only after a row has been placed, so rows of 20 and 30 pixels give 20 +
        // 9 + 30 = 59 before borders.
        if (bottom > 0)
            top = bottom + kRowGap;
        bottom = top + height;
    }
    return bottom + 2 * pTextLayout->BorderWidth();
}

// Sums, per row, the width plus 10 of each visible, non-empty, unwrapped control; wrapped labels
// take whatever width they are given. Version 100 and product 150 give 270 for row 1, and the
// widest row is returned.
int TAboutBoxForm::CalculatedWidth()
{
    int widest = 0;
    for (int row = 1; row <= 6; ++row) {
        int sum = 0;
        for (QWidget *w : pTextLayout->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->property(kRowProperty).toInt() != row || w->isHidden())
                continue;
            auto *l = qobject_cast<QLabel *>(w);
            if (l && (l->text().isEmpty() || l->wordWrap()))
                continue;
            sum += w->sizeHint().width() + 10;
        }
        widest = std::max(widest, sum);
    }
    return widest;
}

void TAboutBoxForm::LayoutTexts()
{
    const int width = pTextLayout->width();
    int top = 0;
    int bottom = 0;
    // Uses the same stacking rule as CalculatedHeight so positions match the computed panel
    // height; a zero height returns the current top without advancing, and that row's controls are
    // still placed there.
    auto rowTop = [&](int height) {
        if (height <= 0)
            return top;
        if (bottom > 0)
            top = bottom + kRowGap;
        bottom = top + height;
        return top;
    };
    auto shown = [](QLabel *l) { return !l->isHidden() && !l->text().isEmpty(); };

    // Row 1: version at the right, the product name 6 pixels left of it.
    const QSize version = lVersion->sizeHint();
    const QSize product = lProductName->sizeHint();
    int y = rowTop(std::max(shown(lVersion) ? version.height() : 0, shown(lProductName) ? product.height() : 0));
    // The product label is placed from lVersion's x set on this line, so these two steps must stay
    // in this order.
    lVersion->setGeometry(width - version.width(), y, version.width(), version.height());
    lProductName->setGeometry(lVersion->x() - 6 - product.width(), y, product.width(), product.height());

    // Row 2: the links under the version.
    const QSize credits = lCreditsLink->sizeHint();
    const QSize tech = lTechInfo->sizeHint();
    y = rowTop(std::max(shown(lCreditsLink) ? credits.height() : 0, shown(lTechInfo) ? tech.height() : 0));
    lCreditsLink->setGeometry(width - credits.width(), y, credits.width(), credits.height());
    // Tech Info sits 20 pixels left of Credits, read from the geometry just set, or against the
    // right edge when Credits is not shown.
    const int techRight = shown(lCreditsLink) ? lCreditsLink->x() - 20 : width;
    lTechInfo->setGeometry(techRight - tech.width(), y, tech.width(), tech.height());

    // Rows 3 to 5: full-width texts.
    for (QLabel *l : {lMessage, lEULA, lComments}) {
        // Wrapped texts are measured at the full panel width; a hidden or empty text still gets a
        // geometry but adds no height to its row.
        const int h = l->wordWrap() ? l->heightForWidth(width) : l->sizeHint().height();
        y = rowTop(shown(l) ? h : 0);
        l->setGeometry(0, y, width, h);
    }

    // Row 6: the copyright reaches to the button (to its right edge while it is hidden).
    const QSize ok = bOK->sizeHint();
    const int copyrightWidth = bOK->isHidden() ? width : width - ok.width() - 10;
    const int ch = lCopyright->heightForWidth(copyrightWidth);
    y = rowTop(std::max(shown(lCopyright) ? ch : 0, bOK->isHidden() ? 0 : ok.height()));
    lCopyright->setGeometry(0, y, copyrightWidth, ch);
    bOK->setGeometry(width - ok.width(), bottom - ok.height(), ok.width(), ok.height());
}

void TAboutBoxForm::ImageModeLayout()
{
    const QPixmap picture = fOwner.Image();
    ProgramIcon->setPixmap(picture);
    // Without a picture, a 64 by 64 space is still kept.
    const QSize pic = picture.isNull() ? QSize(64, 64) : picture.size();
    const int rounding = fOwner.RoundingSize();
    // A negative designed width means none was set; 420 pixels is used then.
    if (fDesignedWidth < 0)
        fDesignedWidth = 420;
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 1024);

    int margin = 10;
    int picLeft = 10;
    int textLeft = 10;
    switch (fOwner.ImageMode()) {
    case imPlaceOnDialog:
        picLeft = 10;
        break;
    case imTransparentBackground:
    case imRoundedBackground:
        pBorder->SetBevelOuter(bvNone);
        pBorder->SetBevelInner(bvNone);
        // In the two background modes, the picture moves to the owner's TextLeft while the text
        // panel keeps its 10-pixel left edge.
        picLeft = fOwner.TextLeft();
        break;
    case imBuildIntoRoundedDialog:
        pBorder->SetBevelOuter(bvNone);
        pBorder->SetBevelInner(bvNone);
        // For a picture built into a rounded dialog, the rounding size is used as every margin.
        margin = rounding;
        picLeft = rounding;
        textLeft = rounding;
        break;
    }

    // The window width depends on the mode. On a plain dialog it is the designed width, or more
    // for a wide picture. Built into a rounded dialog, it is the larger of the picture and the
    // widest text row, each with margins; rounding 12, picture 300 and row 250 give max(324, 274)
    // = 324. In background modes it is exactly the picture width.
    int width = fDesignedWidth;
    if (fOwner.ImageMode() == imPlaceOnDialog)
        width = std::max(fDesignedWidth, pic.width() + 2 * picLeft);
    else if (fOwner.ImageMode() == imBuildIntoRoundedDialog)
        width = std::max(pic.width() + 2 * rounding, CalculatedWidth() + 2 * textLeft);
    else
        width = pic.width();
    // The panel gets its final width first, with a 10-pixel placeholder height, so
    // CalculatedHeight measures wrapped labels at that width.
    pTextLayout->setGeometry(textLeft, margin + pic.height() + 6, width - 2 * textLeft, 10);
    const int textHeight = CalculatedHeight();
    pTextLayout->resize(width - 2 * textLeft, textHeight);
    int height = margin + pic.height() + 6 + textHeight + margin;
    if (fOwner.ImageMode() == imTransparentBackground || fOwner.ImageMode() == imRoundedBackground)
        height = std::max(pic.height(), height);
    ProgramIcon->setGeometry(picLeft, margin, pic.width(), pic.height());
    // While the strings view is open, the window keeps the size ShowStrings gave it; otherwise it
    // is sized and centred on its screen.
    if (!StringsShowing()) {
        resize(width, height);
        move(area.center() - QPoint(width / 2, height / 2));
    }
    LayoutTexts();
}

void TAboutBoxForm::Relayout()
{
    // With the strings view open, only the texts move, since a full layout would shrink the grown
    // box; the mask is rebuilt afterwards for the current size.
    if (StringsShowing())
        LayoutTexts();
    else
        ImageModeLayout();
    SetRoundedBackground(false);
}

void TAboutBoxForm::SetRoundedBackground(bool)
{
    // The rounded modes clip to the current size, so this must run again after every resize; the
    // transparent mode keeps only the picture's pixels, and a plain dialog has no mask.
    switch (fOwner.ImageMode()) {
    case imRoundedBackground:
    case imBuildIntoRoundedDialog:
        setMask(RoundedRegion(size(), fOwner.RoundingSize()));
        break;
    case imTransparentBackground: {
        // The picture's pixels that differ from its bottom-left one.
        QImage image = fOwner.Image().toImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            break;
        BitmapColorToMask(image, image.pixel(0, image.height() - 1), 2);
        // The picture's region is moved by the picture's position so the mask lines up with the
        // window.
        setMask(BitmapToRegion(image).translated(ProgramIcon->pos()));
        break;
    }
    case imPlaceOnDialog:
        clearMask();
        break;
    }
}

void TAboutBoxForm::FormShow()
{
    QFont font = fOwner.TextFont();
    setFont(font);
    if (fOwner.EmphasizeProductName()) {
        QFont big = font;
        // Emphasis makes the font 1.5 times larger, rounded down, so an 8-point font becomes 12
        // points.
        big.setPointSizeF(std::floor(font.pointSizeF() * 1.5));
        lVersion->setFont(big);
        lProductName->setFont(big);
    }
    QPalette okPalette = bOK->palette();
    okPalette.setColor(QPalette::ButtonText, Qt::black);
    bOK->setPalette(okPalette);

    QString version = ProgramVersionText(fOwner.VersionFormat());
    const QString fileVersion = ProgramVersionText(fOwner.VersionFormat(), true);
    // When the texts with and without the second argument differ, both are shown, joined by " as
    // ".
    if (version != fileVersion)
        version += QStringLiteral(" as ") + fileVersion;
    lVersion->setText(version + fOwner.VersionSuffix());

    // "OProductName" is preferred, and "ProductName" is used only when it is empty.
    QString product = GetVersionInfoString(QStringLiteral("OProductName"));
    if (product.isEmpty())
        product = GetVersionInfoString(QStringLiteral("ProductName"));
    product = fOwner.Xlate(product);
    lProductName->setText(product);
    setWindowTitle(fOwner.Xlate(QStringLiteral("About")) + QLatin1Char(' ') + product);
    QString copyright = GetVersionInfoString(QStringLiteral("LegalCopyright"));
    copyright.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    lCopyright->setText(fOwner.Xlate(copyright));
    lComments->setText(fOwner.Xlate(GetVersionInfoString(QStringLiteral("Comments"))));
    fCurrentMessage = lMessage->text();
    lCreditsLink->setText(fOwner.Xlate(QStringLiteral("Credits")));
    lTechInfo->setText(fOwner.Xlate(QStringLiteral("Tech Info")));
    lEULA->setText(fOwner.Xlate(QStringLiteral("Click here to view the End User License Agreement")));

    const QString eula = fOwner.EULAPath();
    // The licence link appears only on the about box, only for an existing file, and only when the
    // file's extension has a registered handler.
    lEULA->setVisible(!isSplash() && !eula.isEmpty() && QFileInfo(eula).isFile() &&
                      IsFileTypeRegistered(QLatin1Char('.') + QFileInfo(eula).suffix()));
    // Only the licence link is the about box's alone; on the splash a click anywhere ends it.
    lCreditsLink->setVisible(fOwner.CreditsMode() == TCMButtonUnderVersion);
    // Tech Info is offered only when a callback supplies its lines.
    lTechInfo->setVisible(fOwner.GetTechInfo != nullptr);
    IEStrings->hide();

    QFont small = font;
    small.setPointSizeF(std::max(1.0, font.pointSizeF() - 1));
    lCopyright->setFont(small);

    bsEdge->setVisible(fOwner.EdgeSize() > 0);
    bsEdge->SetPen(QPen(ToQColor(fOwner.EdgeColor()), std::max(1, fOwner.EdgeSize())));
    bsEdge->SetRadius(2 * fOwner.RoundingSize());

    // Layout runs before the mask because the mask depends on the final window size.
    ImageModeLayout();
    SetRoundedBackground(false);

    // The timer is made at most once per form; on firing, it accepts the dialog only if no result
    // was set yet, then frees itself. Hide's wait also ends once the timer stops running.
    if (fSplashTime > 0 && !fSplashTimer) {
        fSplashTimer = new QTimer(this);
        fSplashTimer->setSingleShot(true);
        connect(fSplashTimer, &QTimer::timeout, this, [this] {
            fSplashTimer->deleteLater();
            fSplashTimer = nullptr;
            if (fModalResult == 0)
                done(QDialog::Accepted);
        });
        fSplashTimer->start(int(fSplashTime));
    }
    // Placement comes last so it centres the final size.
    PlaceOnMonitor();
}

// Centres on the primary screen, or, when the settings store holds a place for PositionFormName,
// on the monitor nearest that place's centre.
void TAboutBoxForm::PlaceOnMonitor()
{
    WriteLog(QStringLiteral("AboutBox - Checking location (") + fOwner.PositionFormName() + QLatin1Char(')'));
    QScreen *primary = QGuiApplication::primaryScreen();
    QRect bounds = primary ? primary->geometry() : QRect();
    TRegConfig *rc = fOwner.RegConfig();
    if (rc && !fOwner.PositionFormName().isEmpty() && rc->HasLocation(fOwner.PositionFormName())) {
        // The monitor of the stored place (the nearest one when it lies off every monitor), as the
        // settings store sees the monitors.
        const QPoint centre = rc->GetLocation(fOwner.PositionFormName(), QRect()).center();
        const QList<TMonitorInfo> monitors = rc->Monitors();
        if (const int i = MonitorNearestPoint(monitors, centre); i >= 0)
            bounds = monitors[i].Bounds;
    }
    WriteLog(QStringLiteral("AboutBox - Setting location."));
    // With no screen found, the bounds are null and the window stays where it is.
    if (!bounds.isNull())
        move(bounds.center() - QPoint(width() / 2, height() / 2));
    raise();
}

void TAboutBoxForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
}

void TAboutBoxForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    pBorder->setGeometry(rect());
    // The edge is inset by a third of the rounding size, so rounding 12 gives 4 pixels on each
    // side.
    const int inset = fOwner.RoundingSize() / 3;
    bsEdge->setGeometry(pBorder->rect().adjusted(inset, inset, -inset, -inset));
    if (StringsShowing())
        LayoutStringsView();
    // Raising the edge keeps it above the strings view, which ShowStrings raises when it opens.
    bsEdge->raise();
}

bool TAboutBoxForm::StringsShowing() const
{
    return !IEStrings->isHidden();
}

void TAboutBoxForm::FillBrowser(const QStringList &lines)
{
    const QString first = lines.value(0);
    if (first.startsWith(QStringLiteral("file:///"))) {
        QString path = first.mid(8);
        path.replace(QStringLiteral("%exedir%"), ProgramFolder());
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QLatin1Char('/'));
        IEStrings->setSource(QUrl::fromLocalFile(QDir::cleanPath(path)));
        return;
    }
    // Technical information may hold file names and other outside text: shown as text, never markup.
    QStringList escaped;
    for (const QString &line : lines)
        escaped << line.toHtmlEscaped();
    IEStrings->setHtml(QStringLiteral("<html><body>") + escaped.join(QStringLiteral("<BR>\n")) +
                       QStringLiteral("</body></html>"));
}

void TAboutBoxForm::ShowStrings(const QStringList &lines, QLabel *linkLabel, const QString &title)
{
    bool open = true;
    // Asking for the lines already shown acts as a toggle and closes the view.
    if (StringsShowing() && fShownStrings && *fShownStrings == lines)
        open = false;
    // The link renamed to "Close …" gets its own caption back first, on both the open and close
    // paths.
    if (fChangedLink) {
        fChangedLink->setText(fChangedLinkCaption);
        fChangedLink->adjustSize();
        fChangedLink = nullptr;
    }
    if (!lCopyright->isHidden())
        fKeptHeight = height();
    if (open) {
        FillBrowser(lines);
        fShownStrings = lines;
        fChangedLink = linkLabel;
        fChangedLinkCaption = linkLabel->text();
        linkLabel->setText(fOwner.Xlate(QStringLiteral("Close")) + QLatin1Char(' ') + fOwner.Xlate(title));
        lCopyright->hide();
        LayoutTexts();
        // The view as high as its text needs, the box growing by that much: down to 5 pixels
        // above the work area's bottom at most (the view scrolls the rest), and the OK button
        // stays below the view.
        const int top = pTextLayout->y() + linkLabel->geometry().bottom() + 3;
        // A placeholder height of 120 gives the viewport its width before the document is
        // measured.
        IEStrings->setGeometry(pTextLayout->x(), top, pTextLayout->width(), 120);
        QTextDocument *doc = IEStrings->document();
        doc->setTextWidth(IEStrings->viewport()->width());
        const int textHeight = int(std::ceil(doc->size().height())) + 2 * IEStrings->frameWidth();
        const int below = kStringsGap + bOK->sizeHint().height() + std::max(10, fOwner.RoundingSize());
        QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        const int workBottom = s ? s->availableGeometry().bottom() : y() + 600;
        // The view stays at least 120 pixels tall even when the work area leaves less room.
        const int most = std::max(120, workBottom - 5 - y() - top - below);
        // The box never shrinks below its saved height. With a saved height of 300, top 150, text
        // 400, below 50 and a limit of 500, the new height is 150 + 400 + 50 = 600.
        const int newHeight = std::max(fKeptHeight, top + std::clamp(textHeight, 120, most) + below);
        IEStrings->show();
        IEStrings->raise();
        resize(width(), newHeight);
        LayoutStringsView();
    } else {
        IEStrings->hide();
        fShownStrings.reset();
        lCopyright->show();
        pTextLayout->resize(pTextLayout->width(), CalculatedHeight());
        LayoutTexts();
        resize(width(), fKeptHeight);
    }
    // The mask is rebuilt for the new window size.
    SetRoundedBackground(open);
}

void TAboutBoxForm::LayoutStringsView()
{
    // The text panel reaches down to the OK button at the bottom; the view covers its rows
    // between the link and the button.
    const QSize ok = bOK->sizeHint();
    // The button keeps a bottom margin of at least 10 pixels, or the rounding size when larger.
    const int okTop = height() - std::max(10, fOwner.RoundingSize()) - ok.height();
    const int top = IEStrings->y();
    // The view keeps at least 20 pixels, even when the button leaves less.
    IEStrings->setGeometry(pTextLayout->x(), top, pTextLayout->width(), std::max(20, okTop - kStringsGap - top));
    pTextLayout->resize(pTextLayout->width(), okTop + ok.height() - pTextLayout->y());
    bOK->setGeometry(pTextLayout->width() - ok.width(), okTop - pTextLayout->y(), ok.width(), ok.height());
}

void TAboutBoxForm::bOKClick()
{
    // Passing the shown lines sends ShowStrings down its close path, restoring the link and height
    // before the dialog ends; the title is not used there.
    if (StringsShowing())
        ShowStrings(*fShownStrings, fChangedLink ? fChangedLink.data() : lCreditsLink, QString());
    done(QDialog::Accepted);
}

void TAboutBoxForm::done(int result)
{
    // The result is recorded before Qt ends the dialog, so WaitUntil loops polling ModalResult see
    // it; anything other than Accepted is stored as kCancel.
    fModalResult = result == QDialog::Accepted ? dmResultOK : kCancel;
    QDialog::done(result);
}

void TAboutBoxForm::closeEvent(QCloseEvent *event)
{
    // Closing the window with no result yet counts as cancel; a result already set by done is
    // kept.
    if (fModalResult == 0)
        fModalResult = kCancel;
    QDialog::closeEvent(event);
}

void TAboutBoxForm::lEULAClick()
{
    const QString eula = fOwner.EULAPath();
    // When the desktop cannot open the file, a message says so instead.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(eula)))
        DialogMessage(fOwner.Xlate(QStringLiteral("The EULA file cannot be displayed.")),
                      fOwner.Xlate(QStringLiteral("EULA Unavailable")), dmOK);
}

void TAboutBoxForm::lCreditsLinkClick()
{
    if (isSplash())
        return;
    ShowStrings(fOwner.Credits(), lCreditsLink, QStringLiteral("Credits"));
}

void TAboutBoxForm::lTechInfoClick()
{
    if (isSplash() || !fOwner.GetTechInfo)
        return;
    ShowStrings(fOwner.GetTechInfo(), lTechInfo, QStringLiteral("Tech Info"));
}

bool TAboutBoxForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        // A press on a text reaches its panel too: the control first pressed is the one dragged.
        if (me->button() == Qt::LeftButton && !CurrentDragControl) {
            CurrentDragMousePos = me->globalPosition().toPoint();
            // A press is never consumed, so buttons and labels still receive it.
            CurrentDragControl = w;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (CurrentDragControl == w && (me->buttons() & Qt::LeftButton)) {
            const QPoint now = me->globalPosition().toPoint();
            // The window moves by the mouse's travel since the last move event.
            move(pos() + now - CurrentDragMousePos);
            CurrentDragMousePos = now;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        const bool wasPressed = CurrentDragControl == w;
        CurrentDragControl = nullptr;
        // A click counts only when the left button is released inside the same control it was
        // pressed on.
        if (!wasPressed || me->button() != Qt::LeftButton || !w->rect().contains(me->position().toPoint()))
            return false;
        if (isSplash()) {
            // A click anywhere on the splash ends it.
            bOK->click();
            return true;
        }
        // Only the links react on the about box, and the event still goes on to the control.
        if (w == lCreditsLink)
            lCreditsLinkClick();
        else if (w == lTechInfo)
            lTechInfoClick();
        else if (w == lEULA)
            lEULAClick();
        return false;
    }
    default:
        return false;
    }
}

// ---- The component ---------------------------------------------------------------------------

TAboutBoxDlg::TAboutBoxDlg(QObject *owner) : QObject(owner), fFont(QStringLiteral("Tahoma"), 8)
{
}

TAboutBoxDlg::~TAboutBoxDlg()
{
    WriteLog(QStringLiteral("AboutBox - start"));
    // The component owns the form and deletes it with itself.
    delete fdlgAboutBox;
}

QString TAboutBoxDlg::Xlate(const QString &s) const
{
    // With no translator, the text is returned unchanged.
    return FTranslator ? FTranslator->Xlate(s) : s;
}

bool TAboutBoxDlg::Showing() const
{
    return fdlgAboutBox && fdlgAboutBox->isVisible();
}

QString TAboutBoxDlg::EULAPath() const
{
    // An empty name gives an empty path. Backslashes become slashes, and a relative name is
    // resolved against the program folder.
    if (fEULAFilename.isEmpty())
        return QString();
    QString name = fEULAFilename;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(name).isAbsolute())
        return name;
    return QDir(ProgramFolder()).filePath(name);
}

bool TAboutBoxDlg::SuppressRequested() const
{
    // Exact, letter case included: this switch is for administrators' scripts.
    return ParamList().contains(QStringLiteral("--SuppressSplashScreen"), Qt::CaseSensitive);
}

void TAboutBoxDlg::Loaded()
{
    WriteLog(QStringLiteral("AboutBox -> Loaded"));
    fLoaded = true;
    // When the translator's genMode is on, fixed texts used elsewhere pass through Xlate once
    // here, whether or not they are ever shown.
    if (FTranslator && FTranslator->genMode())
        for (const char *text : {"About", "OK", "Close", "EULA Unavailable", "The EULA file cannot be displayed."})
            FTranslator->Xlate(QString::fromLatin1(text));

    // The upgrade check runs first; if it starts an installer, nothing else in Loaded runs.
    CheckMajorUpgrade();
    if (EarlyTermination)
        return;

    if (fSplashTime > 0 || OnPreflightCheck) {
        if (OnBeforeShow) {
            // The callback is taken out and cleared before it is called, so it runs at most once.
            const auto beforeShow = std::move(OnBeforeShow);
            OnBeforeShow = nullptr;
            beforeShow();
        }
        // A splash form is built whenever there is a splash time or a preflight check, even when
        // the splash will not be shown.
        MakeForm(true);
        fdlgAboutBox->SetSplashTime(fSplashTime);
        fdlgAboutBox->ApplyDisplay();
    }
    // With suppression allowed and the switch given, Loaded returns here, leaving the built form
    // hidden and skipping the preflight question too.
    if (fAllowSuppress && SuppressRequested())
        return;

    if (!EarlyTermination && fSplashTime > 0 && fdlgAboutBox && !fdlgAboutBox->isVisible()) {
        WriteLog(QStringLiteral("AboutBox - showing modal"));
        fdlgAboutBox->FormShow();
        fdlgAboutBox->show();
        // This blocks until the splash has a result (timer or click), the form is gone, or the
        // program has been asked to close.
        WaitUntil([this] { return !fdlgAboutBox || fdlgAboutBox->ModalResult() != 0 || closing::Asked(); });
    }

    WriteLog(QStringLiteral("AboutBox - doing preflight"));
    // The question is asked only when the check callback returns false and a preflight callback
    // exists; the answer is kept in preflightPending.
    if (!EarlyTermination && !closing::Asked() && OnPreflightCheck && !OnPreflightCheck() && OnPreflight) {
        QString text = QStringLiteral("To complete the installation, %s needs to download its full content.\r\n"
                                      "Are you ready to start the download now?");
        // The %s placeholder is rewritten into the %1 form used with the argument list passed to
        // DialogMessage.
        text.replace(QStringLiteral("%s"), QStringLiteral("%1"));
        if (DialogMessage(text, QStringLiteral("Initial Download"), dmYesNo,
                          {GetVersionInfoString(QStringLiteral("ProductName"))}) == dmResultYes) {
            OnPreflight();
            preflightPending = true;
        } else {
            preflightPending = false;
        }
    }
    WriteLog(QStringLiteral("AboutBox <- Loaded"));
}

// An upgrade is offered only when checking is on, the installer file exists, and its version is
// strictly higher; installer 5.3 against current 5.2.9 compares {5, 3} with {5, 2, 9} and is
// offered.
void TAboutBoxDlg::CheckMajorUpgrade()
{
    if (!fUpdateCheck)
        return;
    const QString installer = ExpandUpdateFilename(fUpdateFilename);
    if (installer.isEmpty() || !QFileInfo(installer).isFile())
        return;
    const auto offered = VersionParts(InstallerVersionText(installer));
    const auto current = VersionParts(ProgramVersionText(fVersionFormat, true));
    if (!offered || !current || CompareVersions(*offered, *current) <= 0)
        return;
    // The package is installed by a program the administrator chose; without one nothing is offered.
    const QString launcher = fRegConfig ? fRegConfig->GetString(QStringLiteral("InstallerLauncher")) : QString();
    if (launcher.isEmpty()) {
        WriteLog(QStringLiteral("AboutBox - upgrade found but no InstallerLauncher set: ") + installer);
        return;
    }
    QString text = QStringLiteral(
        "There is a major upgrade available for %s.\r\n\r\nChoose \"Yes\" to start the installation process, "
        "which will take a few minutes to complete;\r\n    your current version of Plendo will be replaced;\r\n"
        "    all your options settings and customizations will be preserved.\r\n\r\nChoose \"No\" to continue "
        "using the current version of Plendo.\r\n\r\nDo you want to upgrade now?");
    text.replace(QStringLiteral("%s"), QStringLiteral("%1"));
    if (DialogMessage(text, QStringLiteral("Upgrade available"), dmYesNo,
                      {GetVersionInfoString(QStringLiteral("ProductName"))}) != dmResultYes)
        return;
    // The launcher gets the installer path as its only argument; if the launcher does not start,
    // the user is told and the current version carries on.
    if (QProcess::startDetached(launcher, {installer})) {
        WriteLog(QStringLiteral("AboutBox - installer started: ") + installer);
        EarlyTermination = true;
        return;
    }
    WriteLog(QStringLiteral("AboutBox - installer could not be started: ") + launcher);
    DialogMessage(QStringLiteral("The upgrade could not be started.\r\n%1 did not run.\r\n\r\n"
                                 "The current version will be used."),
                  QStringLiteral("Upgrade available"), dmOK, {launcher});
}

void TAboutBoxDlg::MakeForm(bool splash)
{
    // Any earlier form is deleted, so pointers to it held elsewhere are no longer valid; the
    // parent is used only when it is a widget.
    delete fdlgAboutBox;
    fdlgAboutBox = new TAboutBoxForm(*this, qobject_cast<QWidget *>(parent()));
    // The 64-pixel window icon is the default picture, and it is kept for later forms too.
    if (fImage.isNull())
        fImage = QApplication::windowIcon().pixmap(64, 64);
    ApplyColors();
    // Colours are applied before the mode is set, and each new form gets the stored settings.
    if (splash)
        fdlgAboutBox->SetSplashMode();
    else
        fdlgAboutBox->SetAboutMode();
}

void TAboutBoxDlg::ApplyColors()
{
    // Settings are stored first by each setter, so without a form they simply wait for the next
    // MakeForm.
    if (!fdlgAboutBox)
        return;
    TAboutBoxForm &f = *fdlgAboutBox;
    f.pBorder->SetColor(fBackgroundColor);
    f.pBorder->SetColorEnd(fBackgroundEndColor);
    f.pBorder->SetGradientType(fBackgroundGradient);
    f.pTextLayout->SetParentBackground(true);
    QPalette p = f.palette();
    p.setColor(QPalette::Window, ToQColor(fBackgroundColor));
    f.setPalette(p);
    // The text colour is always derived from the background, replacing any earlier value.
    fFontColor = TextColorFor(fBackgroundColor, fBackgroundEndColor);
    f.setFont(fFont);
    // findChildren searches recursively, so every label in the text panel is recoloured.
    for (QLabel *l : f.pTextLayout->findChildren<QLabel *>())
        SetTextColor(l, ToQColor(fFontColor));
    f.bsEdge->setVisible(fEdgeSize > 0);
    f.bsEdge->SetPen(QPen(ToQColor(fEdgeColor), std::max(1, fEdgeSize)));
}

void TAboutBoxDlg::SetSplashMessage(const QString &text)
{
    fSplashMessage = text;
    if (fdlgAboutBox) {
        fdlgAboutBox->lMessage->setText(text);
        fdlgAboutBox->Relayout();
        // Pending events run without user input, so the new message is painted during long
        // start-up steps while clicks wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void TAboutBoxDlg::SetImage(const QPixmap &image)
{
    fImage = image;
    if (fdlgAboutBox) {
        fdlgAboutBox->ProgramIcon->setPixmap(image);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void TAboutBoxDlg::SetBackgroundColor(TColor c)
{
    fBackgroundColor = c;
    ApplyColors();
}

void TAboutBoxDlg::SetBackgroundEndColor(TColor c)
{
    fBackgroundEndColor = c;
    ApplyColors();
}

void TAboutBoxDlg::SetBackgroundGradient(TGradientType g)
{
    fBackgroundGradient = g;
    ApplyColors();
}

void TAboutBoxDlg::SetEdgeColor(TColor c)
{
    fEdgeColor = c;
    ApplyColors();
}

void TAboutBoxDlg::SetEdgeSize(int size)
{
    fEdgeSize = size;
    ApplyColors();
}

void TAboutBoxDlg::SetTextFont(const QFont &font)
{
    fFont = font;
    fOwnerFont = false;
    ApplyColors();
}

void TAboutBoxDlg::SetOwnerFont(bool on)
{
    if (on) {
        // The parent's font is copied once; later changes to the parent's font are not followed.
        if (auto *w = qobject_cast<QWidget *>(parent()))
            fFont = w->font();
        ApplyColors();
    }
    fOwnerFont = on;
}

bool TAboutBoxDlg::Execute()
{
    // A fresh form in about mode is built on each call, and only an accepted dialog returns true.
    MakeForm(false);
    fdlgAboutBox->ApplyDisplay();
    if (fdlgAboutBox->isVisible())
        fdlgAboutBox->hide();
    fdlgAboutBox->FormShow();
    const int result = fdlgAboutBox->exec();
    return result == QDialog::Accepted;
}

bool TAboutBoxDlg::Hide(bool immediate)
{
    // Hide must come after Loaded; otherwise it throws.
    if (!fLoaded)
        throw std::runtime_error("Fatal error 1");
    if (!fdlgAboutBox)
        return true;
    if (!immediate) {
        std::unique_ptr<OwnerClickEndsSplash> redirect;
        // Clicks on the owner window end the wait only while the form is a splash.
        if (auto *owner = qobject_cast<QWidget *>(parent()); owner && fdlgAboutBox->isSplash())
            redirect = std::make_unique<OwnerClickEndsSplash>(owner, fdlgAboutBox);
        WaitUntil([this] {
            return !fdlgAboutBox || fdlgAboutBox->ModalResult() != 0 || !fdlgAboutBox->SplashTimerRunning() ||
                   closing::Asked();
        });
    }
    if (!fdlgAboutBox)
        return true;
    // Only kCancel gives false; a form still without a result, as after a close request, counts as
    // true.
    const bool result = fdlgAboutBox->ModalResult() != kCancel;
    if (LoggingOn())
        WriteLog(QStringLiteral("AboutBox hiding"));
    fdlgAboutBox->hide();
    // Pending events are processed so the hide takes effect before the form is deleted.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    delete fdlgAboutBox;
    fdlgAboutBox = nullptr;
    return result;
}

void TAboutBoxDlg::Unhide()
{
    // An existing form is shown again; otherwise a new splash form is built.
    if (!fdlgAboutBox) {
        MakeForm(true);
        fdlgAboutBox->ApplyDisplay();
    }
    fdlgAboutBox->FormShow();
    fdlgAboutBox->show();
}

void TAboutBoxDlg::EarlyTerminated()
{
    if (fdlgAboutBox) {
        // Only the strings view is emptied, of both its source and its contents; the form itself
        // stays.
        fdlgAboutBox->IEStrings->hide();
        fdlgAboutBox->IEStrings->setSource(QUrl());
        fdlgAboutBox->IEStrings->clear();
    }
}
