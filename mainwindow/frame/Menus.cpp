/*
 * Builds pmMain from a fixed list of action names, each item a TMenuItem mirroring its action, and
 * drives the menu button, whose down state follows whether pmMain is open. An application-wide
 * event filter settles Esc when the help and stop commands share it. The same filter keeps the
 * press that closes a menu from reopening it, and routes right releases on the system-menu button
 * and releases on name backdrops. The help, user-guide and about commands reach the rest of the
 * program only through Steps, which the form fills in.
 */
#include "Menus.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcutEvent>
#include <QVBoxLayout>

#include "AboutBox.h"
#include "DeferredUpdates.h"
#include "GenericFileSystem.h"
#include "InfoPanes.h"
#include "MainActions.h"
#include "MainMessages.h"
#include "MenuItems.h"
#include "QuilImageButton.h"
#include "ScrollingPopupMenu.h"
#include "TemplateClones.h"
#include "TitleBar.h"
#include "WindowFrame.h"
#include "StepCall.h"

namespace {

const QKeySequence kEscape(Qt::Key_Escape);

// Two cells: up and down.
QImage MenuButtonStrip()
{
    // Two 64×24 cells side by side make a 128×24 strip: cell 0 is the up picture and cell 1 the
    // down one, matching SetImageCount(2).
    const QSize cell(64, 24);
    QImage strip(cell.width() * 2, cell.height(), QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor back[2] = {QColor(0x48, 0x45, 0x41), QColor(0xDD, 0xA3, 0x28)};
    const QColor fore[2] = {Qt::white, Qt::black};
    for (int i = 0; i < 2; ++i) {
        // The 1-pixel inset keeps the rounded edge inside its cell; for i = 1 the rectangle starts
        // at x 65 and is 62 wide.
        const QRect r(i * cell.width() + 1, 1, cell.width() - 2, cell.height() - 2);
        p.setPen(Qt::NoPen);
        p.setBrush(back[i]);
        p.drawRoundedRect(r, 5, 5);
        p.setPen(fore[i]);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("Menu \u25BE"));
    }
    return strip;
}

} // namespace

const QStringList &MainMenuLayout()
{
    static const QStringList layout{
        QStringLiteral("aMenuOptions"),     QStringLiteral("-"),
        QStringLiteral("aViewNone"),        QStringLiteral("aFullScreen"),
        QStringLiteral("aMenuHideUserImages"), QStringLiteral("-"),
        QStringLiteral("aExportSequences"), QStringLiteral("aImportSequences"),
        QStringLiteral("-"),                QStringLiteral("aSessionNotes"),
        QStringLiteral("-"),                QStringLiteral("aViewHelp"),
        QStringLiteral("aViewUserGuide"),   QStringLiteral("aWhatsNew"),
        QStringLiteral("aMenuAbout"),       QStringLiteral("-"),
        QStringLiteral("aUpdates"),         QStringLiteral("-"),
        QStringLiteral("aClose"),           QStringLiteral("-"),
        QStringLiteral("aMovieInfo"),       QStringLiteral("aMemoryUsage"),
        QStringLiteral("aMovieDebugInfo"),  QStringLiteral("aSupportLibraryInfo"),
        QStringLiteral("aDebugShowXML"),    QStringLiteral("aDebugShow"),
        QStringLiteral("aViewFile"),        QStringLiteral("aWindowInfo"),
        QStringLiteral("aException"),       QStringLiteral("-"),
        QStringLiteral("aSessionLogOpen"),  QStringLiteral("aSessionlogSave"),
        QStringLiteral("aSessionLogSaveAs"), QStringLiteral("aSessionLogClear"),
    };
    return layout;
}

QString MainMenuItemName(const QString &actionName)
{
    if (actionName == QLatin1String("aSessionNotes"))
        return QStringLiteral("mMainEditNotes");
    // For example "aViewNone" becomes "mMainViewNone": the leading "a" is dropped and "mMain" put
    // in front.
    return QStringLiteral("mMain") + actionName.mid(1);
}

QStringList UserGuides(const QStringList &fileNames)
{
    QStringList guides;
    for (const QString &name : fileNames)
        if (MatchesWildcard(name, QStringLiteral("Plendo*.pdf")))
            guides << name;
    // The sort is by text, so "Plendo10.pdf" comes before "Plendo2.pdf", and "Plendo2.pdf" is the
    // guide opened.
    std::sort(guides.begin(), guides.end());
    return guides;
}

