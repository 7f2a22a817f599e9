#pragma once
// A label that can pull its lines closer together and draw itself onto another painter.
#include <QLabel>
#include <QList>
#include <QStringList>

#include "foundation/Colors.h"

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
