#pragma once
// The program's switches: read from the parameter list into the fields the main form works with,
// the folders' fields (data root, user file, product, load flags) and the settings defaults; and
// the help text.
//
// Owner: the main form (TfPlendo), which runs ProcessCommandLine from its preflight check. GUI
// thread. No widgets: the help box and the settings defaults go through the hooks below.
#include <functional>

#include <QString>
#include <QStringList>

class TDataFolders;

// Update mode forced by "--UPDATE=".
enum TOverrideUpdate { OUNull, OUNone, OUCheck, OUDownload, OUInstall, OUSpecial };
// The verdict of the initial-content check.
enum TPreflightStatus { pfsUnset, pfsFailed, pfsOK, pfsAlwaysRun };

class TCommandLine {
public:
    bool useTheme = false;
    TOverrideUpdate OverrideUpdate = OUNull;
    bool OverrideSessionRecord = false;
    bool OverrideSessionRecordOn = false;
    QString OverrideSessionName;
    QString OverrideSessionReportFolder;
    int OverrideCurrentPage = -1;
    bool OverrideSequence = false;
    bool StartAutoPlay = false;
    QString AdditionalOptions;
    int debugMode = 0;
    bool editDefaultPresentations = false;
    bool logMVIonRead = false;
    bool specialOptions = false;
    bool allowRestart = false;
    bool runWithoutFFMpeg = false;
    TPreflightStatus preflightStatus = pfsUnset;

    // A settings default ("Movie", "Presentation", "FeatureSet") and its value.
    std::function<void(const QString &name, const QString &value)> SetRegistryDefault;
    // The form's debug line (written only when debugMode > 0).
    std::function<void(const QString &line)> Debug;
    // Shows the help text (its caption is "Usage"); args fill %1.. of the text. Unset: the
    // program's message box.
    std::function<void(const QString &text, const QStringList &args)> ShowUsage;

    // Reads params (the parameter list without entry 0) into these fields and into folders (data
    // root, user file, product, baseXMLOnly, resetUpdated, debugMode), then runs the folders'
    // CheckFilenames silently. programName is the program file's name shown by the help text.
    // "-H" and "-?" show the help and set EarlyTermination.
    void ProcessCommandLine(TDataFolders &folders, const QStringList &params, const QString &programName);

    // The help text with %1 (program name), %2 (data root) and %3 (user file) left open, and the
    // values for them.
    static QString UsageTemplate();
    static QStringList UsageArgs(const TDataFolders &folders, const QString &programName);
    // The template with the values filled in, as the box shows it.
    static QString UsageText(const TDataFolders &folders, const QString &programName);
    // The option lines of AdditionalOptions ("name=value"), empty lines dropped.
    QStringList OptionLines() const;

private:
    void ResetFields();
    void ShowHelp(TDataFolders &folders, const QString &programName);
};
