// The in-place edit of a presentation's name: a memo laid over the row's caption label. The
// memo holds the mouse as the documents' capture does, through an application event filter:
// while the edit runs, presses outside it reach nothing and a release outside it ends the edit.
#include "Presentations.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>

#include "AsciiCase.h"
#include "foundation/Colors.h"
#include "DragPanel.h"
#include "ElementHandle.h"
#include "GeneralLog.h"
#include "LibraryPanes.h"
#include "MainTimers.h"
#include "PlendoMain.h"
#include "PresentationNames.h"
#include "QuilPanel.h"
#include "UserData.h"
#include "XML.h"
#include "FormHelpers.h"

class TPresentations::TInPlaceFilter : public QObject {
public:
    explicit TInPlaceFilter(TPresentations &owner) : fOwner(owner) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override { return fOwner.InPlaceEvent(watched, e); }

private:
    TPresentations &fOwner;
};

namespace {

bool IsTakeKey(int key)
{
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The caption label of a row's info area.
TDragPanel *CaptionRow(const QLabel *label)
{
    QWidget *info = label->parentWidget();
    auto *row = info ? qobject_cast<TDragPanel *>(info->parentWidget()) : nullptr;
    return row && row->InfoArea() == info && label->objectName().endsWith(QLatin1String("lCaption")) ? row : nullptr;
}

// The label's whole text: a title cut to fit ends in an ellipsis and keeps the whole in its hint.
QString FullText(const QLabel *label)
{
    const QString shown = label->text();
    const QString whole = label->toolTip();
    if (shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1)))
        return whole;
    return shown;
}

QString OneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)})
        text.replace(c, u' ');
    return text;
}

} // namespace

QPlainTextEdit *TPresentations::mInPlace()
{
    if (!fInPlace) {
        fInPlace = new QPlainTextEdit(&fForm);
        fInPlace->setObjectName(QStringLiteral("mInPlace"));
        fInPlace->hide();
        fInPlace->setFrameShape(QFrame::NoFrame);
        fInPlace->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        fInPlace->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    return fInPlace;
}

void TPresentations::InstallInPlaceFilter()
{
    fFilter = std::make_unique<TInPlaceFilter>(*this);
}

bool TPresentations::Editing() const
{
    return fEditing;
}

void TPresentations::lCaptionDblClick(QLabel *label)
{
    if (!label)
        return;
    fForm.TrackControlEvent(label);
    fForm.Timers().tDragDelay->stop();
    DragForbidden = true;
    TDragPanel *row = CaptionRow(label);
    if (!row || !fForm.Library().sbSequences->isAncestorOf(row))
        return;
    // The blank presentation at the end of the list has no name to edit. A named presentation
    // that is empty shows the same italic placeholder, and is renamed like any other.
    const TXMLElement *presentation = ControlElement(row);
    if (!presentation || presentation->GetAttribute(QStringLiteral("Name")).isEmpty())
        return;
    StartInPlace(label);
}

void TPresentations::StartInPlace(QLabel *label)
{
    if (fEditing)
        EndInPlaceEdit(&fForm);
    QPlainTextEdit *memo = mInPlace();
    memo->setParent(label->parentWidget());
    memo->setGeometry(label->x() - 2, label->y() - 2, label->width(), label->height());
    memo->setFont(label->font());
    QPalette pal = memo->palette();
    QColor back = label->palette().color(QPalette::Window);
    if (const auto *panel = qobject_cast<const TQuilPanel *>(label->parentWidget()))
        back = ToQColor(panel->Color());
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::Text, label->palette().color(QPalette::WindowText));
    memo->setPalette(pal);
    fInPlaceLabel = label;
    const QString text = FullText(label);
    memo->setPlainText(text);
    fEditing = true;
    fSkipRelease = true;
    memo->show();
    if (LoggingOn())
        WriteLog(QStringLiteral("InPlace Edit (on) ") + text);
    memo->raise();
    memo->setFocus(Qt::OtherFocusReason);
    memo->selectAll();
}

