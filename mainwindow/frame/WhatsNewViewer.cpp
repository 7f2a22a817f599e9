/*
 * Builds and runs the what's-new window: a dark panel with a title, a document drop-down, confirm
 * and close buttons, and an HTML view that shows the documents listed in WNList. The constructor
 * wires the view's callbacks back to this window, so an accepted page load sets lastPage,
 * program-scheme links go to ProgramLink, and other links go to OpenExternal or the desktop. The
 * first show runs FormShow, which places the window from rc, picks the document and loads it; a
 * pick in the drop-down runs FormShow again. Every way out reaches Confirm or RecordSeen, which
 * share fDecided, so a confirmation suppresses the seen report and that report is given at most
 * once.
 */
#include "WhatsNewViewer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "HtmlView.h"
#include "QuilImageFiles.h"
#include "QuilLabel.h"
#include "WindowPlaces.h"

namespace {

// Prefix of the links that ProgramLink acts on; it is compared case-insensitively there, and its
// length is what is cut off to leave the command.
const QString kScheme = QStringLiteral("plendo://");

// Makes a fixed 24 by 24 button with a one-letter caption; the colour tints only the caption text,
// while the dark background and border are the same for every button made here.
QPushButton *SmallButton(QWidget *parent, const char *name, const QString &text, const QColor &colour,
                         const QString &hint)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(24, 24);
    b->setToolTip(hint);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: bold; background: #3a3a3a; border: 1px solid #555; }")
                         .arg(colour.name()));
    return b;
}

} // namespace

