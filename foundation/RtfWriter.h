#pragma once
// The RTF writer behind richtext::WriteRtf: a fixed header, font and colour tables in first-use order,
// one \pard per paragraph with its full paragraph format, character formats as changes from the
// previous run. No dates, no generator name: the same document always gives the same text.
#include "RichText.h"

namespace richtext {

QByteArray WriteRtfBytes(const QTextDocument &doc);

} // namespace richtext
