#pragma once
// A label that can pull its lines closer together and draw itself onto another painter.
#include <QLabel>
#include <QList>
#include <QStringList>

#include "foundation/Colors.h"

class QFont;

// The lines of text as drawn within box in font: broken at word boundaries only (a word is never
// split), as many lines as the height holds (one at least); a line wider than the box (a single
// long word) and the last line shown, when text remains after it, end in an ellipsis.
QStringList FitTextLines(const QFont &font, const QString &text, const QSize &box);

class TQuilLabel : public QLabel {
    Q_OBJECT
public:
    struct TLine {
        QString text;
        QPoint at;  // left end of the base box (top of the line) within the label
        bool operator==(const TLine &) const = default;
    };

    explicit TQuilLabel(QWidget *parent = nullptr);
    explicit TQuilLabel(const QString &text, QWidget *parent = nullptr);

    // Pixels by which each line is pulled up; 0 draws the text as a plain label does.
    int VCompress() const { return fVCompress; }
    void SetVCompress(int value);
    bool WordWrap() const { return wordWrap(); }
    void SetWordWrap(bool value) { setWordWrap(value); }
    bool Transparent() const { return fTransparent; }
    void SetTransparent(bool value);
    TColor Color() const { return fColor; }
    void SetColor(TColor value);

    // The lines of the compressed drawing within width: broken after the last of
    // blank ! ) , - . ? ] that fits (or where the width ends), each line pulled up by VCompress.
    // measured (when given) gets the widest line and the final y.
    QList<TLine> CompressedLines(int width, QSize *measured = nullptr) const;
    // At VCompress 0 the text as drawn within box: the lines that fit whole, the last of them
    // cut at the end with an ellipsis when the rest does not fit. Empty when the whole text fits.
    QStringList EndEllipsisLines(const QSize &box) const;
    // Draws the label onto another painter, at the painter's origin.
    void PaintTo(QPainter &painter) const;

    QSize sizeHint() const override;

signals:
    void OnResize(QObject *sender);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void DrawText(QPainter &painter, const QRect &rect) const;
    QColor TextColor() const;

    int fVCompress = 0;
    bool fTransparent = true;
    TColor fColor = clBtnFace;
};

// A one-line label that ends its text in an ellipsis where its width ends (a plain label cuts it
// off); text() keeps the whole text.
class TElidingLabel : public QLabel {
public:
    explicit TElidingLabel(QWidget *parent = nullptr);
    // The text as drawn at the present width.
    QString Shown() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