TMenus::TMenus(QWidget *form, TMainActions &actions, TWindowFrame &frame, TDeferredUpdates &updates,
               TInfoPanes &panes, TAboutBoxDlg *about)
    : QObject(form), fForm(form), fActions(actions), fFrame(frame), fUpdates(updates), fPanes(panes), fAbout(about)
{
    pmMain = new QMenu(form);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    BuildMain();
    // By default QMenu::exec blocks until the menu closes, so qibMenuClick returns only after the
    // user's choice.
    PopupMenu = [](QMenu *menu, const QPoint &at) { menu->exec(at); };
}

TMenus::~TMenus()
{
    // Switches the popup list off if Start left it on.
    Stop();
    // qApp may already be gone when the menus are destroyed.
    if (qApp)
        qApp->removeEventFilter(this);
}

void TMenus::BuildMain()
{
    // Separators are named N1, N2 and so on in order, so Item can find them too.
    int separators = 0;
    for (const QString &name : MainMenuLayout()) {
        if (name == QLatin1String("-")) {
            fMainItems << TMenuItem::Separator(pmMain, QStringLiteral("N%1").arg(++separators));
            continue;
        }
        QAction *action = fActions.Action(name);
        // A name whose action the list lacks is skipped, so the menu can hold fewer items than the
        // layout.
        if (!action)
            continue;
        // Only aSessionLogClear gets tag 1 and only aMemoryUsage a caption of its own; every other
        // item has tag 0 and mirrors the action's text.
        const int tag = name == QLatin1String("aSessionLogClear") ? 1 : 0;
        const QString caption = name == QLatin1String("aMemoryUsage") ? QStringLiteral("Memory usage...") : QString();
        fMainItems << new TMenuItem(pmMain, fActions, action, MainMenuItemName(name), tag, caption);
    }
}

TMenuItem *TMenus::Item(const QString &name) const
{
    for (TMenuItem *item : fMainItems)
        if (item->objectName() == name)
            return item;
    return nullptr;
}

void TMenus::Bind(TMainMessages &messages)
{
    fActions.Bind(QStringLiteral("aMenu"), [this](QObject *sender) { aMenuExecute(sender); });
    fActions.Bind(QStringLiteral("aViewHelp"), [this](QObject *sender) { aViewHelpExecute(sender); });
    fActions.Bind(QStringLiteral("aViewUserGuide"), [this](QObject *) { aViewUserGuideExecute(); });
    fActions.Bind(QStringLiteral("aMenuAbout"), [this](QObject *) { aMenuAboutExecute(); });
    messages.Bind(WM_MENUCLOSED, [this](const TMessageEvent &) { WMMenuClosed(); });
    messages.Bind(WM_MENUINIT, [this](const TMessageEvent &) { WMMenuInit(); });
    // The system-menu button is watched only if the title bar and its button already exist when
    // Bind runs.
    if (fFrame.Title && fFrame.Title->qibSysMenu)
        fFrame.Title->qibSysMenu->installEventFilter(this);
    // Esc belongs to the stop command too: while both have it, Qt calls the key ambiguous.
    for (const char *name : {"aViewHelp", "aStop"})
        if (QAction *a = fActions[name])
            a->installEventFilter(this);
    if (fAbout)
        fAbout->GetTechInfo = [this] { return abMainGetTechInfo(); };
    // The name backdrops of the presentation rows are made and remade with the rows.
    qApp->installEventFilter(this);
}

void TMenus::MakeMenuButton()
{
    // Once a button is known, further calls do nothing, so the click is connected only once.
    if (qibMenu)
        return;
    // A "qibMenu" the form already has is reused; a button is made only when there is none and a
    // control bar exists, and it goes first in the bar's column.
    qibMenu = fForm->findChild<TQuilImageButton *>(QStringLiteral("qibMenu"));
    if (!qibMenu && fFrame.bpControl) {
        qibMenu = new TQuilImageButton(fFrame.bpControl);
        qibMenu->setObjectName(QStringLiteral("qibMenu"));
        qibMenu->SetImageCount(2);
        qibMenu->SetPictures(MenuButtonStrip());
        qibMenu->setToolTip(QStringLiteral("Menu"));
        if (auto *column = qobject_cast<QVBoxLayout *>(fFrame.bpControl->layout()))
            column->insertWidget(0, qibMenu, 0, Qt::AlignHCenter);
        qibMenu->show();
    }
    if (!qibMenu)
        return;
    // A click puts the button down (its menu opens) or up; it stays down while the menu is open.
    qibMenu->SetAutoState(false);
    connect(qibMenu, &TQuilImageButton::OnClick, this, [this] {
        // The click toggles the state first; qibMenuClick then opens the menu only if the button
        // ended up down.
        qibMenu->SetDown(!qibMenu->Down());
        qibMenuClick();
    });
}

