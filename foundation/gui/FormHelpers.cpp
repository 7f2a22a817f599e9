/*
 * Qt-widget wrappers around the pure helpers: pictures drawn for high-density screens, tool tips
 * kept literal, forms kept inside screen areas, visibility checked up the parent chain, and
 * delivery of a receiver's pending events. KeepFormOnScreen(QWidget*) gathers ScreenGeometries and
 * passes the frame rectangle to the rectangle form of KeepFormOnScreen, which decides the
 * placement.
 */
#include "FormHelpers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTextDocument>
#include <QWidget>

#include "WinHelpers.h"

QPixmap FittedPixmap(const QImage &image, QSize size, qreal devicePixelRatio)
{
    if (image.isNull() || size.isEmpty())
        return QPixmap();
    // A ratio of zero or below counts as 1. With size 100x50 and ratio 2, a 400x400 image is
    // fitted into 200x100 device pixels and becomes 100x100, which shows as 50x50 logical pixels.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage fitted = image.scaled((QSizeF(size) * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(fitted);
}

QString PlainToolTip(const QString &text)
{
    // A tool tip is markup when Qt guesses so: only then does the text need escaping.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

QList<QRect> ScreenGeometries()
{
    QList<QRect> list;
    for (const QScreen *s : QGuiApplication::screens())
        list.append(s->geometry());
    return list;
}

void KeepFormOnScreen(QWidget *form)
{
    KeepFormOnScreen(form, ScreenGeometries());
}

void KeepFormOnScreen(QWidget *form, const QList<QRect> &areas)
{
    if (!form)
        return;
    // The frame includes the title bar, so the whole window is what must fit; the widget moves
    // only when the rectangle helper shifts it.
    const QRect frame = form->frameGeometry();
    const QRect moved = KeepFormOnScreen(frame, areas);
    if (moved.topLeft() != frame.topLeft())
        form->move(moved.topLeft());
}

bool ControlAndParentsVisible(const QWidget *control)
{
    if (!control)
        return false;
    for (const QWidget *w = control; w; w = w->parentWidget())
        if (!w->isVisible())
            return false;
    return true;
}

void PumpMessages(QObject *receiver)
{
    if (!receiver)
        return;
    // The quit is removed first so it is never delivered; the type 0 then delivers posted events
    // of every type.
    QCoreApplication::removePostedEvents(receiver, QEvent::Quit);
    QCoreApplication::sendPostedEvents(receiver, 0);
}
