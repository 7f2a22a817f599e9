#pragma once
// The RTF reader behind richtext::ReadRtf. Iterative (no recursion on groups), linear in the size of
// the text, and it never throws: what cannot be read is skipped and reported.
#include "RichText.h"

namespace richtext {

// Reads RTF bytes into the document. With rawUtf8, bytes above 127 outside control words are UTF-8
// (the text came as a QString); otherwise they are in the text's code page, like \'xx.
void ReadRtfBytes(QTextDocument &doc, const QByteArray &rtf, bool rawUtf8, ReadReport *report);

} // namespace richtext
