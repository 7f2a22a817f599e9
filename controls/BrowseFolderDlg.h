#pragma once
// Asks the user for a folder (a Qt folder dialog, not the desktop's own, so that it can be placed
// and pre-selected), and hands the folder back with the well-known folders written as "%NAME%"
// followed by the rest of the path, so that ExpandKnownFolders gives the folder back. Only the
// names of the program's variable table are folded and expanded: any other "%" in a folder's name
// ("50%off%sale") is part of the name.
#include <QFlags>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

class QFileDialog;

enum TBrowseMode {
    bmComputerOnly = 0x1,
    bmPrinterOnly = 0x2,
    bmDomainOnly = 0x4,
    bmFileSystemAncestors = 0x8,
    bmNewDialogStyle = 0x10,
    bmBrowseFileJunctions = 0x20,
    bmNoNewFolderButton = 0x40,
    bmFileSystemOnly = 0x80,
    bmStatusText = 0x100,
    bmBrowseNewUI = 0x200,
};
Q_DECLARE_FLAGS(TBrowseModes, TBrowseMode)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBrowseModes)

class TBrowseFolderDlg : public QObject {
    Q_OBJECT
public:
    explicit TBrowseFolderDlg(QObject *owner = nullptr);

    // In: the folder to pre-select (a "%NAME%" beginning is expanded for that, by
    // ExpandKnownFolders); out: the chosen one.
    QString DirectoryName;
    // The window title (the instruction text when empty).
    QString Caption;
    // The instruction shown with the folder tree.
    QString StatusText;
    TBrowseModes BrowseMode;
    // Per coordinate: -1 where the dialog would go, -2 and -3 near the mouse, else that value.
    QPoint Position{-1, -1};

    // Shows the dialog modally; true when a folder was chosen (DirectoryName holds it), false on
    // cancel (DirectoryName unchanged).
    bool Execute();

    // Replaces a leading occurrence of the variable's value (as the program's variable table
    // answers it) by "%" name "%". Paths on Linux differ by case, so the comparison is exact.
    static QString FoldEnvironmentVariable(const QString &text, const QString &name);
    // Folds in this order: USERPROFILE, HOMEPATH, ALLUSERSPROFILE, PUBLIC, PROGRAMDATA, APPDATA,
    // LOCALAPPDATA; once folded, a path begins with "%" and no later variable matches.
    static QString FoldKnownFolders(const QString &path);
    // The reverse: a beginning "%NAME%" whose name is in the program's variable table
    // (WindowsVariableNames, case ignored) becomes its value; the rest stays as it is.
    static QString ExpandKnownFolders(const QString &path);
    // Where the dialog goes, from Position, where it stands now and the mouse.
    static QPoint DialogPosition(QPoint position, const QRect &dialog, QPoint cursor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFileDialog *fDialog = nullptr;
};
