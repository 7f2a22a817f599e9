// Names and look-ups of TUserData over the catalogue and the user's lists.
#include "AsciiCase.h"
#include "CommonStrings.h"
#include "NameIndex.h"
#include "UserData.h"
#include "XML.h"

namespace {

// Strips every trailing backslash or slash, so "C:\Pics\\" becomes "C:\Pics"; a folder made only
// of separators comes back empty.
QString WithoutTrailingSeparator(QString folder)
{
    while (folder.endsWith(u'\\') || folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

} // namespace

QString TUserData::DisplayNameFromXML(const TXMLElement *xml)
{
    if (!xml)
        return {};
    // The first non-empty answer wins, in this order, and each goes through the overlay and
    // catalogue look-up rather than the element's own attributes.
    for (const QString &tag : {QStringLiteral("DISPLAYNAME"), QStringLiteral("SHORTDISPLAYNAME"), kName}) {
        const QString name = IndirectAttributeFromXMLdefault(xml, tag);
        if (!name.isEmpty())
            return name;
    }
    // An unnamed album is shown by the folder of its first entry's FILENAME; an empty album falls
    // through to an empty name.
    if (AsciiEqualText(xml->Name(), u"ALBUM") && xml->ElementCount() > 0)
        return WithoutTrailingSeparator(ExtractFilePath(xml->GetElement(0)->GetAttribute(QStringLiteral("FILENAME"))));
    return {};
}

QString TUserData::getMovieName(const TXMLElement *xml)
{
    if (!xml)
        return {};
    QString name = xml->GetAttribute(QStringLiteral("FILENAME"));
    if (name.isEmpty())
        name = xml->GetAttributeEx(kName);
    // The key is the tag, a backslash and FILENAME, with the name used only when FILENAME is
    // empty, e.g. "MOVIE\a.mp4".
    return xml->Name() + u'\\' + name;
}

QString TUserData::getSequenceName(const TXMLElement *xml)
{
    if (!xml)
        return {};
    QString name = xml->GetAttribute(kName);
    // An album without a name is keyed by the path part of its FOLDER attribute.
    if (name.isEmpty() && AsciiEqualText(xml->Name(), u"ALBUM"))
        name = ExtractFilePath(xml->GetAttribute(QStringLiteral("FOLDER")));
    return xml->Name() + u'\\' + name;
}

TXMLElement *TUserData::effectiveSequencesXML() const
{
    // The same flag chooses the tags below, so the list and its tag names always agree.
    return sequenceIsPresentation ? PresentationsXML : SequencesXML;
}

QString TUserData::effectivetagSequence() const
{
    return sequenceIsPresentation ? QStringLiteral("PRESENTATION") : QStringLiteral("SEQUENCE");
}

QString TUserData::effectivetagSequences() const
{
    return sequenceIsPresentation ? QStringLiteral("PRESENTATIONS") : QStringLiteral("SEQUENCES");
}

TXMLElement *TUserData::LookupXML(const TXMLElement *lookfor, TXMLElementHolder *source)
{
    if (!lookfor || !source)
        return nullptr;
    return NameIndex::FindIgnoringCase(source, lookfor->Name(), lookfor->GetAttributeEx(kName));
}

TXMLElement *TUserData::LookupXML(const TXMLElement *lookfor) const
{
    if (!lookfor)
        return nullptr;
    if (AsciiEqualText(lookfor->Name(), u"MOVIE"))
        return LookupXML(lookfor, MoviesXML);
    if (AsciiEqualText(lookfor->Name(), u"Image"))
        return LookupXML(lookfor, PredefinedImagesXML);
    // Tags other than MOVIE and Image answer nilMovieXML, not null.
    return nilMovieXML;
}

TXMLElement *TUserData::LookupXMLGroup(const TXMLElement *lookfor) const
{
    if (!lookfor)
        return nullptr;
    TXMLElement *groups = nullptr;
    if (AsciiEqualText(lookfor->Name(), u"MOVIE"))
        groups = MovieGroupsXML;
    else if (AsciiEqualText(lookfor->Name(), u"Image"))
        groups = ImageGroupsXML;
    if (!groups)
        return nullptr;
    // For a MOVIE this looks in "MOVIEGROUP" children only, and the first group holding a match
    // wins.
    const QString groupTag = lookfor->Name() + QStringLiteral("GROUP");
    for (TXMLElement *group : groups->Elements())
        if (AsciiEqualText(group->Name(), groupTag))
            if (TXMLElement *found = LookupXML(lookfor, group))
                return found;
    return nullptr;
}
