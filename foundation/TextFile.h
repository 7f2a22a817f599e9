#pragma once
// One rule for every text file the program reads: a byte-order mark chooses the encoding; without
// one the bytes are UTF-8 when they are valid UTF-8, else windows-1252.
#include <QByteArray>
#include <QString>
#include <QStringList>

QString DecodeText(const QByteArray &bytes);
// The file's text; false (and an empty text) when the file cannot be read.
bool ReadTextFile(const QString &fileName, QString &text);
// The file's lines without their line breaks (CR LF, LF or CR); empty when it cannot be read.
QStringList ReadTextLines(const QString &fileName);