void TMenus::Start()
{
    TQuilPopupList::SetAdvancedPopupMenuFunctionality(true);
    fStarted = true;
}

void TMenus::Stop()
{
    // The guard makes a second call, such as the one from the destructor after close, do nothing.
    if (!fStarted)
        return;
    fStarted = false;
    TQuilPopupList::SetAdvancedPopupMenuFunctionality(false);
}

// ---- The menu button --------------------------------------------------------------------------

void TMenus::aMenuExecute(QObject *)
{
    if (!qibMenu)
        return;
    // A second aMenu while the button is down only puts it up; from up, it puts it down and opens
    // pmMain.
    if (qibMenu->Down()) {
        qibMenu->SetDown(false);
        return;
    }
    qibMenu->SetDown(true);
    qibMenuClick();
}

void TMenus::qibMenuClick()
{
    if (!qibMenu || !qibMenu->Down())
        return;
    // The click is counted before the menu opens, because PopupMenu returns only once the menu has
    // closed.
    CallStep(Steps.TrackControlEvent, qibMenu.data());
    // The menu opens under the button, at the button's bottom-left corner mapped to screen
    // coordinates.
    PopupMenu(pmMain, qibMenu->mapToGlobal(QPoint(0, qibMenu->height())));
}

void TMenus::WMMenuClosed()
{
    if (!qibMenu)
        return;
    // However the menu closed (Escape, an item, a press elsewhere or on the button itself), the
    // button goes up, so that the next click opens the menu again. A press on the button that
    // closed the menu is not the button's (see eventFilter): it does not open the menu again.
    qibMenu->SetDown(false);
}

void TMenus::qibSysMenuMouseUp(Qt::MouseButton button)
{
    if (button != Qt::RightButton || !fFrame.Title)
        return;
    // The aSysMenu action is passed as the sender.
    fFrame.Title->aSysMenuExecute(fActions["aSysMenu"]);
}

void TMenus::sNameBackMouseUp(QWidget *shape) { CallStep(Steps.ClickToActivatePanel, shape); }

