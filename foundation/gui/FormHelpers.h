#pragma once
// Widget-side forms of the shared helpers (the pure parts are in WinHelpers.h).
#include <QList>
#include <QRect>
#include <QSize>

class QImage;
class QObject;
class QPixmap;
class QWidget;

// The geometries of the attached screens, in the order Qt reports them.
QList<QRect> ScreenGeometries();
// Moves a top-level widget onto the screen nearest it (see the pure KeepFormOnScreen).
void KeepFormOnScreen(QWidget *form);
// The same onto the nearest of the given areas (such as one screen's work area).
void KeepFormOnScreen(QWidget *form, const QList<QRect> &areas);
// True when the widget and every parent up the chain are visible; false for none.
bool ControlAndParentsVisible(const QWidget *control);
// A tool tip showing text as it stands: text Qt would take for markup becomes escaped markup.
QString PlainToolTip(const QString &text);
// A picture fitted into size (the widget's logical pixels, the aspect kept) for a screen of that
// device pixel ratio: made at the screen's own pixels, so that a scaled screen shows it sharp.
// Its deviceIndependentSize() is what it takes of the widget.
QPixmap FittedPixmap(const QImage &image, QSize size, qreal devicePixelRatio);
// Delivers every event already posted to the receiver; a posted quit is dropped, not delivered.
void PumpMessages(QObject *receiver);
