#pragma once
// An element's attribute list as text, one attribute a line ("NAME=value"), lines joined by
// CR LF, and back. Masked entries of hidden pictures keep their attributes this way, and the
// unmasking of albums reads the same text.
//
// A value holding CR or LF would add or break lines, so such a value is written as a line
// "NAME*=" followed by the value with "%" as %25, CR as %0D and LF as %0A. Every other line stays
// "NAME=value", so texts written before this rule read unchanged ("*" cannot occur in an attribute
// name).
#include <QString>
#include <QStringList>

// entries: "name=value" items as TXMLElement::Attributes() holds them.
QString AttributesToLines(const QStringList &entries);
// The "name=value" items of a text made by AttributesToLines (or by the plain one-line-each rule).
// Empty lines and lines without "=" are skipped.
QStringList AttributesFromLines(const QString &text);
