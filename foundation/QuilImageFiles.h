#pragma once
// The layered content-file set: the loaded content containers over the local base folder. A name
// inside the base folder is looked for on disk first (a local copy overrides the containers), then
// in the containers, the one loaded last first; a name outside the base folder is only a disk file.
// Safe for reading from several threads once the containers are loaded (they are loaded at start
// and freed at the end).
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "PlacedFile.h"
#include "GenericFileSystem.h"
#include "Stream.h"

enum TLocalOverrideFlag { loLocalOverride = 0x1, loLocalDefault = 0x2 };
using TLocaLOverride = int; // a set of TLocalOverrideFlag bits

class TQuilImageFiles : public QObject {
    Q_OBJECT
public:
    explicit TQuilImageFiles(QObject *aOwner = nullptr);
    ~TQuilImageFiles() override;

    TLocaLOverride localOverride() const { return fLocalOverride; }
    void setLocalOverride(TLocaLOverride value) { fLocalOverride = value; }
    // The folder of the first container loaded, with a trailing "/"; empty until one is loaded.
    QString BaseDirectory() const { return fBaseDir; }

    // Loads every plain file the mask matches that is not loaded yet. Files that fail are listed
    // ("Cannot load " + name) and, unless silentFail, shown through the warning handler. Always false.
    bool Open(const QString &aFilename, bool readonly, bool silentFail);
    bool AddFile(const QString &aFilename, bool readonly);
    bool alreadyLoaded(const QString &aFilename) const;
    void Close(const QString &aFilename);
    void CloseAll();
    // The loaded containers' names, in load order.
    QStringList GetFileList() const;
    TFileSystem *Container(int index) const { return imageFiles.at(size_t(index)).get(); }
    int ContainerCount() const { return int(imageFiles.size()); }
    QStringList LoadErrors() const { return fLoadErrors; }

    // The stream belongs to the caller (nullptr when the name is found nowhere) and must be freed
    // before the set closes the container it came from.
    std::unique_ptr<TStream> OpenFile(const QString &aFilename, bool readOnly);
    bool FileExists(const QString &aFilename);
    // DOS date and time; 0 when the name is found nowhere.
    int FileAge(const QString &aFilename);

    // The merged listing: local matches first, then each container's (entries with a local file
    // of the same name are left out), in load order.
    int FindFirst(const QString &path, int attr, TSearchRec &SR);
    int FindNext(TSearchRec &SR);
    void FindClose(TSearchRec &SR);

    // The name relative to the base folder (with "\" between folders), or the name unchanged.
    QString AdjustedFilename(const QString &filename) const;
    // The disk file for a name (with "/" between folders).
    QString LocalFilename(const QString &filename) const;
    // Whether a name lies inside the base folder (and so may come from a container).
    bool IsInsideBase(const QString &filename) const;
    // The disk file (its name as on disk) that OpenFile would read for a name; "" when it would
    // read a container's entry or find nothing.
    QString DiskFileFor(const QString &filename) const;

    // The page URL names, with its style sheets and pictures inlined so that it shows without
    // further files. False (page untouched) when the set does not hold the page. Only files under
    // the base folder or in the containers are inlined, the page itself included (a page elsewhere
    // is logged and left alone).
    bool InlinePage(const QString &URL, QString &page);

    // Shows the "Cannot load" list of Open; the program installs a message box, the default logs.
    static void SetWarningHandler(std::function<void(const QString &)> handler);

private:
    // Where a name is found, in the order OpenFile looks: the disk file (its name as on disk) when
    // local files override the containers, else the last loaded container holding the entry, else
    // the disk file when local files are the fallback. Neither when both are empty.
    struct TSource {
        QString disk;
        TFileSystem *container = nullptr;
        QString entry; // the entry's name in container
    };
    TSource Locate(const QString &filename) const;
    bool LocalExists(const QString &localName) const;
    bool LocalShadows(const QString &localMask, const QString &entryName) const;
    int Step(TSearchRec &SR, bool starting);
    // The value of attribute (e.g. "src=") in tag: text and the index just past it in tag.
    static bool AttributeValue(const QString &tag, const QString &attribute, const QString &URL, QString &value,
                               qsizetype &nameStart, qsizetype &valueEnd);
    bool MayInline(const QString &name) const;

    TLocaLOverride fLocalOverride = loLocalOverride;
    std::vector<std::unique_ptr<TFileSystem>> imageFiles;
    QString fBaseDir;
    QStringList fLoadErrors;
};

// The one set of the program, created and filled by the main form.
extern TQuilImageFiles *GlobalImageFiles;

// InlinePage of GlobalImageFiles: the HTML pane shows page instead of navigating when true.
bool InlineURL(const QString &URL, QString &page);
// The lines of a content file (text decoded by the program's one rule); false when not found.
bool LoadStringsFromImageFiles(QStringList &sl, const QString &filename);
// The whole of a file of the content files; false when there is none or it is larger than maxSize.
bool BytesFromImageFiles(const QString &filename, QByteArray &bytes, qint64 maxSize = kPlacedFileCap);
// Reads a content file into xml (tagConvert as for XMLFromStream). A file found nowhere raises
// EFOpenError naming it; a damaged document raises the reader's EXMLError.
class TXML;
void XMLFromImageFiles(TXML &xml, const QString &filename, const QStringList *tagConvert = nullptr);