TfWhatsNew::TfWhatsNew(QWidget *parent) : TFramelessDialog(parent)
{
    setObjectName(QStringLiteral("fWhatsNew"));
    // A close therefore also frees the window, so closeEvent and then the destructor both reach
    // RecordSeen, and fDecided keeps that to one report.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("What's New"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    setFont(f);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    bpWhatsNew = new QWidget(this);
    bpWhatsNew->setObjectName(QStringLiteral("bpWhatsNew"));
    bpWhatsNew->setAutoFillBackground(true);
    QPalette pal = bpWhatsNew->palette();
    pal.setColor(QPalette::Window, QColor(0x29, 0x2E, 0x33));
    bpWhatsNew->setPalette(pal);
    outer->addWidget(bpWhatsNew);

    auto *column = new QVBoxLayout(bpWhatsNew);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    // A document's name too long for the window ends in an ellipsis.
    lTitle = new TElidingLabel(bpWhatsNew);
    lTitle->setText(QStringLiteral("What's New"));
    lTitle->setObjectName(QStringLiteral("lTitle"));
    QFont tf(QStringLiteral("Arial"));
    tf.setPixelSize(14);
    tf.setBold(true);
    lTitle->setFont(tf);
    // The minimum width is fixed here from the default caption in the bold 14-pixel font and is
    // not changed by later setText calls, so longer document names elide instead of widening the
    // window.
    lTitle->setMinimumWidth(QFontMetrics(tf).horizontalAdvance(lTitle->text()));
    QPalette tp = lTitle->palette();
    tp.setColor(QPalette::WindowText, QColor(0xDF, 0xE5, 0xEB));
    lTitle->setPalette(tp);
    top->addWidget(lTitle, 1);
    // FormShow fills and shows the combo only when WNList has more than one entry; each item's
    // data is its WNList index.
    cbWhatsNew = new QComboBox(bpWhatsNew);
    cbWhatsNew->setObjectName(QStringLiteral("cbWhatsNew"));
    cbWhatsNew->setMinimumWidth(180);
    top->addWidget(cbWhatsNew);
    // Shown only while the drop-down is shown and fHideConfirmButton is false (see FormShow).
    bConfirmWhatsNew = SmallButton(bpWhatsNew, "bConfirmWhatsNew", QStringLiteral("Y"), QColor(0xE0, 0x30, 0x30),
                                   QStringLiteral("Confirm What's New and don't show this window again."));
    top->addWidget(bConfirmWhatsNew);
    bClose = SmallButton(bpWhatsNew, "bClose", QStringLiteral("X"), QColor(0x30, 0xC0, 0x30), QStringLiteral("Close this panel"));
    top->addWidget(bClose);
    column->addLayout(top);
    sDivider = new QWidget(bpWhatsNew);
    sDivider->setObjectName(QStringLiteral("sDivider"));
    sDivider->setFixedHeight(4);
    sDivider->setAutoFillBackground(true);
    QPalette dp = sDivider->palette();
    dp.setColor(QPalette::Window, QColor(0xDF, 0xE5, 0xEB));
    sDivider->setPalette(dp);
    column->addWidget(sDivider);
    auto *page = new QWidget(bpWhatsNew);
    page->setObjectName(QStringLiteral("pWhatsNewPage"));
    // The window's least size is its layout's: the title's own name, the list and the buttons
    // side by side, and a few lines of the page below them (a window manager or a user's drag
    // cannot make it smaller, nor a resize from outside without one: KeepMinimumSize).
    page->setMinimumHeight(8 * QFontMetrics(font()).lineSpacing());
    column->addWidget(page, 1);
    wbWhatsNew = CreateHtmlView(page);
    wbWhatsNew->Widget()->setObjectName(QStringLiteral("wbWhatsNew"));
    // Only a URL that InlineURL accepts becomes lastPage; InlineURL's result goes back to the view
    // unchanged.
    wbWhatsNew->LoadPage = [this](const QString &url, QString &text) {
        if (!InlineURL(url, text))
            return false;
        lastPage = url;
        return true;
    };
    wbWhatsNew->ProgramLink = [this](const QString &url) { ProgramLink(url); };
    // If the opener set no OpenExternal hook, outside links go straight to QDesktopServices.
    wbWhatsNew->OpenExternal = [this](const QString &url) {
        if (OpenExternal)
            OpenExternal(url);
        else
            QDesktopServices::openUrl(QUrl(url));
    };
    wbWhatsNew->Log = [this](const QString &line) {
        if (Log)
            Log(line);
    };
    // An unset MayLoad allows every URL; a set one decides alone.
    wbWhatsNew->MayLoad = [this](const QString &url) { return !MayLoad || MayLoad(url); };

    AddDragHandle(bpWhatsNew);
    AddDragHandle(lTitle);
    // activated is emitted only on a user's pick, so FormShow's own setCurrentIndex while it
    // refills the list does not re-enter cbWhatsNewChange.
    connect(cbWhatsNew, &QComboBox::activated, this, &TfWhatsNew::cbWhatsNewChange);
    connect(bConfirmWhatsNew, &QPushButton::clicked, this, &TfWhatsNew::bConfirmWhatsNewClick);
    connect(bClose, &QPushButton::clicked, this, &TfWhatsNew::bCloseClick);
    // Escape closes it as it closes the program's dialogs, the close button's way (nothing is
    // confirmed), whichever of its controls has the focus: the page would keep the key.
    auto *escape = new QAction(this);
    escape->setObjectName(QStringLiteral("aCloseWhatsNew"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &TfWhatsNew::bCloseClick);
}

TfWhatsNew::~TfWhatsNew()
{
    // Freed without a close of its own (the program's end, a log-out): what was shown counts as
    // seen all the same.
    RecordSeen();
    // Called after any seen report, so the opener hears of the end after the values.
    if (callbackDestroyed)
        callbackDestroyed();
}

// Cuts after the last slash of either kind and before the last dot, unless that dot is the first
// character. For example, "docs\news\v2.html" gives "v2", "a.b.html" gives "a.b", and ".hidden"
// stays ".hidden". A path without separators starts at 0, because -1 plus one is 0.
QString TfWhatsNew::DocumentName(const QString &path)
{
    QString name = path.mid(std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/')) + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

void TfWhatsNew::showEvent(QShowEvent *event)
{
    TFramelessDialog::showEvent(event);
    // fShown limits these steps to the first show; a later show after a hide keeps the document
    // and the focus as they are.
    if (!fShown) {
        fShown = true;
        FormShow(true);
        // At start-up the main window is mapped and activated after the viewer: its activation
        // passes the focus on to the viewer, once.
        if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr; owner && !owner->isActiveWindow()) {
            fOwnerWindow = owner;
            owner->installEventFilter(this);
        }
        TakeFocus();
    }
}

void TfWhatsNew::TakeFocus()
{
    // A zero-delay timer runs the raise and activation from the event loop, after the show or
    // activation that triggered it has finished. Because this is the context object, Qt drops the
    // call if the window is freed first.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
    });
}

bool TfWhatsNew::eventFilter(QObject *watched, QEvent *event)
{
    // fOwnerWindow is a QPointer, so it reads null once the owner is freed, and the test then
    // fails.
    if (watched == fOwnerWindow && event->type() == QEvent::WindowActivate) {
        fOwnerWindow->removeEventFilter(this);
        fOwnerWindow = nullptr;
        TakeFocus();
    }
    // The base class's answer is returned, so the activation still reaches the owner.
    return TFramelessDialog::eventFilter(watched, event);
}