bool TMenus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        auto *shortcut = static_cast<QShortcutEvent *>(event);
        // Only an ambiguous Esc on one of the two watched actions is taken; every other shortcut
        // goes on to Qt.
        if (shortcut->isAmbiguous() && shortcut->key() == kEscape
            && (watched == fActions["aViewHelp"] || watched == fActions["aStop"])) {
            EscapeAmbiguous();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        // The press that closes an open menu reaches the menu first; where the platform hands it
        // on to the widget under the pointer, the menu button must not take it as a new click.
        if (qobject_cast<QMenu *>(watched)) {
            fMenuClosingPress = press->timestamp();
        } else if (qibMenu && watched == qibMenu.data() && fMenuClosingPress && press->timestamp() == fMenuClosingPress) {
            fMenuClosingPress = 0;
            return true;
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (fFrame.Title && watched == fFrame.Title->qibSysMenu) {
        qibSysMenuMouseUp(mouse->button());
    } else if (watched->objectName() == QLatin1String("sNameBack") && watched->isWidgetType()) {
        auto *shape = static_cast<QWidget *>(watched);
        // The release counts only if the backdrop is in this form's window and the pointer is
        // still inside it, so dragging off the backdrop does not activate the panel.
        if (shape->window() == fForm && shape->rect().contains(mouse->position().toPoint()))
            sNameBackMouseUp(shape);
    }
    // Releases are never consumed, so the widgets still receive them.
    return false;
}

// ---- Help -------------------------------------------------------------------------------------

void TMenus::aViewHelpExecute(QObject *, const QStringList *pages)
{
    TDeferGuard defer(fUpdates, fFrame.pArea);
    QAction *aViewHelp = fActions["aViewHelp"];
    QAction *aViewInfo = fActions["aViewInfo"];
    // The pane shows one of the two: the information's mark gives way to the help's while help
    // shows, and comes back with the information when help goes.
    if (aViewHelp->isChecked() && aViewInfo && aViewInfo->isChecked()) {
        fPanes.infoUnderHelp = true;
        aViewInfo->setChecked(false);
    } else if (!aViewHelp->isChecked() && fPanes.infoUnderHelp) {
        fPanes.infoUnderHelp = false;
        if (aViewInfo)
            aViewInfo->setChecked(true);
    }
    fPanes.CheckInfoVisible();
    fPanes.infoShowingHelp = aViewHelp->isChecked();
    CallStep(Steps.Log, aViewHelp->isChecked() ? QStringLiteral("ViewHelp: on") : QStringLiteral("ViewHelp: off"));
    if (aViewHelp->isChecked()) {
        // With null pages the usual help shows; the what's-new launcher passes its documents here.
        fPanes.SetHelp(pages);
        fPanes.lastInfoURL.clear();
        // Esc is added to aViewHelp only while help shows and removed when help closes; while
        // aStop also holds it, eventFilter settles the ambiguous key.
        fActions.AddShortcut(QStringLiteral("aViewHelp"), kEscape);
    } else {
        fActions.RemoveShortcut(QStringLiteral("aViewHelp"), kEscape);
        fPanes.SetInfo();
    }
}

void TMenus::EscapeAmbiguous()
{
    // The help, while it shows, is what Esc closes; otherwise Esc stops.
    QAction *help = fActions["aViewHelp"];
    // Goes through the list's execute path rather than triggering the action directly.
    fActions.Execute(help->isChecked() ? help : fActions["aStop"]);
}

void TMenus::aViewUserGuideExecute()
{
    QString folder = CallStep(Steps.ProgramFolder);
    // A slash is added when missing, so the guide's file name can be appended directly.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    CallStep(Steps.Log, QStringLiteral("UserGuide: ") + folder + QStringLiteral("Plendo*.pdf"));
    const QStringList guides = UserGuides(QDir(folder).entryList(QDir::Files));
    CallStep(Steps.Log, QStringLiteral("UserGuides: ") + guides.join(QStringLiteral(", ")));
    // With no guide found only the log records it; the user is shown nothing.
    if (guides.isEmpty())
        return;
    AcrobatLaunch(folder + guides.last(),
                  QStringLiteral("The help file cannot be displayed.\r\nPlease check you have a PDF reader installed."),
                  QStringLiteral("Help Unavailable"));
}

bool TMenus::CheckPdfReader()
{
    // A registered ".pdf" program skips the prompt; otherwise the prompt's answer decides, true
    // meaning go on.
    if (CallStep(Steps.PdfReaderRegistered))
        return true;
    return CallStep(Steps.PromptMissing, QStringLiteral("a PDF reader"), QStringLiteral("No, Continue running the application"),
                CallStep(Steps.PdfReaderAddress));
}

void TMenus::AcrobatLaunch(const QString &file, const QString &failText, const QString &failCaption)
{
    if (!CheckPdfReader())
        return;
    if (CallStep(Steps.OpenDocument, file))
        return;
    // The failure texts are translated only when a Translate step exists; otherwise they show as
    // written.
    const auto tr = [this](const QString &s) { return Steps.Translate ? Steps.Translate(s) : s; };
    CallStep(Steps.ShowMessage, tr(failText), tr(failCaption));
}

// ---- About box --------------------------------------------------------------------------------

void TMenus::aMenuAboutExecute()
{
    if (!fAbout)
        return;
    fAbout->SetSplashMessage(QString());
    const QString level = CallStep(Steps.ContentLevel);
    // The suffix and format are set only when the animation list has a content level; otherwise a
    // suffix left from an earlier showing is cleared.
    if (!level.isEmpty()) {
        const QString suffix = Steps.Translate ? Steps.Translate(QStringLiteral("; Content version %s"))
                                               : QStringLiteral("; Content version %s");
        fAbout->SetVersionSuffix(FormatHint(suffix, level));
        fAbout->SetVersionFormat(QStringLiteral("111"));
    } else {
        fAbout->SetVersionSuffix(QString());
    }
    fAbout->Execute();
}

QStringList TMenus::abMainGetTechInfo()
{
    // The list is rebuilt on each call, so repeated showings do not pile up lines.
    fTechInfo.clear();
    // The box shows plain lines: the heading is a line of its own.
    fTechInfo << QStringLiteral("FFmpeg File Versions");
    const QString report = CallStep(Steps.VideoLibraryVersions);
    // Splitting on any line ending handles CRLF, LF or CR reports; empty lines, such as the one
    // after a trailing break, are dropped.
    for (const QString &line : report.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
        if (!line.isEmpty())
            fTechInfo << line;
    return fTechInfo;
}
