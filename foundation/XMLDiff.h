#pragma once
// Difference and merge markup for child lists. The user's presentation and album lists are stored
// as differences to the shipped lists, and content merge files patch the catalogue; both say, child
// by child, which base element stays, goes, is inserted or is changed. A marker is a prefix of a
// tag (or of an attribute name); what follows it is the real tag or name:
//
//   delete        "plendo:DELE_"  "@@-"      keep by name  "@@="
//   skip (keep)   "plendo:SKIP_"  "@@x"      seek          "plendo:SEEK_", "plendo:HERE_"
//   insert        "plendo:PLUS_"  "@@+"      back          "plendo:BACK_"  "@@<"
//   edit          "plendo:EDIT_"
//
// The edit marker is what the differ writes for a changed element: it stands in place of its base
// element and carries the element's complete new attribute list, its new text value and the
// difference of its children. (A changed element written as a plain tag cannot be told apart from
// an appended one.) The tree operations themselves are TXMLElementHolder::XMLFromDiff,
// XMLFromMerge and XMLStripSchema in XML.h.
#include <vector>

#include <QString>
#include <QStringList>
#include <QStringView>

enum class TXMLMarker { plain, remove, keepByName, skip, seek, insert, back, edit };

// Splits a tag or attribute name into its marker kind and the real name after the prefix.
TXMLMarker ClassifyXMLMarker(QStringView tag, QStringView *real = nullptr);

class TXMLElementHolder;
// into.XMLFromMerge(baseXML, newXML) for a base that is not needed after it: what the merge keeps of
// the base as it is moves into into rather than being copied, and the base is left empty.
void XMLMergeTaking(TXMLElementHolder &into, TXMLElementHolder *baseXML, const TXMLElementHolder *newXML);

// One line of a line difference: ' ' kept, '-' only in the base list, '+' only in the new one.
struct TLineDiff {
    char op;
    int index; // into the base list for ' ' and '-', into the new list for '+'
};

// The difference of two line lists by their longest common subsequence; a replaced line comes
// out as its '-' line followed by its '+' line. Walked without recursion.
std::vector<TLineDiff> LineDifference(const QStringList &a, const QStringList &b);
