/*
 * Sets up the thumbnail cache and gives form components a picture to show, drawing one when they
 * have none.
 */
#include "ThumbnailSetup.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

#include "ImageCache.h"
#include "QuilImage.h"

void SetupThumbnailCache(TImageCache &cache, bool hdImageLimit, const QImage &loading, const QImage &notFound)
{
    // Without hdImageLimit the cache keeps whatever maximum it already had.
    if (hdImageLimit) {
        cache.MaxImageWidth = 1920;
        cache.MaxImageHeight = 1080;
    }
    cache.SetLoadingImage(loading);
    cache.SetNotFoundImage(notFound);
}

QImage ComponentPicture(const QObject *component, bool notFound)
{
    // A TQuilImage with a null picture falls through to the label check and then to the drawn
    // picture.
    if (const auto *image = qobject_cast<const TQuilImage *>(component); image && !image->Picture().isNull())
        return image->Picture();
    if (const auto *label = qobject_cast<const QLabel *>(component)) {
        const QPixmap pixmap = label->pixmap();
        if (!pixmap.isNull())
            return pixmap.toImage();
    }
    // A 96 x 72 picture with a 2-pixel grey frame; the adjusted rectangle keeps the pen inside the
    // image, and the cross lines stop 8 pixels short of each corner.
    QImage picture(96, 72, QImage::Format_RGB32);
    picture.fill(QColor(0xEB, 0xE3, 0xDA));
    QPainter p(&picture);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
    p.drawRect(picture.rect().adjusted(1, 1, -2, -2));
    if (notFound) {
        p.drawLine(QPoint(8, 8), QPoint(picture.width() - 9, picture.height() - 9));
        p.drawLine(QPoint(picture.width() - 9, 8), QPoint(8, picture.height() - 9));
    }
    return picture;
}
