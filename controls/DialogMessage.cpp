/*
 * Routes every message box through one replaceable function kept in a function-local static; when
 * it is set, DialogMessage calls it, otherwise the real box opens centred on screen.
 */
#include "DialogMessage.h"

#include "QuilMessageBox.h"

namespace {

// Centred on the screen.
constexpr int kCentredOnScreen = 1;

TDialogMessage &Override()
{
    static TDialogMessage message;
    return message;
}

} // namespace

int DialogMessage(const QString &text, const QString &caption, int buttons, const QStringList &args)
{
    if (Override())
        return Override()(text, caption, buttons, args);
    return QuilMessageDlg(text, caption, buttons, kCentredOnScreen, nullptr, args);
}

void SetDialogMessage(TDialogMessage message)
{
    Override() = std::move(message);
}
