#pragma once
// Small string and byte helpers shared by several units: file-name comparison that accepts "file:"
// links, byte-array conversions for pictures carried inside presentation files, and Base64 without
// padding (the form those files store).
#include <cstddef>

#include <QByteArray>
#include <QString>

// True when a and b name the same file. "/" is read as "\" and "%20" as a blank in both; then a
// and b must be equal exactly, or one must be "file:\\\" followed by the other (ASCII case ignored).
bool SameFileOrURL(const QString &a, const QString &b);

// Copies count bytes between non-overlapping blocks; returns dest.
void *MemCopy(void *dest, const void *source, std::size_t count);
// A new byte array holding the first count bytes of buffer (empty for a null buffer or count <= 0).
QByteArray BufferToBytes(const void *buffer, qsizetype count);
// One character per byte, character i having the code of byte i.
QString BytesToString(const QByteArray &bytes);

// Standard alphabet, most significant bits first, no "=" padding and no line breaks.
QByteArray Base64Encode(const QByteArray &bytes);
// Accepts text with or without "=" padding, in lines or not (white space is skipped). Other
// characters outside the alphabet count as 0 (no error).
QByteArray Base64Decode(const QByteArray &text);

// Keeps a file that cannot be read by renaming it beside itself: name + ".bad", else name + ".2.bad",
// ".3.bad" and so on (an earlier kept copy is never replaced). Returns the new name, or an empty text
// when the file could not be renamed (it then stays where it is).
QString KeepAsBadFile(const QString &fileName);
