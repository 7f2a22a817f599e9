// The program's switches read into the form's fields, the folders and the settings defaults; the
// help text.
#include <map>

#include <gtest/gtest.h>

#include "AboutBox.h"
#include "CommandLine.h"
#include "DataFolders.h"
#include "DataTestSupport.h"
#include "TestSupport.h"

namespace {

// Builds on a temporary home whose root gives the -U paths in
// UserFileChoiceSurvivesCheckFilenames.
class CommandLineTest : public datatest::TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        defaults.clear();
        usageShown.clear();
        usageArgs.clear();
        debugLines.clear();
        // A fresh TCommandLine, so fields from an earlier case do not leak; the hooks are then set
        // again, each writing into a member the tests read.
        cl = TCommandLine();
        // Folder defaults are reset as well, since -P, -U and -I change folders.
        folders.SetDefaults();
        cl.SetRegistryDefault = [this](const QString &name, const QString &value) { defaults[name] = value; };
        cl.ShowUsage = [this](const QString &text, const QStringList &args) {
            usageShown = text;
            usageArgs = args;
        };
        cl.Debug = [this](const QString &line) { debugLines << line; };
    }
    void TearDown() override
    {
        // EarlyTermination is global and set by the help switches, so it is cleared to keep it
        // from reaching later tests.
        EarlyTermination = false;
        TempHome::TearDown();
    }
    // The program name passed here reaches ShowUsage as its first argument, as
    // HelpShowsUsageAndEndsStartUp checks.
    void Run(const QStringList &params) { cl.ProcessCommandLine(folders, params, QStringLiteral("Plendo")); }

    // A field by name, as text, so that one table covers them all.
    QString Field(const QString &name)
    {
        // Built once and shared: each lambda takes the fixture it is called with. Unset registry
        // defaults read "<unset>", so a missing value differs from an empty one; numbers are shown
        // in decimal, and CurrentProduct as "name/source".
        static const std::map<QString, std::function<QString(CommandLineTest &)>> fields = {
            {"Movie", [](CommandLineTest &t) { return t.defaults.value("Movie", "<unset>"); }},
            {"Presentation", [](CommandLineTest &t) { return t.defaults.value("Presentation", "<unset>"); }},
            {"FeatureSet", [](CommandLineTest &t) { return t.defaults.value("FeatureSet", "<unset>"); }},
            {"useTheme", [](CommandLineTest &t) { return QString::number(t.cl.useTheme); }},
            {"OverrideUpdate", [](CommandLineTest &t) { return QString::number(t.cl.OverrideUpdate); }},
            {"OverrideSessionRecord", [](CommandLineTest &t) { return QString::number(t.cl.OverrideSessionRecord); }},
            {"OverrideSessionRecordOn", [](CommandLineTest &t) { return QString::number(t.cl.OverrideSessionRecordOn); }},
            {"OverrideSessionName", [](CommandLineTest &t) { return t.cl.OverrideSessionName; }},
            {"OverrideSessionReportFolder", [](CommandLineTest &t) { return t.cl.OverrideSessionReportFolder; }},
            {"OverrideCurrentPage", [](CommandLineTest &t) { return QString::number(t.cl.OverrideCurrentPage); }},
            {"OverrideSequence", [](CommandLineTest &t) { return QString::number(t.cl.OverrideSequence); }},
            {"StartAutoPlay", [](CommandLineTest &t) { return QString::number(t.cl.StartAutoPlay); }},
            {"AdditionalOptions", [](CommandLineTest &t) { return t.cl.AdditionalOptions; }},
            {"debugMode", [](CommandLineTest &t) { return QString::number(t.cl.debugMode); }},
            {"editDefaultPresentations", [](CommandLineTest &t) { return QString::number(t.cl.editDefaultPresentations); }},
            {"baseXMLOnly", [](CommandLineTest &t) { return QString::number(t.folders.baseXMLOnly); }},
            {"logMVIonRead", [](CommandLineTest &t) { return QString::number(t.cl.logMVIonRead); }},
            {"specialOptions", [](CommandLineTest &t) { return QString::number(t.cl.specialOptions); }},
            {"basePath", [](CommandLineTest &t) { return t.folders.basePath; }},
            {"allowRestart", [](CommandLineTest &t) { return QString::number(t.cl.allowRestart); }},
            {"runWithoutFFMpeg", [](CommandLineTest &t) { return QString::number(t.cl.runWithoutFFMpeg); }},
            {"resetUpdated", [](CommandLineTest &t) { return QString::number(t.folders.resetUpdated); }},
            {"CurrentProduct", [](CommandLineTest &t) { return t.folders.CurrentProduct + "/" + QString::number(t.folders.CurrentProductSource); }},
            {"preflightStatus", [](CommandLineTest &t) { return QString::number(t.cl.preflightStatus); }},
            {"EarlyTermination", [](CommandLineTest &) { return QString::number(EarlyTermination); }},
        };
        const auto it = fields.find(name);
        // An unknown name gives "<no such field>", so a misspelt field in the table fails instead
        // of matching an empty value.
        return it == fields.end() ? QStringLiteral("<no such field>") : it->second(*this);
    }

    TDataFolders folders;
    TCommandLine cl;
    QMap<QString, QString> defaults;
    QString usageShown;
    QStringList usageArgs;
    QStringList debugLines;
};

