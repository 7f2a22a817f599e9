#pragma once
// What the main form does with its options: the option model's command handler (odMainCallBack),
// the options command and its reactions to changed options, the usage question, counting option
// changes, the warning box that can be hidden for good, and the modes of the file and folder
// dialogs.
//
// Owner: the main form. GUI thread. Boxes go through DialogMessage and a replaceable hideable box,
// so tests answer them.
#include <functional>

#include <QString>

class QFileDialog;
class QWidget;
class TBrowseFolderDlg;
class TfPlendo;
class TQuilOptionsDlg;

// The hideable warning box: shows text with caption, buttons (the message box's button set) and a
// "do not show again" check box that starts as showNoMore; returns the modal result and leaves the
// check box's state in showNoMore.
using THideableBox = std::function<int(const QString &caption, const QString &text, int buttons, bool &showNoMore)>;
// Asks for the shared information file: newStyle (a file dialog) or the folder browser, starting at
// start; empty when cancelled.
using TSharedFileChooser = std::function<QString(bool newStyle, const QString &start)>;

class TOptionReactions {
public:
    explicit TOptionReactions(TfPlendo &form);

    void odMainCallBack(const QString &command, QWidget *dialog, TQuilOptionsDlg &bod);
    void aMenuOptionsExecute();
    // "Option[name]" or "Option[name:value]" in the usage counts.
    void TrackOptionChange(const QString &name, const QString &value);
    int HideableWarning(const QString &oWarn, const QString &titleWarning, const QString &txtWarning,
                        bool defaultChecked, bool showIfTrue, bool includeCancelButton);

    // "Ancient", "Old", "New" and "NewNoPlaces"; anything else changes nothing. There is one dialog
    // style here, so the first three act alike; "NewNoPlaces" empties the side bar.
    void setFileDialogMode(const QString &mode);
    void setFolderDialogMode(const QString &mode);
    QString FileDialogMode() const { return fFileDialogMode; }
    QString FolderDialogMode() const { return fFolderDialogMode; }
    // Prepare the program's file dialogs (Qt's own, not the desktop's) and folder dialogs by mode.
    void PrepareFileDialog(QFileDialog &dialog) const;
    void PrepareFolderDialog(QFileDialog &dialog) const;
    void PrepareFolderBrowser(TBrowseFolderDlg &browser) const;

    // The usage question, as the message box takes it.
    static QString UsageQuestionText();

    // Replace the boxes (empty: the program's own).
    static void SetHideableBox(THideableBox box);
    static void SetSharedFileChooser(TSharedFileChooser chooser);

    bool showLiveMemoryStatus = false;
    int DragDelayDistance = 0;

private:
    void SendUsage(QWidget *dialog, TQuilOptionsDlg &bod);
    void TrackUsage(QWidget *dialog, TQuilOptionsDlg &bod);
    void BrowseDAD(TQuilOptionsDlg &bod);
    void ReactToChanges();
    void ApplyMemoryStatus();

    TfPlendo &fForm;
    QString fFileDialogMode = QStringLiteral("New");
    QString fFolderDialogMode = QStringLiteral("New");
};
