/*
 * Turns the program's command line into TCommandLine fields and settings of the TDataFolders it is
 * given, and builds the usage text. ProcessCommandLine first resets the fields and the folder
 * choices, then reads each parameter starting with "-" or "/" as a switch named by its first
 * character after that sign, with a value either after "=" or in the next parameter. Switches
 * starting "--" are long names, upper-cased, that an optional "NO" prefix negates. Item selections
 * go out through SetRegistryDefault when it is set; help goes through ShowUsage or DialogMessage
 * and sets EarlyTermination. After the loop the folders get the debug level and CheckFilenames
 * runs.
 */
#include "CommandLine.h"

#include "AboutBox.h"
#include "CommonStrings.h"
#include "DataFolders.h"
#include "DialogMessage.h"

namespace {

bool IsQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// A value between quotes (double or single, either end) loses them.
QString Unquote(const QString &value)
{
    // Either quote sign counts at either end, so the two ends need not match.
    if (!value.isEmpty() && IsQuote(value.front()) && IsQuote(value.back()))
        return value.mid(1, value.size() - 2);
    return value;
}

// A flag is on alone or followed by "+", "Y" or "y"; any other second character turns it off.
bool FlagValue(const QString &s)
{
    // Examples: "E" or "E+" or "Ey" turn the flag on; "E-" or "En" turn it off.
    if (s.size() < 2)
        return true;
    const QChar c = s.at(1);
    return c == u'+' || c == u'Y' || c == u'y';
}

// A name with "\" is a full registry path; otherwise it gets the element tag in front.
QString TaggedName(const QString &name, const QString &tag)
{
    // Example: "Demo" with tag "MOVIE" becomes "MOVIE\Demo"; "GROUP\Demo" stays as it is.
    return name.contains(u'\\') ? name : tag + u'\\' + name;
}

} // namespace

void TCommandLine::ResetFields()
{
    useTheme = false;
    OverrideUpdate = OUNull;
    OverrideSessionRecord = false;
    OverrideSessionRecordOn = false;
    OverrideSessionName.clear();
    OverrideSessionReportFolder.clear();
    OverrideCurrentPage = -1;
    OverrideSequence = false;
    StartAutoPlay = false;
    AdditionalOptions.clear();
    debugMode = 0;
    editDefaultPresentations = false;
    logMVIonRead = false;
    specialOptions = false;
    allowRestart = false;
    runWithoutFFMpeg = false;
}

void TCommandLine::ProcessCommandLine(TDataFolders &folders, const QStringList &params, const QString &programName)
{
    ResetFields();
    folders.baseXMLOnly = false;
    folders.userFileChoice.clear();
    const auto setDefault = [this](const QString &name, const QString &value) {
        if (SetRegistryDefault)
            SetRegistryDefault(name, value);
    };

    for (int i = 0; i < params.size(); ++i) {
        const QString &param = params.at(i);
        if (param.isEmpty() || (param.front() != u'-' && param.front() != u'/'))
            continue;
        QString s = param.mid(1);
        QString value;
        bool nextIsValue = false;
        // An "=" value needs at least two characters after it: "U=ab" gives "ab", while "U=a"
        // falls through to the next parameter. A following parameter counts as a value only when
        // it does not start with "-".
        if (s.size() > 3 && s.at(1) == u'=') {
            value = s.mid(2);
        } else if (i + 1 < params.size() && !params.at(i + 1).startsWith(u'-')) {
            value = params.at(i + 1);
            nextIsValue = true;
        }
        value = Unquote(value);
        if (s.isEmpty())
            continue;

        // P and U step past a value taken from the next parameter; the other switches leave it to
        // the loop, which passes over a parameter that does not start with "-" or "/".
        switch (s.front().toUpper().unicode()) {
        case 'A':
            setDefault(QStringLiteral("Movie"), TaggedName(value, QStringLiteral("MOVIE")));
            // The page is set even when SetRegistryDefault is empty and the default is not stored.
            OverrideCurrentPage = 0;
            break;
        case 'D':
            // Each letter adds one: "-DDD" adds 3, and repeated switches add up.
            debugMode += int(s.size());
            break;
        case 'E':
            editDefaultPresentations = FlagValue(s);
            break;
        case 'F':
            setDefault(QStringLiteral("FeatureSet"), value);
            OverrideCurrentPage = 7;
            break;
        case 'H':
        case '?':
            // Help is shown while the loop goes on; the remaining switches are still read.
            ShowHelp(folders, programName);
            break;
        case 'I':
            folders.baseXMLOnly = FlagValue(s);
            break;
        case 'M':
            logMVIonRead = FlagValue(s);
            break;
        case 'O':
            specialOptions = FlagValue(s);
            break;
        case 'P':
            folders.basePath = value;
            if (nextIsValue)
                ++i;
            break;
        case 'R':
        case 'S':
            setDefault(QStringLiteral("Presentation"), TaggedName(value, QStringLiteral("MOVIEGROUP")));
            OverrideSequence = true;
            if (s.front().toUpper() == u'R')
                StartAutoPlay = true;
            break;
        case 'U':
            folders.userFileChoice = value;
            if (nextIsValue)
                ++i;
            break;
        case 'W':
            // Case decides: "-W" turns the theme on, "-w" turns it off.
            useTheme = s.front() == u'W';
            break;
        case '-': {
            // A "--" switch takes its value after "="; without one it keeps the value taken from
            // the next parameter.
            const int eq = s.indexOf(u'=');
            if (eq >= 0) {
                value = s.mid(eq + 1);
                s.truncate(eq);
            }
            s = s.toUpper();
            value = Unquote(value);
            // Example: "-NOFFMPEG" gives "NO" at positions 1 and 2, so negated is true and the
            // name is "FFMPEG".
            const bool negated = s.mid(1, 2) == QStringLiteral("NO");
            const QString name = negated ? s.mid(3) : s.mid(1);
            if (name == QStringLiteral("FFMPEG")) {
                runWithoutFFMpeg = negated;
            } else if (name == QStringLiteral("ALLOWRESTART")) {
                allowRestart = !negated;
            } else if (name == QStringLiteral("RECORD")) {
                OverrideSessionRecord = true;
                OverrideSessionRecordOn = !negated;
                OverrideSessionName = value;
            } else if (name == QStringLiteral("REPORTFOLDER")) {
                OverrideSessionReportFolder = value;
            } else if (name == QStringLiteral("RESETUPDATE")) {
                folders.resetUpdated = true;
            } else if (name == QStringLiteral("PRODUCT")) {
                folders.CurrentProduct = value;
                folders.CurrentProductSource = psCmdline;
            } else if (name == QStringLiteral("PREFLIGHT")) {
                preflightStatus = negated ? pfsOK : pfsAlwaysRun;
            } else if (name == QStringLiteral("UPDATE")) {
                // A mode not among the four leaves OverrideUpdate as it was.
                const QString mode = value.toUpper();
                if (mode == QStringLiteral("NONE"))
                    OverrideUpdate = OUNone;
                else if (mode == QStringLiteral("CHECK"))
                    OverrideUpdate = OUCheck;
                else if (mode == QStringLiteral("DOWNLOAD"))
                    OverrideUpdate = OUDownload;
                else if (mode == QStringLiteral("INSTALL"))
                    OverrideUpdate = OUInstall;
            } else if (name == QStringLiteral("OPTION")) {
                // Each option is put after a line break, so the text starts with one; OptionLines
                // drops the empty pieces.
                AdditionalOptions += kCRLF + value;
            }
            break;
        }
        default:
            break;
        }
    }
    folders.debugMode = debugMode;
    folders.CheckFilenames(true);
    if (debugMode > 0 && Debug)
        Debug(QStringLiteral("Parameters processed"));
}

