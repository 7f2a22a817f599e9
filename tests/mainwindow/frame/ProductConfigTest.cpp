// The product configuration of the catalogue applied to a form, the program's option model (its
// real definitions) and a settings store: defaults, texts, option pages, headings and options,
// features and catalogue adjustments.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAction>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "DataTestSupport.h"
#include "PaneTitles.h"
#include "PlendoOptions.h"
#include "ProductConfig.h"
#include "QuilOptionsDlg.h"
#include "RegConfig.h"
#include "XML.h"

namespace {

// A small main form with the kinds of component a configuration reaches, and what it changes.
struct World {
    World()
    {
        // The object name fPlendo is what the texts case's "fPlendo.caption" and the features
        // case's FEATURE="fPlendo" address, and the window title checked in the texts case comes
        // from it.
        form.setObjectName(QStringLiteral("fPlendo"));
        form.setWindowTitle(QStringLiteral("Plendo"));
        auto *central = new QWidget(&form);
        auto *column = new QVBoxLayout(central);
        bHelp = Button(central, "bHelp");
        bLoop = Button(central, "bLoop");
        // A button named "Search" lets the search case show that the SEARCH feature leaves a
        // component of that name shown and enabled.
        search = Button(central, "Search");
        column->addWidget(bHelp);
        column->addWidget(bLoop);
        column->addWidget(search);
        // bInner sits in a layout nested inside the column, so the hiding case can check that a
        // hidden control leaves a layout other than the central widget's own.
        inner = new QHBoxLayout;
        bInner = Button(central, "bInner");
        inner->addWidget(bInner);
        column->addLayout(inner);
        form.setCentralWidget(central);
        aHelp = Action("aHelp");
        aLoop = Action("aLoop");

        // Options read and write through this settings store, and the definitions are loaded here,
        // so a case's before step can already set option values by name.
        settings.SetDefaultKeyBase();
        options.SetRegConfig(&settings);
        options.xmlDefinition()->XMLFromString(OptionDefinitionsText());
        config.OnSearchAllowed = [this](bool allowed) { searchAllowed = allowed; };
        // Every text the configuration places passes through Xlate, and the appended marker lets
        // the checks tell a placed text from a control's own caption.
        config.Xlate = [](const QString &text) { return text + QStringLiteral(" (translated)"); };
    }
    QPushButton *Button(QWidget *parent, const char *name)
    {
        auto *b = new QPushButton(QString::fromLatin1(name), parent);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    }
    QAction *Action(const char *name)
    {
        // Parented to the form and added to its actions, so the configuration can find it among
        // the form's children by object name.
        auto *a = new QAction(QString::fromLatin1(name), &form);
        a->setObjectName(QString::fromLatin1(name));
        form.addAction(a);
        return a;
    }
    // Loads the catalogue as the program does, then ends the form's creation.
    void Apply(const QString &product)
    {
        // ApplyCatalogue runs before ApplyConfiguration, and both get the same PLENDO element and
        // product name.
        TXMLElement *plendo = catalogue.GetFirstElementByName(QStringLiteral("PLENDO"));
        config.ApplyCatalogue(plendo, product);
        config.ApplyConfiguration(plendo, product);
    }
    TXMLElement *Definition(const QString &tag, const QString &name)
    {
        // std::function lets the lambda call itself. The search goes depth first in document
        // order, compares the tag without case and the Name attribute exactly, and gives nullptr
        // when nothing matches.
        std::function<TXMLElement *(TXMLElement *)> find = [&](TXMLElement *node) -> TXMLElement * {
            for (TXMLElement *child : node->Elements()) {
                if (child->Name().compare(tag, Qt::CaseInsensitive) == 0 && child->GetAttribute(QStringLiteral("Name")) == name)
                    return child;
                if (TXMLElement *found = find(child))
                    return found;
            }
            return nullptr;
        };
        return find(options.xmlDefinition());
    }
    QString Default(const QString &name)
    {
        // Read from the defaults document rather than from the current value, so a case can tell a
        // user's value from the default beneath it.
        return TQuilOptionsDlg::ValueFromElement(TQuilOptionsDlg::fromNameXML(options.xmlDefaults(), name));
    }

