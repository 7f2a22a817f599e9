#pragma once
// How the thumbnail cache is set up for a run: the size limit of full pictures and the pictures
// tiles show while their thumbnail is being made or when its file is missing.
class QImage;
class QObject;
class TImageCache;

// With hdImageLimit, full pictures larger than 1920 x 1080 are scaled down when loaded (the
// limit is read once per run); the cache gets the loading and not-found pictures.
void SetupThumbnailCache(TImageCache &cache, bool hdImageLimit, const QImage &loading, const QImage &notFound);

// The picture a picture component of the form shows (a TQuilImage or a label with a pixmap);
// when there is none, a drawn stand-in: an empty frame for "loading", a crossed one for "not found".
QImage ComponentPicture(const QObject *component, bool notFound);
