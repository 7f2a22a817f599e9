#pragma once
// Texts many units share: the attributes that name an element and its file, and the line break
// the program's texts and logs use.

#include <QString>

inline const QString kName = QStringLiteral("Name");
inline const QString kFilename = QStringLiteral("FILENAME");
inline const QString kCRLF = QStringLiteral("\r\n");