void TfWhatsNew::FormShow(bool withSender)
{
    // 1
    if (rc && withSender) {
        // A sizeable window restores its place and size from rc; a fixed one restores only its
        // position.
        if (Sizeable())
            RestoreLocation(*rc, this, false, true);
        else
            RestorePosition(*rc, this, false);
    }
    // The size grip follows Sizeable on every call, with or without a sender.
    SizeGrip()->setVisible(Sizeable());
    // 2
    if (WNList.isEmpty())
        WNList.append({QStringLiteral("index.html"), 0});
    // An empty list has just been given a single index.html entry with value 0, so index 0 is
    // always valid here. An out-of-range displayThis, negative or past the end, falls back to it;
    // with three entries, displayThis 5 becomes 0.
    if (displayThis < 0 || displayThis >= WNList.size())
        displayThis = 0;
    const QString path = WNList.at(displayThis).first;
    // 3
    lTitle->setText(DocumentName(path));
    // 4
    if (WNList.size() > 1) {
        // The combo is rebuilt from scratch each time, so it always matches WNList.
        cbWhatsNew->clear();
        for (int i = 0; i < WNList.size(); ++i)
            cbWhatsNew->addItem(DocumentName(WNList.at(i).first), i);
        cbWhatsNew->setCurrentIndex(displayThis);
        cbWhatsNew->show();
    } else {
        cbWhatsNew->hide();
    }
    // isHidden is used rather than isVisible because, during the first show, the window may not
    // yet count as visible, which would make isVisible false for every child. With a single
    // document the button stays hidden even when fHideConfirmButton is false.
    bConfirmWhatsNew->setVisible(!cbWhatsNew->isHidden() && !fHideConfirmButton);
    // 5
    lastPage.clear();
    // Without a sender only the controls are refreshed: lastPage stays cleared and nothing is
    // loaded.
    if (!withSender)
        return;
    // Only a document that GlobalImageFiles reports as existing counts as shown; its value joins
    // fShownValues once, so picking it twice reports it once.
    if (GlobalImageFiles && GlobalImageFiles->FileExists(path)) {
        if (!fShownValues.contains(WNList.at(displayThis).second))
            fShownValues.append(WNList.at(displayThis).second);
        // When the page is already at this location there is no navigation to set lastPage through
        // LoadPage, so it is set here.
        if (wbWhatsNew->LocationURL() != path)
            wbWhatsNew->Navigate(path);
        else
            lastPage = path;
    } else {
        // A missing document, or no GlobalImageFiles at all, shows the blank page.
        wbWhatsNew->Navigate(kBlank);
    }
}

void TfWhatsNew::cbWhatsNewChange(int index)
{
    // A negative index selects no item and is ignored.
    if (index < 0)
        return;
    // The item's data, not its row, picks the WNList entry.
    displayThis = cbWhatsNew->itemData(index).toInt();
    FormShow(true);
}

// For example, kScheme followed by "GotIt/" loses the scheme and the one trailing slash, leaving
// "GotIt", which confirms with the shown document's value. "UnGetIt" confirms with 0. Any other
// command is only logged, and a URL without the scheme does nothing.
void TfWhatsNew::ProgramLink(const QString &url)
{
    if (!url.startsWith(kScheme, Qt::CaseInsensitive))
        return;
    QString command = url.mid(kScheme.size());
    if (command.endsWith(u'/') || command.endsWith(u'\\'))
        command.chop(1);
    if (command.compare(QLatin1String("GotIt"), Qt::CaseInsensitive) == 0)
        Confirm(displayThis >= 0 && displayThis < WNList.size() ? WNList.at(displayThis).second : 0);
    else if (command.compare(QLatin1String("UnGetIt"), Qt::CaseInsensitive) == 0)
        Confirm(0);
    else if (Log)
        Log(QStringLiteral("WhatsNew: command ignored: ") + url);
}

void TfWhatsNew::bConfirmWhatsNewClick()
{
    // With displayThis out of range this sends 0, the same value that UnGetIt sends.
    Confirm(displayThis >= 0 && displayThis < WNList.size() ? WNList.at(displayThis).second : 0);
}

// Both flags are set before the callback and the close, so the closeEvent that follows makes
// RecordSeen return without a report.
void TfWhatsNew::Confirm(int value)
{
    isConfirmed = true;
    fDecided = true;
    if (callbackConfirm)
        callbackConfirm(value);
    close();
}

void TfWhatsNew::bCloseClick() { close(); }

void TfWhatsNew::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Escape closes the window; with a modifier, or any other key, the base dialog
    // handles it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        bCloseClick();
        return;
    }
    TFramelessDialog::keyPressEvent(event);
}

void TfWhatsNew::closeEvent(QCloseEvent *event)
{
    // The location is saved on every close, whatever the way out, before the seen report.
    if (rc)
        SaveLocation(*rc, this);
    RecordSeen();
    TFramelessDialog::closeEvent(event);
}

void TfWhatsNew::RecordSeen()
{
    // The guard keeps closeEvent and the destructor to one report between them. fDecided is set
    // even when nothing is reported, so an empty fShownValues or an unset callbackSeen also ends
    // the chance of a later report.
    if (fDecided)
        return;
    fDecided = true;
    if (callbackSeen && !fShownValues.isEmpty())
        callbackSeen(fShownValues);
}
