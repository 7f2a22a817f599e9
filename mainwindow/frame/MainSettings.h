#pragma once
// The main form's window and view state in the settings (rcMain): the defaults, the two phases of
// reading them (phase 1 while the form is created, phase 2 when it is shown), writing them when it
// closes, the window's place, and the statistics file.
//
// Owner: the main form. GUI thread. Actions come from the form's action list; steps that belong to
// areas not built yet (selection, information panes, thumbnail sizes, page layout, speed slider)
// go through the form's seams with the values read here.
#include <QString>
#include <QStringList>

class QAction;
class TfPlendo;

// How the library shows presentations.
enum TPresentationMode { pmPresentations = 0, pmFeatureSet = 1 };

class TMainSettings {
public:
    explicit TMainSettings(TfPlendo &form);

    // ---- Values read from the settings ----
    QString currentSequenceName;
    QString currentMovieName;
    QString currentFeatureSet;
    TPresentationMode presentationMode = pmFeatureSet;
    bool requestedPresInfo = false;
    QString sessionFilename;
    QString lastSessionFolder;
    // The page shown first (0 to 8); the page layout keeps it up to date; -1 when none.
    int currentPage = -1;

    // Sets the defaults of every value (the command line's "Presentation", "Movie" and
    // "FeatureSet" stay when it gave them).
    void DefaultRegistry();
    // Phase 1 (atCreate) or phase 2 (from FormShow).
    void ReadRegistry(bool atCreate);
    void WriteRegistry();
    // Gives the form its stored place (maximized unless stored otherwise).
    void RestoreLocation();

    // The statistics file (the form's statsFilename) into and out of the usage counter. A file that
    // cannot be read is kept as "*.bad", the user is told once and the counts start empty; a file
    // that could be neither read nor moved aside is never written over. What an earlier close set
    // aside (UsageStats.h) is taken in and deleted once the file has been written; a close that
    // cannot write the file (setAside) sets its counts aside the same way.
    void ReloadStats();
    bool SaveStats(bool setAside = false);

    // The action of that name in the form's action list (null when there is none).
    QAction *Action(const QString &name) const;

private:
    // Runs the action's handler only (no counting, no mark changed).
    void Run(QAction *action) const;
    void ReadPhase1();
    void ReadPhase2();
    void ForceUpdateMode();
    void ReadCustomColors();
    QString CustomColorsText() const;

    TfPlendo &fForm;
    // The statistics file could not be read nor kept aside: saving would lose it.
    bool fStatsProtected = false;
    // Set-aside statistics taken in, to go once the file is written.
    QStringList fStatsTakenIn;
};
