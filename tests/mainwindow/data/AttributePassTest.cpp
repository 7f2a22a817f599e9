// The pass the change counts read through: each answer equals the overlay look-up's, while the
// pass keeps what it found from one count to the next and the data changes in between.
#include <functional>

#include <gtest/gtest.h>

#include "AttributePass.h"
#include "UserDataFixture.h"

using namespace datatest;

namespace {

const QStringList kTags{"ISUPDATE", "ISMOVED", "DISPLAYNAME", "MOVIE", "NOTES"};

// Every item of the grouped lists and the presentations, in order and then backwards (the pass
// keeps the sources of items asked in their list's order only).
QList<const TXMLElement *> Items(const TUserData &d, bool backwards)
{
    QList<const TXMLElement *> items;
    for (const TXMLElement *list : {d.MovieGroupsXML, d.ImageGroupsXML, d.SequencesXML})
        for (const TXMLElement *group : list->Elements())
            for (const TXMLElement *item : group->Elements())
                items << item;
    if (backwards)
        std::reverse(items.begin(), items.end());
    return items;
}

// A count's worth of questions: one pass, each answer compared with the plain look-up.
void ExpectSameAnswers(TAttributePass &pass, TUserData &d, const char *step)
{
    for (bool backwards : {false, true}) {
        pass.Begin();
        for (const TXMLElement *item : Items(d, backwards))
            for (const QString &tag : kTags)
                EXPECT_EQ(pass.Attribute(item, tag), d.IndirectAttributeFromXMLdefault(item, tag))
                    << step << ": " << item->AsBriefString().toStdString() << " " << tag.toStdString();
    }
}

} // namespace

TEST_F(UserDataTest, AttributePassAnswersAsTheOverlayLookUpWhileTheDataChanges)
{
    TUserData &d = Load();
    d.localeCode = QStringLiteral("de");
    d.xlate = [](const QString &s) { return s == QLatin1String("ja") ? QStringLiteral("yes") : s; };
    TXMLElement *m1 = d.MoviesXML->GetElement(0);
    TXMLElement *m2 = d.MoviesXML->GetElement(1);
    TXMLElement *groupItem = d.MovieGroupsXML->GetElement(1)->GetElement(0); // M2: not in the catalogue by case
    TXMLElement *sequenceItem = d.SequencesXML->GetElement(0)->GetElement(1); // m2
    TAttributePass pass(d);
    const struct {
        const char *step;
        std::function<void()> change;
    } steps[] = {
        {"as loaded", [] {}},
        {"an attribute of a catalogue item", [&] { m2->SetAttribute("ISUPDATE", "YES"); }},
        {"the overlay's element made", [&] { d.ResetIsUpdate(sequenceItem); }},
        {"an attribute of the overlay", [&] { TUserData::XMLFromParallel(d.userNotesXML, sequenceItem, false, 0)->SetAttribute("ISMOVED", "Yes"); }},
        {"a child element of the overlay", [&] { TUserData::XMLFromParallel(d.userNotesXML, sequenceItem, false, 0)->NewElementValue("NOTES", "mine"); }},
        {"a locale-prefixed attribute", [&] { m1->SetAttribute("de_ISMOVED", "YES"); }},
        {"a translated value", [&] { m2->SetAttribute("ISMOVED", "ja"); }},
        {"a child element of the catalogue item", [&] { m1->NewElementValue("ISUPDATE", "yes"); }},
        {"a template", [&] { m1->SetAttribute("ISUPDATE", "%FLAG%"); m1->SetAttribute("FLAG", "YES"); }},
        {"the catalogue's section answers for all", [&] { d.MoviesXML->SetAttribute("ISUPDATE", "YES"); }},
        {"and no longer", [&] { d.MoviesXML->SetAttribute("ISUPDATE", QString()); }},
        {"an item renamed", [&] { groupItem->SetAttribute("Name", "m1"); }},
        {"an item replaced", [&] {
             TXMLElement *group = d.MovieGroupsXML->GetElement(0);
             group->DeleteElement(group->GetElement(0));
             group->NewElement("MOVIE")->SetAttribute("Name", "m2");
         }},
        {"an item found by its file", [&] {
             TXMLElement *group = d.ImageGroupsXML->GetElement(0);
             TXMLElement *picture = group->NewElement("Image");
             picture->SetAttribute("FILENAME", "i1");
             TUserData::XMLFromParallel(d.userNotesXML, picture, true, 0)->SetAttribute("ISUPDATE", "YES");
         }},
        {"the translator answers nothing with a template", [&] {
             d.xlate = [](const QString &s) { return s.isEmpty() ? QStringLiteral("%FLAG%") : s; };
         }},
    };
    for (const auto &s : steps) {
        s.change();
        ExpectSameAnswers(pass, d, s.step);
    }
    // The steps reached answers that count.
    pass.Begin();
    EXPECT_EQ(pass.Attribute(sequenceItem, "ISMOVED"), "Yes");
    EXPECT_EQ(pass.Attribute(d.MovieGroupsXML->GetElement(0)->GetElement(0), "ISMOVED"), "Yes")
        << "the overlay of m2 answers for the new reference too";
    EXPECT_EQ(pass.Attribute(d.MoviesXML->GetElement(1), "ISMOVED"), "Yes");
    EXPECT_EQ(pass.Attribute(groupItem, "ISMOVED"), "YES");
}