struct Case {
    QStringList params;
    QList<QPair<QString, QString>> expected; // field, value as text
};

TEST_F(CommandLineTest, SwitchTable)
{
    // Example: {"-S", "-D"}: "-D" starts with "-", so -S takes an empty value, giving
    // "MOVIEGROUP\", and -D is still read as a switch of its own. Debug levels add up across
    // switches: "-D" plus "-DD" gives 3, as "-DDD" does.
    const QList<Case> cases = {
        // "/" works like "-"; the value of a switch may be the next parameter.
        {{"/S", "x"}, {{"Presentation", "MOVIEGROUP\\x"}, {"OverrideSequence", "1"}, {"StartAutoPlay", "0"}}},
        // A next parameter beginning with "-" is no value: the switch gets an empty one.
        {{"-S", "-D"}, {{"Presentation", "MOVIEGROUP\\"}, {"debugMode", "1"}}},
        {{"-R", "GROUP\\Run"}, {{"Presentation", "GROUP\\Run"}, {"StartAutoPlay", "1"}, {"OverrideSequence", "1"}}},
        {{"-S", "\"My show\""}, {{"Presentation", "MOVIEGROUP\\My show"}}},
        {{"-A='Walk'"}, {{"Movie", "MOVIE\\Walk"}, {"OverrideCurrentPage", "0"}}},
        {{"-a", "MOVIE2\\Run"}, {{"Movie", "MOVIE2\\Run"}}},
        {{"-F", "Knee"}, {{"FeatureSet", "Knee"}, {"OverrideCurrentPage", "7"}}},
        // A one-letter switch with "=" needs a value of two characters or more.
        {{"-F=K"}, {{"FeatureSet", ""}}},
        {{"-DDD"}, {{"debugMode", "3"}}},
        {{"-D", "-DD"}, {{"debugMode", "3"}}},
        {{"-O"}, {{"specialOptions", "1"}}},
        {{"-OY"}, {{"specialOptions", "1"}}},
        {{"-O+"}, {{"specialOptions", "1"}}},
        {{"-O-"}, {{"specialOptions", "0"}}},
        {{"-On"}, {{"specialOptions", "0"}}},
        {{"-E", "-M", "-I"}, {{"editDefaultPresentations", "1"}, {"logMVIonRead", "1"}, {"baseXMLOnly", "1"}}},
        {{"-W"}, {{"useTheme", "1"}}},
        {{"-w"}, {{"useTheme", "0"}}},
        {{"-W=no"}, {{"useTheme", "1"}}},
        {{"-w=yes"}, {{"useTheme", "0"}}},
        // Only -P and -U take their next parameter away; after -E "/Sx" is a switch of its own.
        {{"-P", "/Srv/base"}, {{"basePath", "/Srv/base"}, {"Presentation", "<unset>"}}},
        {{"-U", "/Sx.dad"}, {{"Presentation", "<unset>"}}},
        {{"-E", "/Sx"}, {{"editDefaultPresentations", "1"}, {"Presentation", "MOVIEGROUP\\"}}},
        {{"-Q", "-Z"}, {{"debugMode", "0"}, {"EarlyTermination", "0"}}},
        {{"plain", "words"}, {{"debugMode", "0"}}},
        {{"--OPTION=Loop=True", "--OPTION=\"Speed=3\""}, {{"AdditionalOptions", "\r\nLoop=True\r\nSpeed=3"}}},
        {{"--update=check"}, {{"OverrideUpdate", QString::number(OUCheck)}}},
        {{"--UPDATE=CHECK"}, {{"OverrideUpdate", QString::number(OUCheck)}}},
        {{"--Update=none"}, {{"OverrideUpdate", QString::number(OUNone)}}},
        {{"--UPDATE=Download"}, {{"OverrideUpdate", QString::number(OUDownload)}}},
        {{"--UPDATE=install"}, {{"OverrideUpdate", QString::number(OUInstall)}}},
        {{"--UPDATE=later"}, {{"OverrideUpdate", QString::number(OUNull)}}},
        {{"--NORESETUPDATE"}, {{"resetUpdated", "1"}}},
        {{"--NOFFMPEG"}, {{"runWithoutFFMpeg", "1"}}},
        {{"--ffmpeg"}, {{"runWithoutFFMpeg", "0"}}},
        {{"--ALLOWRESTART"}, {{"allowRestart", "1"}}},
        {{"--NOALLOWRESTART"}, {{"allowRestart", "0"}}},
        {{"--RECORD='Monday clinic'"},
         {{"OverrideSessionRecord", "1"}, {"OverrideSessionRecordOn", "1"}, {"OverrideSessionName", "Monday clinic"}}},
        {{"--NORECORD"}, {{"OverrideSessionRecord", "1"}, {"OverrideSessionRecordOn", "0"}}},
        {{"--reportfolder=/r/s"}, {{"OverrideSessionReportFolder", "/r/s"}}},
        {{"--PRODUCT=Ravovu"}, {{"CurrentProduct", QString("Ravovu/%1").arg(psCmdline)}}},
        {{"--NOPREFLIGHT"}, {{"preflightStatus", QString::number(pfsOK)}}},
        {{"--PREFLIGHT"}, {{"preflightStatus", QString::number(pfsAlwaysRun)}}},
        {{"--SOMETHING=1", "--NO"}, {{"AdditionalOptions", ""}, {"preflightStatus", QString::number(pfsUnset)}}},
    };
    for (const Case &c : cases) {
        // TearDown then SetUp gives each case a fresh fixture inside one test; gtest's own SetUp
        // and TearDown around the test keep the calls paired.
        CommandLineTest::TearDown();
        CommandLineTest::SetUp();
        Run(c.params);
        for (const auto &[field, value] : c.expected)
            EXPECT_EQ(Field(field).toStdString(), value.toStdString())
                << "params: " << c.params.join(u' ').toStdString() << " field: " << field.toStdString();
    }
}