void TCommandLine::ShowHelp(TDataFolders &folders, const QString &programName)
{
    // CheckFilenames runs before UsageArgs reads basePath and userFilename for the text.
    folders.CheckFilenames(true);
    const QStringList args = UsageArgs(folders, programName);
    if (ShowUsage)
        ShowUsage(UsageTemplate(), args);
    else
        DialogMessage(UsageTemplate(), QStringLiteral("Usage"), dmOK, args);
    EarlyTermination = true;
}

QString TCommandLine::UsageTemplate()
{
    // The texts refer to %1 (program name), %2 (base path) and %3 (user file), in the order
    // UsageArgs returns them.
    static const char *const entries[][2] = {
        {"-H", "show help"},
        {"-P path", "set data root path (default: %2)"},
        {"-I", "Load main .zav file only"},
        {"-U file", "File for user Presentations/Images (default: %3)"},
        {"-S name", "Select this Presentation (default: last used Presentation)"},
        {"-R name", "Auroplay (run) this Presentation (default: last used Presentation)"},
        {"-A name", "Select this animation (default: last used animation)"},
        {"-F name", "Select this feature set (default: last used feature set)"},
        {"--PRODUCT=name", "Include Featuresets tagged with name (default Plendo)"},
        {"-W", "Use/don't use Theme visual style (-W = use it; -w = don't)"},
        {"-O", "Make special options available"},
        {"-E", "Allow editing of Presentations"},
        {"-M", "Log ZAV files before loading"},
        {"--RECORD=title", "Turn on recording with title as the session name"},
        {"--REPORTFOLDER=folder", "Set default location for saving session reports"},
        {"--UPDATE=mode", "Update mode: none, check, download, install"},
        {"--RESETUPDATE", "Reset the isUpdate attribute in UserXML"},
        {"--PREFLIGHT", "Do preflight check"},
        {"--OPTION=option", "Override an option"},
        {"--Allow2", "Allow another Plendo to run alongside one already running"},
    };
    QString text = QStringLiteral("Usage: %1 <options>");
    for (const auto &entry : entries)
        text += kCRLF + u'\t' + QLatin1String(entry[0]) + u'\t' + QLatin1String(entry[1]);
    text += kCRLF + kCRLF + QStringLiteral("\t\tflag options may have +/- suffix to control 'on'/'off' status");
    return text;
}

QStringList TCommandLine::UsageArgs(const TDataFolders &folders, const QString &programName)
{
    // The place-holders take these three values by position, so the order here has to match %1, %2
    // and %3.
    return {programName, folders.ExpandPath(folders.basePath), folders.ExpandPath(folders.userFilename)};
}

QString TCommandLine::UsageText(const TDataFolders &folders, const QString &programName)
{
    const QStringList args = UsageArgs(folders, programName);
    // One pass, so that a "%" inside a value is never read as a place-holder.
    const QString t = UsageTemplate();
    QString out;
    for (int i = 0; i < t.size(); ++i) {
        // Only %1 to %3 are replaced, matching the three arguments; any other "%" is copied as it
        // stands. Example: a base path containing "%2" comes out unchanged because the inserted
        // text is never read again.
        if (t.at(i) == u'%' && i + 1 < t.size() && t.at(i + 1) >= u'1' && t.at(i + 1) <= u'3') {
            out += args.at(t.at(i + 1).unicode() - '1');
            ++i;
        } else {
            out += t.at(i);
        }
    }
    return out;
}

QStringList TCommandLine::OptionLines() const
{
    QStringList lines;
    // Empty pieces come from the leading break and from an "--OPTION=" given with no value.
    for (const QString &line : AdditionalOptions.split(kCRLF))
        if (!line.isEmpty())
            lines << line;
    return lines;
}
