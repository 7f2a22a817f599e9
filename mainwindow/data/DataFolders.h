#pragma once
// The folders the main form works in, the product it runs as and the names of its data files;
// the content containers of the base folder and the thumbnail cache; and the template and path
// expansion that every stored value goes through (PathTemplates.h holds the plain functions).
//
// Owner: the main form, which calls SetDefaults when it is created and CheckFilenames once the
// command line has been read (it may change basePath, userFilename, the product). GUI thread.
// Fields keep their names and keep "\" in their values; the folders of the system come as "/"
// paths, so values mix both. Disk calls go through ResolveDiskPath.
#include <functional>
#include <memory>

#include <QString>

#include "PathTemplates.h"

class TImageCache;
class TQuilImageFiles;
class TXMLElement;

// A disk name (ResolveDiskPath) without a trailing separator.
QString FolderDiskName(const QString &path);

// Where the product name came from.
enum TProductSource { psDefault, psEXE, psCmdline };

class TDataFolders {
public:
    TDataFolders();
    // Frees the thumbnail cache, then the layered set when this object made it.
    ~TDataFolders();
    TDataFolders(const TDataFolders &) = delete;
    TDataFolders &operator=(const TDataFolders &) = delete;

    QString exePath;     // folder of the program file, with a trailing "\"
    QString publicPath;  // common application data + "\PlendoV" + major version
    QString basePath;    // publicPath + "\Run": containers and product data ("-P" replaces it)
    QString appDataPath; // "%APPDATA%\PlendoV" + major version, kept unexpanded
    QString userPath;    // the documents folder, "%USERPROFILE%" when there is none
    QString picturePath; // the pictures folder
    QString tempPath;    // the TEMP variable (the program's temp folder on Linux)
    QString rootName;    // data name: the program file's name before a blank or a "-"
    QString CurrentProduct = QStringLiteral("Plendo");
    TProductSource CurrentProductSource = psDefault;
    QString baseFilename;             // basePath + rootName + ".zav" (expanded)
    QString userFilename;             // appDataPath + rootName + ".dad" (expanded), or userFileChoice
    QString userFileChoice;           // "-U": the user data file (a relative name lies in appDataPath)
    QString statsFilename;            // userFilename with ".stats"
    QString downloadFolder;           // publicPath + "\updates" (expanded)
    QString importedUserImagesFolder; // "%PUBLIC%\Pictures\Plendo" (expanded)
    QString presentationFolder;       // "%PUBLIC%\Documents\Plendo\Presentations" (expanded)
    bool resetUpdated = false;        // clear the notes' ISUPDATE marks at load
    bool baseXMLOnly = false;         // do not merge further ".zav" files
    bool UserDataIsPublic = false;    // the user file lies in publicPath (set nowhere yet)

    // Set by the form: its debug level and its debug line (CheckIndirect writes above level 1).
    int debugMode = 0;
    std::function<void(const QString &)> Debug;
    // Called after the folder migration copied each file (its name); false stops the migration as
    // a failure would. Tests interrupt the copy here.
    std::function<bool(const QString &fileName)> OnMigratedFile;

    // Product and data name from the program file, the folders, the folder migration of a new
    // major version. Creates publicPath.
    void SetDefaults();
    // Opens the containers "*.qcf" of basePath in the layered set (made when there is none; a
    // "Cannot load" list goes to its warning handler unless silentFail), forms the data file names,
    // (userFileChoice wins over the derived user file; the statistics file lies beside it),
    // points the thumbnail cache at publicPath\thumbCache (EImageCache when that cannot be made) and
    // creates the user's folders (mode 0700).
    void CheckFilenames(bool silentFail);

    // See PathTemplates.h. localeCode and xlate are the translator's (TXlate::Locale(),
    // TXlate::StringProcessor()); an empty xlate means no translator.
    QString Realize(const QString &tag, const TXMLElement *source, const QString &localeCode,
                    const TStringFunction &xlate) const;
    QString ExpandPath(const QString &path) const;
    QString CheckIndirect(const QString &s) const;
    // ExpandPath as a plain callable (the update engine's path expander); it reads this object's
    // folders when called, so it must not outlive it.
    TStringFunction PathExpander() const;
    TPathFolders PathFolders() const;

    // The thumbnail cache; null until CheckFilenames made it.
    TImageCache *ImageCache() const { return fImageCache.get(); }

    // "%appdata%\PlendoV" + (major - 1) + "\"; a major version that is no number counts as 2.
    static QString PreviousDataFolder(const QString &majorVersion);
    // Copies the ordinary files of previous (an expanded folder) into user (expanded) unless user
    // holds an ordinary file already: into a sibling "<user>.migrating", renamed into place once
    // complete, with the files' dates. A leftover copy of an interrupted run is removed first.
    // True when files were copied. step is called after each file (false: stop, as a failure).
    static bool MigrateDataFolder(const QString &previous, const QString &user,
                                  const std::function<bool(const QString &)> &step = {});

private:
    std::unique_ptr<TQuilImageFiles> fOwnImageFiles;
    std::unique_ptr<TImageCache> fImageCache;
};
