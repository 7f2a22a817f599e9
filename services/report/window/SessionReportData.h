#pragma once
// The session report's data: the heading tree (one record) and the rows tree (one record per item
// shown) built from a session range, and the small rules around them (markers, the session date,
// the file name offered, the e-mail address check). No widgets: the report window calls these.
#include <functional>
#include <memory>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include "xmlDataSet.h"

class TXMLElement;

// Asked for a row's attribute or notes, and for a picture file of a given size.
using TXMLValueLookup = std::function<QString(TXMLElement *xml, const QString &tag)>;
using TXMLImageLookup = std::function<QString(TXMLElement *xml, QSize maxSize, bool usePredefinedThumbnail)>;

// The last START and the last END marker among the session's SESSIONMARKER children.
struct TSessionMarkers {
    TXMLElement *start = nullptr;
    TXMLElement *end = nullptr;
};
TSessionMarkers FindSessionMarkers(const TXMLElement *session);

// The session date of a start marker's TIMESTAMP under the configuration's CFG_INCLUDEDATE and
// CFG_INCLUDETIME; "" when the stamp is missing, zero or not a number, or both are "N".
QString SessionDateText(const TXMLElement *start, const TXMLElement *config, const QString &dateFormat,
                        const QString &timeFormat);

// The file name offered for a report: title, a blank and the caption, with the characters a file
// name cannot hold replaced (control characters as FileNameText says), trimmed, and ".pdf". A title too long for a file name (255 bytes of
// UTF-8, with room for ".html") is cut at a character boundary.
QString ReportFileName(const QString &title, const QString &caption);

// The address field holds one address or several, separated by "," or ";" (blanks around them
// are dropped). Only plain addresses go to the mail program: xdg-email hands them on inside a
// mailto link, and some mail programs get them decoded inside a quoted command-line field, where a
// quote, a comma or an "=" would add fields of their own (a second attachment). So an address is
// local@domain, the local part of letters, digits and . ! # $ * + / ^ _ { | } ~ - (no leading "-",
// which xdg-email takes as an option, and dots only between other signs), the domain of labels of
// letters, digits and inner "-" joined by dots, with a "." that has at least two characters after
// its first one. Combining marks after a letter count with it (हिन्दी). Addresses are taken composed
// (NFC): "josé" typed with a combining accent is the address with "é".
QStringList SplitEmailAddresses(const QString &field);
// What is wrong with one address (it holds "'" before the "@"); "" when it can be sent.
QString EmailAddressProblem(const QString &address);
// The message for a field that cannot be sent, naming the first address refused and what is
// wrong with it; "" when every address can be sent.
QString EmailFieldProblem(const QString &field);
// Every address of the field can be sent (and there is one).
bool ValidEmail(const QString &s);

struct TSessionReportSource {
    TXMLElement *session = nullptr;
    TXMLElement *config = nullptr;
    TSessionMarkers markers;
    QString title;      // SESSIONNAME
    QString date;       // SESSIONDATE
    QString baseDir;    // with a trailing separator
    QString contactRtf; // CONTACT
    TXMLValueLookup LookupFunction;
    TXMLValueLookup LookupNotes;
    TXMLImageLookup LookupImage;
    // The bytes of a picture file (the layered content files); false when not found.
    std::function<bool(const QString &file, QByteArray &bytes)> ReadFile;
    // The same file open for reading (nullptr when not found); when given, pictures are measured
    // and decoded from it instead of read whole.
    std::function<std::unique_ptr<QIODevice>(const QString &file)> OpenFile;
};

struct TSessionReportTrees {
    std::unique_ptr<TXMLElement> heading;
    std::unique_ptr<TXMLElement> rows;
    // The rows' pictures (field IMAGE): their files, opened through the source's OpenFile (else read
    // through its ReadFile) whenever they are asked for. The tree's IMAGE values stay empty, so that no picture is held as text.
    std::unique_ptr<TXMLBlobStore> rowBlobs;
};

// Builds both trees anew (writes the log lines of the steps).
TSessionReportTrees BuildSessionReportData(const TSessionReportSource &source);
