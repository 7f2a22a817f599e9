/*
 * Tells whether any Initial*.upd spec in a folder for the running program's version is already
 * fully on disk. Specs are tried in case-insensitive name order. Each one is loaded and every FILE
 * entry is checked by existence and size, and the first spec that passes returns true.
 */
#include "UpdateForm.h"

#include <QDir>
#include <QFileInfo>

#include "GeneralLog.h"
#include "GenericFileSystem.h"
#include "HttpClient.h"
#include "UpdateSpec.h"
#include "WinHelpers.h"
#include "XML.h"

bool CheckInitialIfComplete(const QString &folder, const std::function<QString(const QString &)> &expandPath)
{
    WriteLog(QStringLiteral("CheckInitialIfComplete: ") + NativePath(folder));
    // The version of the program file itself: a "--version" override must not make a set for
    // another version look complete.
    const QString version = ProgramVersionText(QStringLiteral("1111"), true);
    QDir dir(ResolveDiskPath(folder));
    dir.setNameFilters({QStringLiteral("Initial*.upd")});
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    const QStringList names = dir.entryList();
    for (const QString &name : names) {
        WriteLog(QStringLiteral("CheckInitialIfComplete spec: ") + http::LogText(name));
        const QString rest = name.mid(int(qstrlen("Initial")));
        const int dash = rest.indexOf(u'-');
        // The version is the text after "Initial" up to the first dash, or up to the extension if
        // there is no dash. For example, "Initial2.3-a.upd" gives "2.3" and "Initial2.3.upd" gives
        // "2.3".
        const QString specVersion = dash >= 0 ? rest.left(dash) : rest.left(rest.size() - 4);
        // This is a prefix test, so "2.3" matches "2.3.1", and an empty spec version (as in
        // "Initial.upd") matches any version.
        if (!version.startsWith(specVersion))
            continue;
        // Read as every list of the folder is (no link, no special file), and logged without
        // anything of its bytes.
        QString why;
        const std::unique_ptr<TXML> doc = updatespec::LoadSpecFile(dir.filePath(name), &why);
        if (!doc) {
            WriteLog(QStringLiteral("CheckInitialIfComplete skipped (") + why + QStringLiteral("): ") + http::LogText(name));
            continue;
        }
        TXMLElement *install = updatespec::SpecRoot(*doc, updatespec::kInstallRoot);
        if (!install) {
            WriteLog(QStringLiteral("CheckInitialIfComplete no INSTALL root: ") + http::LogText(name));
            continue;
        }
        bool complete = true;
        for (TXMLElement *file = install->FirstElement(QStringLiteral("FILE")); file; file = install->NextElement(file)) {
            QString destination = file->GetAttribute(QStringLiteral("DESTINATION"));
            destination.replace(u'/', u'\\');
            // With no expandPath, the backslashed destination is used as written.
            const QString path = expandPath ? expandPath(destination) : destination;
            const QFileInfo info(ResolveDiskPath(path));
            // A missing or non-numeric FILESIZE reads as 0, so only an empty file would match it.
            const bool mismatch = !info.isFile() || info.size() != file->GetAttribute(QStringLiteral("FILESIZE")).toLongLong();
            if (mismatch) {
                WriteLog(QStringLiteral("CheckInitialIfComplete file: ") + http::LogText(destination) + QStringLiteral(" True"));
                complete = false;
                // The first mismatch is logged and ends this spec, and the loop moves on to the
                // next spec.
                break;
            }
        }
        if (complete)
            return true;
    }
    // This is also the result for an empty folder or one where no spec matches the version.
    return false;
}