void TPresentations::EndInPlaceEdit(QObject *Sender)
{
    QPlainTextEdit *memo = fInPlace;
    const bool running = fEditing;
    fEditing = false;
    // A name of blanks keeps the old one; blanks around a name are dropped.
    const QString text = memo ? OneLine(memo->toPlainText()).trimmed() : QString();
    if (Sender && running && memo && !memo->isHidden() && fInPlaceLabel && !text.isEmpty()) {
        QLabel *label = fInPlaceLabel;
        label->setText(text);
        label->setToolTip(PlainToolTip(text));
        if (LoggingOn())
            WriteLog(QStringLiteral("InPlace Edit (off) ") + label->text());
        SetInPlaceAttribute(label);
    }
    if (memo) {
        memo->hide();
        memo->setParent(&fForm);
    }
    fInPlaceLabel = nullptr;
    fSkipRelease = false;
    DragForbidden = false;
}

void TPresentations::SetInPlaceAttribute(QLabel *aLabel)
{
    TUserData *data = fForm.UserData();
    TXMLElement *E = aLabel ? ElementOfControl(aLabel) : nullptr;
    if (!E || !data)
        return;
    TXMLElement *L = nullptr;
    for (TXMLElementHolder *h = E->Owner(); h && !L; h = h->Owner())
        if (TXMLElement *e = h->AsElement();
            e && (e->Name() == data->effectivetagSequences() || e->Name() == QLatin1String("PRESENTATIONS")))
            L = e;
    if (!AsciiEqualText(E->Name(), data->effectivetagSequence()))
        return;
    if (L && E->GetAttribute(QStringLiteral("Name")) != aLabel->text()) {
        const QString unique = UniqueChildName(L, aLabel->text());
        aLabel->setText(unique);
        aLabel->setToolTip(PlainToolTip(unique));
    }
    E->SetAttribute(QStringLiteral("Name"), aLabel->text());
    E->SetAttribute(QStringLiteral("DISPLAYNAME"), aLabel->text());
}

bool TPresentations::InPlaceEvent(QObject *watched, QEvent *e)
{
    // The row under the edit was rebuilt (the memo or its label went with it): nothing to take.
    if (fEditing && (!fInPlace || !fInPlaceLabel))
        EndInPlaceEdit(nullptr);
    const QEvent::Type type = e->type();
    if (type == QEvent::MouseButtonDblClick && !fEditing) {
        auto *label = qobject_cast<QLabel *>(watched);
        if (label && label->window() == &fForm && CaptionRow(label)) {
            lCaptionDblClick(label);
            return fEditing;
        }
        return false;
    }
    if (!fEditing || !watched->isWidgetType())
        return false;
    QPlainTextEdit *memo = fInPlace;
    if (!memo)
        return false;
    if (watched == memo && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress)) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (!IsTakeKey(key) && key != Qt::Key_Escape)
            return false;
        if (type == QEvent::ShortcutOverride) {
            // The form's keys (Esc stops playback) must not take these from the edit.
            e->accept();
            return true;
        }
        EndInPlaceEdit(key == Qt::Key_Escape ? nullptr : memo);
        return true;
    }
    if (watched == memo && type == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        // Leaving the memo takes the edit; a popup or another window taking the keys does not.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            EndInPlaceEdit(memo);
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (w->window() != &fForm)
        return false;
    const QPoint at = static_cast<QMouseEvent *>(e)->globalPosition().toPoint();
    const bool inside = QRect(memo->mapToGlobal(QPoint(0, 0)), memo->size()).contains(at);
    if (type == QEvent::MouseButtonRelease) {
        // The release of the double click that opened the edit ends nothing and goes nowhere:
        // its press went to the caption, whose click would activate the row and end the edit.
        if (fSkipRelease) {
            fSkipRelease = false;
            return true;
        }
        if (inside)
            return false;
        EndInPlaceEdit(memo);
        return true;
    }
    // A new press: the release of the double click that opened the edit has passed.
    fSkipRelease = false;
    return !inside;
}
