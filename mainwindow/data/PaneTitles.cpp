/*
 * Keeps the eight pane titles. A fixed table pairs each "bpi" location with its built-in title,
 * and each object holds its own copy of the titles, filled from that table when it is built and
 * changed through SetTitle.
 */
#include "PaneTitles.h"

namespace {

struct TPaneTitleEntry {
    const char16_t *location;
    const char16_t *title;
};

// The order of the entries fixes every index used by IndexOf, Location, BuiltIn and fTitles; Count
// must match the number of entries.
constexpr std::array<TPaneTitleEntry, TPaneTitles::Count> kPaneTitles{{
    {u"bpiMovies", u"Movies"},
    {u"bpiPresentations", u"Presentation Templates"},
    {u"bpiAnimations", u"Animations"},
    {u"bpiPictures", u"Pictures"},
    {u"bpiAlbums", u"Albums"},
    {u"bpiSessionPreview", u"Session Preview"},
    {u"bpiSessionLog", u"Session Log"},
    {u"bpiFeatureSet", u"Click on a picture to see the presentation templates"},
}};

// Each method that takes an index checks it here, so a negative or too large index gives "" or is
// ignored.
bool InRange(int index)
{
    return index >= 0 && index < TPaneTitles::Count;
}

} // namespace

TPaneTitles::TPaneTitles()
{
    for (int i = 0; i < Count; ++i)
        fTitles[size_t(i)] = BuiltIn(i);
}

int TPaneTitles::IndexOf(const QString &location)
{
    // An exact comparison, so "bpimovies" gives -1.
    for (int i = 0; i < Count; ++i)
        if (location == QStringView(kPaneTitles[size_t(i)].location))
            return i;
    return -1;
}

QString TPaneTitles::Location(int index)
{
    return InRange(index) ? QString::fromUtf16(kPaneTitles[size_t(index)].location) : QString();
}

QString TPaneTitles::BuiltIn(int index)
{
    return InRange(index) ? QString::fromUtf16(kPaneTitles[size_t(index)].title) : QString();
}

QString TPaneTitles::Title(int index) const
{
    return InRange(index) ? fTitles[size_t(index)] : QString();
}

void TPaneTitles::SetTitle(int index, const QString &title)
{
    if (InRange(index))
        fTitles[size_t(index)] = title;
}
