#pragma once
// The one way the splash, the about box and the options dialog ask or tell the user something.
// Tests put in their own answer so that no modal box waits for a click.
#include <functional>

#include <QString>
#include <QStringList>

class QWidget;

// Button sets and modal results, as the program's message box (QuilMessageBox.h) numbers them.
constexpr int dmOK = 0;
constexpr int dmYesNo = 4;
constexpr int dmResultOK = 1;
constexpr int dmResultYes = 6;
constexpr int dmResultNo = 7;

// Outside text goes in through args (it replaces %1 .. %9 as plain text).
using TDialogMessage = std::function<int(const QString &text, const QString &caption, int buttons,
                                         const QStringList &args)>;

// A modal box centred on the screen; returns the modal result.
int DialogMessage(const QString &text, const QString &caption, int buttons, const QStringList &args = {});
// Replaces the box (an empty function restores the real one).
void SetDialogMessage(TDialogMessage message);
