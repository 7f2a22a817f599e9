/*
 * Saves, checks and restores a widget's place in a TRegConfig under a name, handing the config the
 * geometry and window state; on restore the returned bounds are applied first, and maximizing is
 * added to the window state only when the config asks for it.
 */
#include "WindowPlaces.h"

#include <QWidget>

#include "RegConfig.h"

namespace {
QString placeName(const QWidget *control, const QString &name)
{
    return name.isEmpty() ? control->objectName() : name;
}
} // namespace

void SaveLocation(TRegConfig &config, const QWidget *control, const QString &name)
{
    if (!control)
        return;
    config.SaveLocation(placeName(control, name), control->geometry(), control->isWindow(), control->isMaximized());
}

bool HasLocation(TRegConfig &config, const QWidget *control, const QString &name)
{
    return control && config.HasLocation(placeName(control, name));
}

void RestoreLocation(TRegConfig &config, QWidget *control, bool allowMaximize, bool withSize, const QString &name)
{
    if (!control)
        return;
    const TRegConfig::TPlace place =
        config.RestoreLocation(placeName(control, name), control->geometry(), control->isWindow(), allowMaximize, withSize);
    control->setGeometry(place.Bounds);
    // Maximizing is OR-ed into the current state, so flags such as full screen that are already
    // set are kept.
    if (place.Maximize)
        control->setWindowState(control->windowState() | Qt::WindowMaximized);
}

// Passes false for both allowMaximize and withSize, whatever the caller gives, so only the
// position comes back and the widget is never maximized.
void RestorePosition(TRegConfig &config, QWidget *control, bool)
{
    RestoreLocation(config, control, false, false);
}
