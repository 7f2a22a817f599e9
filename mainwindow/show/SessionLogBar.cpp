#include "SessionLogBar.h"

#include <algorithm>

#include <QAction>
#include <QPushButton>

#include "MainActions.h"

namespace {

constexpr int kBarMargin = 6;
constexpr int kBarGap = 6;
// Between the session commands and the session files.
constexpr int kBarGroupGap = 18;

struct TBarCommand {
    const char *action;
    const char *caption;
    // Runs its handler even while the action is hidden (the debug menu's session files).
    bool direct;
    bool groupStart;
};

const TBarCommand kBarCommands[] = {
    {"aSessionStart", "[ Start", false, false},
    {"aSessionEnd", "End ]", false, false},
    {"aSessionInsert", "Insert Session", false, false},
    {"aSessionDelete", "Delete Session", false, false},
    {"aSessionLogClear", "Clear Log", false, false},
    {"aSessionLogOpen", "Open...", true, true},
    {"aSessionlogSave", "Save", true, false},
    {"aSessionLogSaveAs", "Save As...", true, false},
};

QString BarHint(const QAction *action)
{
    QString text = action->text();
    text.remove(u'&');
    return action->shortcut().isEmpty() ? text : text + QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText) + u')';
}

} // namespace

TSessionBar::TSessionBar(QWidget *pane, TMainActions &actions)
    : QWidget(pane)
{
    setObjectName(QStringLiteral("bpSessionBar"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x1B, 0x21, 0x26));
    setPalette(pal);
    // The control bar's buttons: outlined on the dark face, gold while pressed, grey when disabled.
    setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: #2E2B28; border: 1px solid #9A9286; border-radius: 5px;"
        " padding: 3px 9px; font-weight: bold; }"
        "QPushButton:pressed { color: black; background: #DDA328; border-color: #F0C870; }"
        "QPushButton:disabled { color: #707070; background: #303030; border-color: #504C47; }"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    for (const TBarCommand &c : kBarCommands) {
        QAction *action = actions[c.action];
        if (!action)
            continue;
        auto *b = new QPushButton(QString::fromLatin1(c.caption), this);
        b->setObjectName(QStringLiteral("b") + QString::fromLatin1(c.action).mid(1));
        b->setFocusPolicy(Qt::NoFocus); // the log keeps the arrow keys
        b->setToolTip(BarHint(action));
        b->setEnabled(action->isEnabled());
        if (!c.direct)
            connect(action, &QAction::changed, b, [b, action] { b->setEnabled(action->isEnabled()); });
        const bool direct = c.direct;
        connect(b, &QPushButton::clicked, this, [&actions, action, b, direct] {
            if (!direct) {
                actions.Execute(action, b);
                return;
            }
            // Counted as the menu item counts it; hidden or not, the handler runs.
            bool handled = false;
            actions.alMainExecute(action, handled);
            if (!handled)
                actions.RunHandler(action, b);
        });
        fButtons.push_back({c.action, b, c.groupStart});
    }
    setFixedHeight(Flow(400, false));
}

QAbstractButton *TSessionBar::Button(const char *actionName) const
{
    for (const TEntry &e : fButtons)
        if (qstrcmp(e.action, actionName) == 0)
            return e.button;
    return nullptr;
}

int TSessionBar::Flow(int width, bool place) const
{
    // A group (the commands, the files) that does not fit beside the one before starts a row of
    // its own; a group wider than the bar breaks where it must.
    auto groupWidth = [this](size_t from) {
        int w = 0;
        for (size_t k = from; k < fButtons.size() && (k == from || !fButtons[k].groupStart); ++k)
            w += (k == from ? 0 : kBarGap) + fButtons[k].button->sizeHint().width();
        return w;
    };
    int x = kBarMargin;
    int y = kBarMargin;
    int rowHeight = 0;
    for (size_t k = 0; k < fButtons.size(); ++k) {
        const TEntry &e = fButtons[k];
        const QSize s = e.button->sizeHint();
        const int gap = x == kBarMargin ? 0 : e.groupStart ? kBarGroupGap : kBarGap;
        const int needed = e.groupStart ? groupWidth(k) : s.width();
        if (x > kBarMargin && x + gap + needed + kBarMargin > width) {
            x = kBarMargin;
            y += rowHeight + kBarGap;
            rowHeight = 0;
        } else {
            x += gap;
        }
        if (place)
            e.button->setGeometry(x, y, s.width(), s.height());
        x += s.width();
        rowHeight = std::max(rowHeight, s.height());
    }
    return y + rowHeight + kBarMargin;
}

int TSessionBar::heightForWidth(int width) const
{
    return Flow(width, false);
}

QSize TSessionBar::sizeHint() const
{
    return QSize(400, Flow(std::max(width(), 1), false));
}

void TSessionBar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // A narrower log wraps the buttons: the bar takes the rows' height.
    const int h = Flow(width(), true);
    if (h != height())
        setFixedHeight(h);
}