TEST_F(CommandLineTest, FieldsAreResetAtEachRun)
{
    // The first run sets debug mode, an option, -O and -R, and emits a single debug line.
    Run({"-D", "--OPTION=a=1", "-O", "-R", "x"});
    EXPECT_EQ(cl.debugMode, 1);
    EXPECT_EQ(debugLines, QStringList{"Parameters processed"});
    // Without -O and -R this time, specialOptions and StartAutoPlay fall back to false, and
    // debugMode stays 1 rather than adding to the last run's value.
    Run({"-D", "--OPTION=a=1"});
    EXPECT_EQ(cl.debugMode, 1);
    EXPECT_EQ(cl.AdditionalOptions, QStringLiteral("\r\na=1"));
    // Each option is stored after a CRLF, so AdditionalOptions starts with one, and OptionLines
    // drops the empty first piece.
    EXPECT_EQ(cl.OptionLines(), QStringList{"a=1"});
    EXPECT_FALSE(cl.specialOptions);
    EXPECT_FALSE(cl.StartAutoPlay);
    debugLines.clear();
    Run({});
    EXPECT_TRUE(debugLines.isEmpty()) << "no debug line without a debug level";
}

TEST_F(CommandLineTest, UserFileChoiceSurvivesCheckFilenames)
{
    const QString mine = root + QStringLiteral("/mine/clinic.dad");
    Run({"-U", mine});
    EXPECT_EQ(folders.userFilename, mine);
    // The stats file takes the user file's stem with ".stats", and the missing folder is created.
    EXPECT_EQ(folders.statsFilename, root + QStringLiteral("/mine/clinic.stats"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/mine")).isDir());
    // A later CheckFilenames(true) must not replace the file chosen by -U.
    folders.CheckFilenames(true);
    EXPECT_EQ(folders.userFilename, mine) << "the creation handler's own CheckFilenames keeps it";

    // A bare name lies in the user's data folder; without -U the derived name comes back.
    Run({"-U", "other.dad"});
    // A bare name is joined to appDataPath with a backslash and then expanded.
    EXPECT_EQ(folders.userFilename, folders.ExpandPath(folders.appDataPath + QStringLiteral("\\other.dad")));
    EXPECT_EQ(folders.statsFilename, folders.ExpandPath(folders.appDataPath + QStringLiteral("\\other.stats")));
    Run({});
    // A run without -U brings back the file name derived from the program name.
    EXPECT_EQ(folders.userFilename, folders.ExpandPath(folders.appDataPath + QStringLiteral("\\Plendo.dad")));
}

TEST_F(CommandLineTest, HelpShowsUsageAndEndsStartUp)
{
    for (const QString &sw : {QStringLiteral("-H"), QStringLiteral("/h"), QStringLiteral("-?")}) {
        // Both captured values are cleared first, so each spelling must set them anew.
        EarlyTermination = false;
        usageShown.clear();
        Run({sw});
        EXPECT_TRUE(EarlyTermination) << sw.toStdString();
        EXPECT_EQ(usageShown, TCommandLine::UsageTemplate()) << sw.toStdString();
        // The usage text receives three values: the program name, the expanded base path and the
        // user file.
        ASSERT_EQ(usageArgs.size(), 3);
        EXPECT_EQ(usageArgs.at(0), QStringLiteral("Plendo"));
        EXPECT_EQ(usageArgs.at(1), folders.ExpandPath(folders.basePath));
        EXPECT_EQ(usageArgs.at(2), folders.userFilename);
    }
}

TEST_F(CommandLineTest, UsageTextMatchesGoldenFile)
{
    TDataFolders f;
    f.basePath = QStringLiteral("/srv/plendo/Run");
    f.userFilename = QStringLiteral("/home/u/PlendoV5/Plendo.dad");
    const QByteArray golden = testsupport::readFile(testsupport::sourceDir() + QStringLiteral("/tests/mainwindow/frame/usage.golden"));
    ASSERT_FALSE(golden.isEmpty());
    // Compared as UTF-8 bytes, so any change to the usage text needs the golden file changed to
    // match.
    EXPECT_EQ(TCommandLine::UsageText(f, QStringLiteral("Plendo-Ravovu")).toUtf8().toStdString(), golden.toStdString());

    // A "%" inside a path is shown as it stands.
    f.basePath = QStringLiteral("/srv/100%3/Run");
    // "%3" in the path must come out unchanged rather than be taken as a placeholder.
    EXPECT_TRUE(TCommandLine::UsageText(f, QStringLiteral("P")).contains(QStringLiteral("(default: /srv/100%3/Run)")));
}

} // namespace