    QMainWindow form;
    QPushButton *bHelp, *bLoop, *search, *bInner;
    QHBoxLayout *inner;
    QAction *aHelp, *aLoop;
    TRegConfig settings;
    TQuilOptionsDlg options;
    // Declared after form, options and settings: members are built in declaration order, so all
    // three exist when config takes them.
    TProductConfig config{&form, options, settings};
    // Only OnSearchAllowed changes it, so the case that expects true first sets it to false in its
    // before step.
    bool searchAllowed = true;
    TXML catalogue;
};

struct Case {
    const char *name;
    const char *catalogue; // the Ravovu product's children
    const char *rest;      // further sections
    std::function<void(World &)> before;
    std::function<void(World &)> check;
};

// The same catalogue serves the products Plendo and Ravovu; the tests run as Ravovu.
QString Catalogue(const char *ravovu, const char *rest = "")
{
    // The Plendo product carries its own Loop and FadeTime defaults, a disabled bHelp and a bLoop
    // caption. The checks that these stay unapplied show that only the named product's section
    // counts.
    return QStringLiteral("<PLENDO><PRODUCTS><PRODUCT Name=\"Ravovu\">%1</PRODUCT>"
                          "<PRODUCT Name=\"Plendo\"><DEFAULT Name=\"Loop\">True</DEFAULT><DEFAULT Name=\"FadeTime\">0</DEFAULT>"
                          "<CONFIG FEATURE=\"bHelp\" DISABLED=\"True\"/><STRING LOCATION=\"bLoop.caption\">Plendo loop</STRING></PRODUCT>"
                          "</PRODUCTS>%2</PLENDO>")
        .arg(QString::fromUtf8(ravovu), QString::fromUtf8(rest));
}

class ProductConfig : public datatest::TempHome {};

TEST_F(ProductConfig, CatalogueDecidesDefaultsTextsOptionsAndFeatures)
{
    const Case cases[] = {
        {"a changed option keeps its value under a new default, an unchanged one follows; only this product's defaults",
         "<DEFAULT Name=\"FadeTime\">25</DEFAULT><DEFAULT Name=\"DragDelay\">100</DEFAULT>"
         "<DEFAULT Name=\"RememberMovieSpeed\"></DEFAULT><DEFAULT Name=\"Loop\">False</DEFAULT>",
         "",
         [](World &w) {
             // FadeTime gets a user value of 12 that differs from the old default. After Apply it
             // stays 12 while its default becomes 25.
             w.options.SetStringValue(QStringLiteral("FadeTime"), QStringLiteral("12"));
             // DragDelay is stored at the value of its default, so it counts as unchanged and
             // follows the new default to 100.
             w.options.FromName(QStringLiteral("DragDelay"), true); // stored, equal to the default
             // The catalogue has no DEFAULT for Presentation, and its stored value is expected to
             // survive.
             w.settings.SetString(QStringLiteral("Presentation"), QStringLiteral("stored"));
         },
         [](World &w) {
             EXPECT_EQ(w.options.GetStringValue(QStringLiteral("FadeTime")), QStringLiteral("12"));
             EXPECT_EQ(w.Default(QStringLiteral("FadeTime")), QStringLiteral("25"));
             EXPECT_EQ(w.options.GetStringValue(QStringLiteral("DragDelay")), QStringLiteral("100"));
             // An empty DEFAULT reads as false for a Boolean option.
             EXPECT_FALSE(w.options.GetBooleanValue(QStringLiteral("RememberMovieSpeed")));
             EXPECT_EQ(w.options.Changes().size(), 1u) << "only the user's own change is to be saved";
             // The stored Loop is False, Ravovu's default, not Plendo's True.
             EXPECT_EQ(w.settings.GetString(QStringLiteral("Loop")), QStringLiteral("False"));
             EXPECT_EQ(w.settings.GetString(QStringLiteral("FadeTime")), QStringLiteral("25"));
             EXPECT_EQ(w.settings.GetString(QStringLiteral("Presentation")), QStringLiteral("stored"));
         }},
        {"a later default of the same name wins, the feature sets' after the product's",
         "<DEFAULT Name=\"FullCircle\">12</DEFAULT><DEFAULT Name=\"FullCircle\">24</DEFAULT><DEFAULT Name=\"FadeTime\">25</DEFAULT>",
         "<FEATURES><FEATURE Name=\"Opening\"><DEFAULT Name=\"FadeTime\">50</DEFAULT></FEATURE></FEATURES>",
         {},
         [](World &w) {
             // FullCircle has two defaults, 12 then 24, and the later one stays. FadeTime's 25
             // from the product gives way to the 50 of the feature set Opening, both in the option
             // and in the store.
             EXPECT_EQ(w.options.GetStringValue(QStringLiteral("FullCircle")), QStringLiteral("24"));
             EXPECT_EQ(w.options.GetStringValue(QStringLiteral("FadeTime")), QStringLiteral("50"));
             EXPECT_EQ(w.settings.GetString(QStringLiteral("FadeTime")), QStringLiteral("50"));
         }},
        {"texts replace a hint, a caption and a pane title; unknown names are ignored",
         "<STRING LOCATION=\"bHelp.hint\">Press for help</STRING><STRING LOCATION=\"aHelp.caption\">Help me</STRING>"
         "<STRING LOCATION=\"bpiMovies\">Ravovu animations</STRING><STRING LOCATION=\"bpiFeatureSet\">Pick one</STRING>"
         "<STRING LOCATION=\"bNowhere.caption\">lost</STRING><STRING LOCATION=\"bpiNowhere\">lost</STRING>"
         "<STRING LOCATION=\"BPIMOVIES\">lost</STRING><STRING LOCATION=\"fPlendo.caption\">Ravovu</STRING>",
         "", {},
         [](World &w) {
             EXPECT_EQ(w.bHelp->toolTip(), QStringLiteral("Press for help (translated)"));
             // A hint changes only the tool tip, and the button's text stays its object name.
             EXPECT_EQ(w.bHelp->text(), QStringLiteral("bHelp"));
             EXPECT_EQ(w.aHelp->text(), QStringLiteral("Help me (translated)"));
             EXPECT_EQ(w.bLoop->text(), QStringLiteral("bLoop")) << "another product's text";
             EXPECT_EQ(w.form.windowTitle(), QStringLiteral("Ravovu (translated)"));
             // Only index 0 (bpiMovies) and index 7 (bpiFeatureSet) change, and every other index
             // keeps its built-in title. "BPIMOVIES" staying unused shows that pane names are
             // matched with case.
             for (int i = 0; i < TPaneTitles::Count; ++i) {
                 const QString expected = i == 0   ? QStringLiteral("Ravovu animations (translated)")
                                          : i == 7 ? QStringLiteral("Pick one (translated)")
                                                   : TPaneTitles::BuiltIn(i);
                 EXPECT_EQ(w.config.bpiTitles.Title(i), expected) << i;
             }
             // Each text starting with "lost" names a component that does not exist or is spelled
             // in another case, so no object's text may carry it.
             for (QObject *o : w.form.findChildren<QObject *>())
                 EXPECT_FALSE(o->property("text").toString().startsWith(QStringLiteral("lost"))) << o->objectName().toStdString();
         }},
        {"two configurations of one feature: the first in document order wins, whole",
         "<CONFIG FEATURE=\"bLoop\" DISABLED=\"False\"/><CONFIG FEATURE=\"bLoop\" DISABLED=\"True\"/>"
         "<CONFIG FEATURE=\"aLoop\" DISABLED=\"True\"/><CONFIG FEATURE=\"aLoop\" DISABLED=\"False\"/>",
         "", {},
         [](World &w) {
             // bLoop's first CONFIG says not disabled, and its later one is dropped whole, so the
             // button stays shown, enabled and in its layout. For aLoop the first entry disables
             // it.
             EXPECT_FALSE(w.bLoop->isHidden());
             EXPECT_TRUE(w.bLoop->isEnabled());
             EXPECT_GE(w.form.centralWidget()->layout()->indexOf(w.bLoop), 0);
             EXPECT_FALSE(w.aLoop->isVisible());
             EXPECT_FALSE(w.aLoop->isEnabled());
         }},
        {"a hidden control leaves its layout and is disabled; a hidden action is disabled; no such component: nothing",
         "<CONFIG FEATURE=\"bInner\" DISABLED=\"True\"/><CONFIG FEATURE=\"ahelp\" DISABLED=\"Y\"/>"
         "<CONFIG FEATURE=\"bNowhere\" DISABLED=\"True\"/><CONFIG FEATURE=\"fPlendo\" DISABLED=\"True\"/>",
         "", {},
         [](World &w) {
             // bInner lies in a nested layout: it is hidden, disabled and taken out of that
             // layout, so indexOf gives -1.
             EXPECT_TRUE(w.bInner->isHidden());
             EXPECT_FALSE(w.bInner->isEnabled());
             EXPECT_EQ(w.inner->indexOf(w.bInner), -1);
             // FEATURE="ahelp" reaches aHelp regardless of case, and the value "Y" counts as
             // disabled just as "True" does.
             EXPECT_FALSE(w.aHelp->isVisible());
             EXPECT_FALSE(w.aHelp->isEnabled());
             EXPECT_FALSE(w.bHelp->isHidden()) << "another product's configuration";
             EXPECT_TRUE(w.bHelp->isEnabled());
             EXPECT_TRUE(w.form.isEnabled()) << "the form itself is no feature";
         }},
        {"\"Search\" in any case switches the search off without looking for a component",
         "<CONFIG FEATURE=\"sEARCH\" DISABLED=\"True\"/>",
         "", {},
         [](World &w) {
             // The callback received false, while the button named Search was neither hidden nor
             // disabled.
             EXPECT_FALSE(w.searchAllowed);
             EXPECT_FALSE(w.search->isHidden());
             EXPECT_TRUE(w.search->isEnabled());
         }},
        {"\"SEARCH\" not disabled switches the search on", "<CONFIG FEATURE=\"SEARCH\" DISABLED=\"False\"/>", "",
         [](World &w) { w.searchAllowed = false; }, [](World &w) { EXPECT_TRUE(w.searchAllowed); }},
        {"option pages, headings, options with their radio buttons and panels are disabled",
         "<CONFIG OPTIONPAGE=\"Updates\" DISABLED=\"True\"/><CONFIG OPTIONPAGE=\"Warnings\" DISABLED=\"False\"/>"
         "<CONFIG OPTIONHEADING=\"hfadetime\" DISABLED=\"True\"/>"
         "<CONFIG Option=\"InstallUpdates\" Value=\"Ask\"/><CONFIG Option=\"InfoLocation\" Value=\"Top\"/>"
         "<CONFIG Option=\"FadeTime\" Value=\"0\"/>",
         "",
         [](World &w) {
             // Warnings starts hidden, and InstallUpdates starts at a stored Close marked
             // unchanged. The checks can then show the configuration clearing a hidden page and
             // replacing a stored value.
             w.options.HidePage(QStringLiteral("Warnings"), true);
             w.options.SetStringValue(QStringLiteral("InstallUpdates"), QStringLiteral("Close"));
             w.options.SetValueChanged(QStringLiteral("InstallUpdates"), false); // as stored
         },
         [](World &w) {
             const auto page = [&](const char *name) {
                 return TQuilOptionsDlg::PageFromXML(w.options.xmlDefinition(), QString::fromLatin1(name))->GetAttribute(QStringLiteral("Hidden"));
             };
             // A disabled page gets Hidden="True", and DISABLED="False" clears the Hidden that the
             // before step set.
             EXPECT_EQ(page("Updates"), QStringLiteral("True"));
             EXPECT_EQ(page("Warnings"), QString());
             // "hfadetime" finds hFadeTime regardless of case, and hDragging, which is not named,
             // stays without DISABLED.
             EXPECT_EQ(w.Definition("Heading", "hFadeTime")->GetAttribute(QStringLiteral("DISABLED")), QStringLiteral("True"));
             EXPECT_EQ(w.Definition("Heading", "hDragging")->GetAttribute(QStringLiteral("DISABLED")), QString());
             // For an option with radio buttons, the option and each of its _Ask and _Close
             // children are disabled and take the value Ask.
             for (const char *radio : {"InstallUpdates", "InstallUpdates_Ask", "InstallUpdates_Close"}) {
                 TXMLElement *d = w.Definition("Option", QString::fromLatin1(radio));
                 EXPECT_EQ(d->GetAttribute(QStringLiteral("DISABLED")), QStringLiteral("True")) << radio;
                 EXPECT_EQ(d->Value(), QStringLiteral("Ask")) << radio;
             }
             EXPECT_EQ(w.options.GetStringValue(QStringLiteral("InstallUpdates")), QStringLiteral("Ask"));
             // InfoLocation names a Panel: the panel is disabled while the Option of the same name
             // inside it is not, and the value Top still reaches the option.
             EXPECT_EQ(w.Definition("Panel", "InfoLocation")->GetAttribute(QStringLiteral("DISABLED")), QStringLiteral("True"));
             EXPECT_EQ(w.Definition("Option", "InfoLocation")->GetAttribute(QStringLiteral("DISABLED")), QString())
                 << "a disabled panel is not entered";
             EXPECT_EQ(w.options.GetStringValue(QStringLiteral("InfoLocation")), QStringLiteral("Top"));
             EXPECT_EQ(w.Definition("Option", "FadeTime")->GetAttribute(QStringLiteral("Value")), QStringLiteral("0"))
                 << "a default held in the Value attribute";
             // Nothing the configuration set counts as a user change, even though InstallUpdates
             // went from Close to Ask.
             EXPECT_TRUE(w.options.Changes().empty()) << "the product's values are not stored";
         }},
        {"an adjustment copies its attributes onto the first element of that tag; the first in document order wins",
         "<CONFIG ADJUST=\"movies\" CONTENT-LEVEL=\"7\" NEW=\"n\"/><CONFIG ADJUST=\"MOVIES\" CONTENT-LEVEL=\"9\"/>",
         "<MOVIES CONTENT-LEVEL=\"1\" Other=\"x\"><MOVIE Name=\"A\"/></MOVIES><MOVIES CONTENT-LEVEL=\"0\"/>",
         {},
         [](World &w) {
             // ADJUST matches the tag regardless of case, and only the first ADJUST for it is
             // applied. CONTENT-LEVEL 7 replaces 1 where it stood, Other is kept and NEW is
             // appended, while the second MOVIES keeps its 0.
             TXMLElement *plendo = w.catalogue.GetFirstElementByName(QStringLiteral("PLENDO"));
             TXMLElement *first = plendo->GetFirstElementByName(QStringLiteral("MOVIES"));
             EXPECT_EQ(first->Attributes(), (QStringList{"CONTENT-LEVEL=7", "Other=x", "NEW=n"}));
             EXPECT_EQ(plendo->GetLastElementByName(QStringLiteral("MOVIES"))->Attributes(), QStringList{"CONTENT-LEVEL=0"});
         }},
    };
    // Each case builds a fresh World, so no form, options or settings carry over. The before step
    // runs after the catalogue is loaded and before Apply.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.catalogue.XMLFromString(Catalogue(c.catalogue, c.rest));
        if (c.before)
            c.before(w);
        w.Apply(QStringLiteral("Ravovu"));
        c.check(w);
    }
}

} // namespace
