#pragma once
// The markup of message texts, as a pure function: pictures ("!Image:" [prefix ":"] name
// ":egamI!"), links ("!HLink:" [caption "!"] target ":kniLH!") and a leading width attribute
// ("<SIZE WIDTH="expr">"). The message box lays out what this returns.
//
// Outside text (exception texts, names from imported files, server replies) never goes into the
// marked-up text itself: it is passed as arguments that replace %1 .. %9 after the markup was
// expanded, so it can never form a marker, and it is never placed into a link's target.
#include <QList>
#include <QString>
#include <QStringList>

struct TMarkupLabel {
    QString text;
    // 0: starts a line of its own; 'C': continues the last line of the label before it;
    // 'I': the picture `image` stands with this label.
    QChar mark;
    int image = -1;
    bool link = false;
    QString target;  // a link's target (never touched by the arguments)
    bool operator==(const TMarkupLabel &) const = default;
};

struct TMarkupImage {
    int component = -1;  // index into the names given to ExpandMessageMarkup
    QChar prefix;        // 'C' centres the picture; 0 when the marker had none
    bool operator==(const TMarkupImage &) const = default;
};

struct TMessageMarkup {
    QList<TMarkupLabel> labels;  // at least one
    QList<TMarkupImage> images;
};

// Splits a message into its labels and pictures. componentNames are the names of the pictures the
// caller handed over (matched ignoring case); a picture marker naming none of them vanishes. A
// marker without its end marker stays as plain text. Line breaks are "\r\n" or "\n".
TMessageMarkup ExpandMessageMarkup(const QString &text, const QStringList &componentNames = {},
                                   const QStringList &args = {});

// Replaces %1 .. %9 by the arguments in one pass (an argument's own "%2" stays as written); a
// number without an argument stays as written. An argument that is an absolute disk path is
// shown with "/" separators only (NativePath).
QString InsertMessageArgs(const QString &text, const QStringList &args);

// A text that begins with "<SIZE" (any case) and holds a ">" is sized: expression gets the
// attribute's value (after its first "=", one quote on either side removed) and body the text
// after the ">". Without the ">" the text is not sized and shows as written.
bool ParseSizeMarkup(const QString &text, QString *expression, QString *body);

// Evaluates a width expression with TitleWidth bound to titleWidth; the result is truncated and
// never less than titleWidth. An expression that fails, raises any error or is longer than a
// width formula can be (256 characters) is logged and gives titleWidth.
int EvaluateSizeWidth(const QString &expression, int titleWidth);
