#pragma once
// The places of windows and controls in the settings, for widgets (the rules are TRegConfig's).
#include <QString>

class QWidget;
class TRegConfig;

// The name defaults to the widget's objectName. A top-level widget counts as a form.
void SaveLocation(TRegConfig &config, const QWidget *control, const QString &name = QString());
bool HasLocation(TRegConfig &config, const QWidget *control, const QString &name = QString());
void RestoreLocation(TRegConfig &config, QWidget *control, bool allowMaximize, bool withSize = true,
                     const QString &name = QString());
// The position only; never maximizes.
void RestorePosition(TRegConfig &config, QWidget *control, bool allowMaximize);
