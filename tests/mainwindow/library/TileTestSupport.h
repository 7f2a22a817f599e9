/*
 * A fake host and a test bench for tile-list tests. The host answers options from a string table
 * and reads attributes straight off the elements, and it records the watched folders, clipboard
 * text and minimum width so tests can check them. The bench builds its parts in a fixed order: a
 * thumbnail cache in a "thumbs" folder of a temporary directory, a 900 x 700 window, the look with
 * its templates, and the builder, which is wired back into the look's SearchSelect. It then adds a
 * scroll pane named "sbMovies" and hands it to the look. Refresh fills that pane through the
 * builder, and Rows and Tiles read back what it built.
 */
#pragma once
// A stand-in for the form behind the tile look and the builder: options in a table, attributes
// read from the elements, a thumbnail cache in a temporary folder, and the panes.
#include <memory>

#include <QDir>
#include <QHash>
#include <QImage>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWidget>

#include "DragPanel.h"
#include "ElementHandle.h"
#include "ImageCache.h"
#include "TileHost.h"
#include "TileListBuilder.h"
#include "TileLook.h"
#include "TileTemplates.h"
#include "XML.h"

namespace tiletest {

class TFakeHost : public ITileHost {
public:
    // Every value is kept as text, so OptionInteger converts with toInt: a missing name or a
    // non-numeric value gives 0.
    QHash<QString, QString> options{
        {"IconSizeSmall", "60"},         {"IconSizeMedium", "96"},           {"IconSizeLarge", "120"},
        {"IconBackdropEdge", "6"},       {"IconBorder", "1"},                {"TextOnIconFontSize", "9"},
        {"IconFontBold", "False"},       {"ScreenVCompress", "2"},           {"TextOnMovieTextLines", "2"},
        {"TextOnMovieTextPosition", "Below"}, {"TextOnImageTextPosition", "Overlap"},
        {"TextOnImageShadeScreen", "True"}, {"HangingIndent", "True"},       {"ImageNoWait", "True"}};
    QString base;
    TImageCache *cache = nullptr;
    QStringList watched;
    QString clipboard;
    int minimumWidth = 0;
    int debugLevel = 0;

    int OptionInteger(const QString &name) override { return options.value(name).toInt(); }
    // True only for "True" in any case or for "1"; "False", "yes" or a missing name all give
    // false.
    bool OptionBool(const QString &name) override
    {
        const QString v = options.value(name);
        return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
    }
    QString OptionString(const QString &name) override { return options.value(name); }
    int DebugLevel() override { return debugLevel; }
    // Attribute and Realize both return the element's raw attribute with nothing substituted, and
    // an empty string for a null element.
    QString Attribute(const TXMLElement *xml, const QString &tag) override { return xml ? xml->GetAttribute(tag) : QString(); }
    QString Realize(const QString &tag, const TXMLElement *xml) override { return xml ? xml->GetAttribute(tag) : QString(); }
    // Replaces each "%basePath%", in any case, with base; with base "/tmp/x", "%BASEPATH%/a.png"
    // becomes "/tmp/x/a.png".
    QString ExpandPath(const QString &path) override
    {
        QString p = path;
        p.replace(QLatin1String("%basePath%"), base, Qt::CaseInsensitive);
        return p;
    }
    QString BasePath() override { return base; }
    QString TagSequence() override { return QStringLiteral("SEQUENCE"); }
    TImageCache *ImageCache() override { return cache; }
    void WatchAlbumFolder(const QString &folder) override { watched << folder; }
    void SetClipboardText(const QString &text) override { clipboard = text; }
    void SetMinimumFormWidth(int width) override { minimumWidth = width; }
};

// A window with the four panes, the look, the builder and a cache.
struct TTileBench {
    QTemporaryDir tmp;
    TFakeHost host;
    std::unique_ptr<TImageCache> cache;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TTileLook> look;
    TSearchState search;
    std::unique_ptr<TTileListBuilder> builder;
    QScrollArea *pane = nullptr;

    // The order matters: the cache exists before host.cache points at it, and the look exists
    // before the builder, which takes it by reference. SearchSelect reaches the builder through
    // this, so the builder must outlive every call the look makes to it.
    TTileBench()
    {
        host.base = tmp.path();
        cache = std::make_unique<TImageCache>();
        cache->SetCacheDir(tmp.path() + QStringLiteral("/thumbs"));
        host.cache = cache.get();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        look = std::make_unique<TTileLook>(host);
        look->CreateTemplates(window.get());
        look->setDragPanelOptions(false);
        look->ResetTextOnIcon(2, false, look->bpDragTemplate, false);
        look->ResetTextOnIcon(2, true, look->bpDragTemplateImage, false);
        builder = std::make_unique<TTileListBuilder>(host, *look, search);
        look->SearchSelect = [this](const TXMLElement *e) { return builder->SearchSelect(e); };
        pane = new QScrollArea(window.get());
        pane->setObjectName(QStringLiteral("sbMovies"));
        pane->setGeometry(0, 0, 900, 700);
        // The look reaches the pane only through this member, so it must be set before any
        // Refresh.
        look->sbMovies = pane;
    }
    // After this body, members are destroyed in reverse order: the builder, then the look, then
    // the window (taking the pane and its pictures with it), then the cache, and last the
    // temporary folder.
    ~TTileBench()
    {
        // Pictures give their requests back before the cache goes.
        look->TidySubPanels(look->bpDragTemplate, pane, false);
        for (TTilePicture *p : window->findChildren<TTilePicture *>())
            p->Release();
        cache->Cease();
    }
    // Every call uses the same four colours, the "Animations" name, the drag template and the four
    // flag names; only the list, the two tags and the paging and search arguments vary. Returns
    // the builder's own result.
    int Refresh(TXMLElement *list, const QString &tag1, const QString &tag2, bool isFinal = true, int continueAt = 0,
                TSearchMode mode = smNoSearch, bool significant = false)
    {
        return builder->RefreshGenericList(list, tag1, tag2, pane, {0x484541, 0x26211B, 0xDDA328, 0x7E5D19}, isFinal,
                                           significant, QStringLiteral("Animations"), true, look->bpDragTemplate,
                                           {QStringLiteral("Deletable"), QStringLiteral("Dupable"),
                                            QStringLiteral("Import"), QStringLiteral("Sequence")},
                                           true, continueAt, mode);
    }
    QList<TDragPanel *> Rows() const { return PaneRows(pane); }
    // Drops the row's first control so that only the tiles remain; the row must not be empty,
    // because QList::removeFirst requires an element.
    static QList<QWidget *> Tiles(TDragPanel *row)
    {
        QList<QWidget *> t = row->ControlList();
        t.removeFirst();
        return t;
    }
    // Writes a small picture file.
    QString Picture(const QString &name, QColor color)
    {
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(color);
        const QString path = tmp.path() + u'/' + name;
        QDir().mkpath(QFileInfo(path).path());
        img.save(path);
        return path;
    }
};

} // namespace tiletest
