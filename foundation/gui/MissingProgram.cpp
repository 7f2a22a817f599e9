/*
 * Builds and runs the download prompt for a support program. TGradientTitle paints the caption
 * strip that takes the place of the system frame the borderless TdlgMissingProgram lacks. The
 * dialog stacks that strip over a plain-text message and two buttons whose clicks end exec with
 * mrYes or mrNo. PromptSupportProgram picks the text by outOfDate, fills the %s places with the
 * program name and runs the dialog modally under the main window. On Yes it opens the address with
 * the desktop's handler, and reports a failure in a message box.
 */
#include "MissingProgram.h"

#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "TemplateClones.h"
#include "WinHelpers.h"

TGradientTitle::TGradientTitle(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(26);
}

void TGradientTitle::SetCaption(const QString &caption)
{
    fCaption = caption;
    update();
}

void TGradientTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The gradient spans the widget's current width, dark blue at the left edge to light blue at
    // the right; the caption is bold white, one line, inset 8 pixels on each side.
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(0x1F, 0x3F, 0x8F));
    g.setColorAt(1, QColor(0x9F, 0xBF, 0xEF));
    p.fillRect(rect(), g);
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, fCaption);
}

TdlgMissingProgram::TdlgMissingProgram(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("dlgMissingProgram"));
    pTitle = new TGradientTitle(this);
    pTitle->setObjectName(QStringLiteral("pTitle"));
    lMsg = new QLabel(this);
    lMsg->setObjectName(QStringLiteral("lMsg"));
    lMsg->setWordWrap(true);
    lMsg->setTextFormat(Qt::PlainText); // names and translations never become markup
    lMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bYes = new QPushButton(QStringLiteral("&Yes"), this);
    bYes->setObjectName(QStringLiteral("bYes"));
    bYes->setDefault(true);
    bNo = new QPushButton(QStringLiteral("&Continue without downloading"), this);
    bNo->setObjectName(QStringLiteral("bNo"));
    connect(bYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(bNo, &QPushButton::clicked, this, [this] { done(mrNo); });

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 10);
    body->addWidget(lMsg, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bYes);
    buttons->addWidget(bNo);
    body->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(pTitle);
    outer->addLayout(body, 1);

    // The size is fixed before centring because the centred rectangle is built from size(); with
    // no primary screen the dialog keeps the position Qt gives it.
    setFixedSize(411, 184);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
}

QString TdlgMissingProgram::msg() const { return lMsg->text(); }
void TdlgMissingProgram::setMsg(const QString &text) { lMsg->setText(text); }
QString TdlgMissingProgram::noText() const { return bNo->text(); }
void TdlgMissingProgram::setNoText(const QString &text) { bNo->setText(text); }
QString TdlgMissingProgram::yesText() const { return bYes->text(); }
void TdlgMissingProgram::setYesText(const QString &text) { bYes->setText(text); }

namespace {

// The owner for the prompt is the active window's top-level widget, or else the first visible
// top-level widget that is not a dialog. When there is neither, it returns nullptr and the prompt
// has no owner.
QWidget *MainForm()
{
    if (QWidget *w = QApplication::activeWindow())
        return w->window();
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QDialog *>(w))
            return w;
    return nullptr;
}

} // namespace

bool PromptSupportProgram(const QString &programName, const QString &noText, const QString &address,
                          bool outOfDate)
{
    // Two line breaks leave a blank line between the paragraphs of the word-wrapped label.
    const QString breaks = QStringLiteral("\r\n\r\n");
    QString text;
    QString title;
    if (!outOfDate) {
        text = QStringLiteral("The support program %s is not installed.") + breaks +
               QStringLiteral("If you are connected to the internet, you can download this application now and then try again.") +
               breaks + QStringLiteral("Would you like to download %s now?");
        title = QStringLiteral("Missing Support Program");
    } else {
        text = WinXlate(QStringLiteral("The installed version of the support program %s is too old.") + breaks +
                        QStringLiteral("If you are connected to the internet, you can download the latest version of this application now and then try again.") +
                        breaks + QStringLiteral("Would you like to download %s now?"));
        title = WinXlate(QStringLiteral("Out-of-Date Support Program"));
    }
    auto dlg = std::make_unique<TdlgMissingProgram>(MainForm());
    // FormatHint puts the name into every %s, so both sentences get it: with the name Viewer, the
    // last line reads "Would you like to download Viewer now?"
    dlg->setMsg(FormatHint(text, programName));
    dlg->setCaption(title);
    dlg->setWindowTitle(title);
    dlg->setNoText(noText);
    // Any other result (No, Escape, or a close giving 0) returns false without an error box.
    if (dlg->exec() != TdlgMissingProgram::mrYes)
        return false;
    // The prompt is destroyed before the address is opened and before any error box is shown.
    dlg.reset();
    const QUrl url = QUrl::fromUserInput(address);
    // A blank address never reaches openUrl. A blank address, an invalid URL or a failed open all
    // fall through to the error box and give false.
    if (url.isValid() && !address.trimmed().isEmpty() && QDesktopServices::openUrl(url))
        return true;
    QMessageBox::critical(MainForm(), WinXlate(QStringLiteral("Error")),
                          WinXlate(QStringLiteral("Sorry, could not load the appropriate webpage")));
    return false;
}
