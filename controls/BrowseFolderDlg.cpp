/*
 * Shows a Qt folder dialog that opens on DirectoryName and is placed according to Position, and
 * converts between plain paths and paths that begin "%NAME%". Execute expands the incoming folder
 * and runs the dialog modally, with this object filtering its events so that the Show event can
 * move it. It then folds the chosen path back into DirectoryName. fDialog points at the dialog on
 * Execute's stack only while exec runs.
 */
#include "BrowseFolderDlg.h"

#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>

#include "foundation/WinHelpers.h"

TBrowseFolderDlg::TBrowseFolderDlg(QObject *owner) : QObject(owner) {}

QString TBrowseFolderDlg::FoldEnvironmentVariable(const QString &text, const QString &name)
{
    bool isSet = false;
    const QString value = WindowsVariable(name, &isSet);
    // An empty value would match every text, because startsWith("") is true, so it folds nothing.
    if (!isSet || value.isEmpty() || !text.startsWith(value, Qt::CaseSensitive))
        return text;
    // With a value of "/home/u", "/home/u/docs" becomes "%USERPROFILE%/docs".
    return u'%' + name + u'%' + text.mid(value.size());
}

QString TBrowseFolderDlg::FoldKnownFolders(const QString &path)
{
    static const char *const names[] = {"USERPROFILE", "HOMEPATH", "ALLUSERSPROFILE", "PUBLIC",
                                        "PROGRAMDATA", "APPDATA", "LOCALAPPDATA"};
    QString s = path;
    for (const char *name : names)
        s = FoldEnvironmentVariable(s, QLatin1String(name));
    return s;
}

QString TBrowseFolderDlg::ExpandKnownFolders(const QString &path)
{
    if (!path.startsWith(u'%'))
        return path;
    // The search starts after the leading "%": "%APPDATA%/x" gives close 8, name "APPDATA" and
    // rest "/x".
    const qsizetype close = path.indexOf(u'%', 1);
    if (close < 0)
        return path;
    const QString name = path.mid(1, close - 1);
    if (!WindowsVariableNames().contains(name, Qt::CaseInsensitive))
        return path;
    return WindowsVariable(name) + path.mid(close + 1);
}

QPoint TBrowseFolderDlg::DialogPosition(QPoint position, const QRect &dialog, QPoint cursor)
{
    // -1 keeps the current coordinate, -2 puts the near edge at the mouse plus nearOffset, -3 puts
    // the far edge at the mouse plus farOffset, and any other value is used as it stands.
    auto coordinate = [](int code, int now, int mouse, int size, int nearOffset, int farOffset) {
        switch (code) {
        case -1: return now;
        case -2: return mouse + nearOffset;
        case -3: return mouse - size + farOffset;
        default: return code;
        }
    };
    // With a cursor y of 500 and a dialog height of 300, -2 gives y 440 and -3 gives 500-300+20 =
    // 220.
    return QPoint(coordinate(position.x(), dialog.x(), cursor.x(), dialog.width(), -10, -10),
                  coordinate(position.y(), dialog.y(), cursor.y(), dialog.height(), -60, 20));
}

bool TBrowseFolderDlg::Execute()
{
    QWidget *ownerWindow = qobject_cast<QWidget *>(parent());
    QFileDialog dialog(ownerWindow);
    // The non-native dialog has the child widgets, such as newFolderButton, that are looked up
    // below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(Caption.isEmpty() ? StatusText : Caption);
    if (!Caption.isEmpty() && !StatusText.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, StatusText);
    if (BrowseMode & bmNoNewFolderButton)
        if (auto *newFolder = dialog.findChild<QToolButton *>(QStringLiteral("newFolderButton")))
            newFolder->hide();
    if (!(BrowseMode & (bmNewDialogStyle | bmBrowseNewUI)))
        dialog.setSizeGripEnabled(false);

    // A folder handed back earlier comes in folded: expand it, or the pre-selection would miss.
    const QString preselect = QDir::fromNativeSeparators(ExpandKnownFolders(DirectoryName));
    if (!preselect.isEmpty()) {
        const QFileInfo info(preselect);
        dialog.setDirectory(info.isDir() ? preselect : info.absolutePath());
        // A folder opens in its parent with itself selected; when cdUp fails, as at the root, the
        // folder itself stays open.
        if (info.isDir()) {
            QDir up(preselect);
            if (up.cdUp()) {
                dialog.setDirectory(up.absolutePath());
                dialog.selectFile(info.fileName());
            }
        }
    }

    // eventFilter compares against fDialog, which must not outlive the dialog on the stack.
    fDialog = &dialog;
    dialog.installEventFilter(this);
    const int result = dialog.exec();
    fDialog = nullptr;
    if (result != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    // cleanPath runs before folding so that the result has no doubled or trailing separators.
    DirectoryName = FoldKnownFolders(QDir::cleanPath(chosen.first()));
    return true;
}

bool TBrowseFolderDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == fDialog && event->type() == QEvent::Show) {
        // Placed once it stands where the window system would put it.
        const QPoint at = DialogPosition(Position, fDialog->frameGeometry(), QCursor::pos());
        if (at != fDialog->frameGeometry().topLeft())
            fDialog->move(at);
    }
    return QObject::eventFilter(watched, event);
}
