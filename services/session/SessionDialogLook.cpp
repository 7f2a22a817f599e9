/*
 * Builds the widgets the session dialogs share. A panel has both its colour and its end colour set
 * to kBody and shows no bevel or caption. Labels are plain text drawn in kText. A title is one of
 * those labels with its own bold font. A bar is filled with kText.
 */
#include "SessionDialogLook.h"

#include <QLabel>

#include "QuilPanel.h"

namespace {

constexpr TColor kBody = 0x332E29;
constexpr TColor kText = 0xEBE5DF;

// Only the WindowText role changes, so the label keeps its parent's background and only its text
// takes kText.
void LightText(QWidget *w)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, ToQColor(kText));
    w->setPalette(p);
}

} // namespace

TQuilPanel *MakeSessionDialogPanel(QWidget *parent, const QString &name)
{
    auto *panel = new TQuilPanel(parent);
    panel->setObjectName(name);
    panel->SetColor(kBody);
    panel->SetColorEnd(kBody);
    panel->SetBevelOuter(bvNone);
    panel->SetShowCaption(false);
    return panel;
}

QLabel *MakeSessionDialogTitle(QWidget *parent, const QString &name, const QString &text)
{
    QLabel *label = MakeSessionDialogLabel(parent, name, text);
    // A fresh font rather than a copy of the label's font, so the title's size does not follow the
    // dialog's font; the kText colour set by MakeSessionDialogLabel stays.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(14);
    f.setBold(true);
    label->setFont(f);
    return label;
}

QWidget *MakeSessionDialogBar(QWidget *parent, const QString &name, int height)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(name);
    bar->setFixedHeight(height);
    // Without auto-fill the Window colour set below is never painted and the bar shows its
    // parent's background.
    bar->setAutoFillBackground(true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, ToQColor(kText));
    bar->setPalette(p);
    return bar;
}

QLabel *MakeSessionDialogLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(parent);
    // The dialogs' labels show the user's text too (an item's or a session's title): never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(name);
    LightText(label);
    return label;
}
