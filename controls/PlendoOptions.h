#pragma once
// The option definitions document and the options picture form. The document defines every user
// option (page, control, default, limits, enabling, command, layout); the form holds the pictures
// that illustrate options in the options dialog.
#include <QLabel>
#include <QString>
#include <QWidget>

class TQuilOptionsDlg;

// The text of the option definitions document (read from the program's resources once).
const QString &OptionDefinitionsText();

// An illustration the options dialog copies: picture, stretch, centring and whether it takes the
// picture's size.
class TOptionPicture : public QLabel {
public:
    TOptionPicture(const QString &name, QWidget *parent, QSize size, bool autoSize);
    bool AutoSize() const { return fAutoSize; }
    bool Stretch() const { return hasScaledContents(); }
    bool Center() const { return alignment() == Qt::AlignCenter; }

private:
    bool fAutoSize;
};

// A form that is never shown: fpOptionImages holds the option pictures by name. IMAGE elements of
// the definitions name them through option values ("iInfo%InfoLocation%"), so the names must stay.
class TPlendoOptions : public QWidget {
public:
    explicit TPlendoOptions(QWidget *parent = nullptr);

    // Rewrites an InfoLocation stored by old versions as a number ("0" to "3") to its name.
    static void convert(TQuilOptionsDlg &options);

    QWidget *fpOptionImages;
    TOptionPicture *iInfoLeft;
    TOptionPicture *iInfoTop;
    TOptionPicture *iInfoBottom;
    TOptionPicture *iInfoRight;
    TOptionPicture *iNextPrevious;
    TOptionPicture *iMovieSpeed;
    TOptionPicture *iCircularController;
    // Not auto-sized: the owner draws the text-size preview into it.
    TOptionPicture *iPreviewFontSize;
    TOptionPicture *iImageBelow2;
    TOptionPicture *iMovieBelow2;
    TOptionPicture *iMovieOverlap2;
    TOptionPicture *iImageOverlap2;
};
