#pragma once
// The picture control of the display area: shows a picture, fades it in or out over the
// background, and cross-fades to a new picture. Fades are paced on the GUI thread by a timer and
// follow the clock, so slow painting skips strengths instead of slowing the fade.
#include <memory>

#include <QImage>
#include <QWidget>

#include "QuilTimer.h"

class TQuilImage : public QWidget {
    Q_OBJECT
public:
    explicit TQuilImage(QWidget *parent = nullptr);
    ~TQuilImage() override;

    const QImage &Picture() const { return fPicture; }
    // Stops any fade, shows the picture and repaints at once.
    void SetPicture(const QImage &picture);
    bool Stretch() const { return fStretch; }
    void SetStretch(bool value) { fStretch = value; update(); }
    bool Proportional() const { return fProportional; }
    void SetProportional(bool value) { fProportional = value; update(); }
    bool Center() const { return fCenter; }
    void SetCenter(bool value) { fCenter = value; update(); }

    // Cross-fades to picture over t milliseconds (0 is taken as 1).
    void FadeTo(const QImage &picture, int t);
    // Fades the current picture in over t milliseconds; t <= 0 fades it out over -t.
    void FadeIn(int t);
    void FadeOut(int t) { FadeIn(-t); }
    // Ends the fade at once, leaving the strength full; the prepared pictures stay until the
    // next fade or FadeComplete.
    void FadeStop();
    // Ends the fade at full strength and frees the prepared pictures.
    void FadeComplete();
    // Repaints the image at once (not re-entrant).
    void InvalidateRect();
    // The picture becomes what the window shows now.
    void PictureFromHwnd(QWidget *window);

    // Fits source into the control keeping its aspect ratio and centred, cut to coverRect when
    // that has a size; the result is filled with the parent's colour, the source drawn stretched
    // into it and, for 0 <= alpha < 255, blended at that strength over the parent's colour. rect
    // gets where the result lies in the control.
    void PrepareBitmap(const QImage &source, QRect &rect, const QRect &coverRect, QImage &target,
                       int alpha) const;

    // The rectangle the picture covers (the fade rectangle while fading).
    QRect CoveredRect() const;
    // Where the base drawing puts the picture.
    QRect DestRect() const;

    bool Fading() const { return fFading; }
    int FadeAlpha() const { return fFadeAlpha; }
    const QImage &FadeBitmap() const { return fFadeBitmap; }
    const QImage &EdafBitmap() const { return fEdafBitmap; }
    QRect FadeRect() const { return fFadeRect; }
    QRect EdafRect() const { return fEdafRect; }
    bool FadeRunning() const { return fFadeTimer && fFadeTimer->Active(); }

    // Tests pace the fade themselves.
    void SetClock(TClock clock);
    void SetFadeTimer(std::unique_ptr<TTickTimer> timer);

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The picture changed outside a fade: repaint.
    virtual void PictureChanged();

private:
    void FadeInitialize(int t);
    void FadeTick();
    QColor ParentColor() const;

    QImage fPicture;
    bool fStretch = false;
    bool fProportional = false;
    bool fCenter = false;

    bool fInInvalidate = false;
    bool fFading = false;
    int fFadeAlpha = 255;
    QImage fFadeBitmap, fEdafBitmap;
    QRect fFadeRect, fEdafRect;
    // The fade in progress.
    qint64 fFadeStart = 0;
    qint64 fFadeTime = 1;
    bool fFadeIn = true;
    TClock fClock;
    std::unique_ptr<TTickTimer> fFadeTimer;
};
