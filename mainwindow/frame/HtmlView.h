#pragma once
// The view that shows an HTML page in a pane (the information panes, the what's-new viewer).
// Pages come from the layered content files with their style sheets and pictures inlined
// (InlineURL); a page the set does not hold, or may not show, gives "about:blank".
//
// Links: a name held by the layered content files loads in the pane; "plendo://" goes to
// ProgramLink (unset: nothing); http and https open with the desktop's browser (OpenExternal);
// anything else is ignored and logged.
//
// Owner: the panel it is made in (a Qt child). GUI thread only.
#include <functional>

#include <QString>

// The page a pane shows when it has nothing to show.
inline const QString kBlank = QStringLiteral("about:blank");

class QWidget;

class IHtmlView {
public:
    virtual ~IHtmlView() = default;
    // Shows the page: a content file name (with "\" between folders) or "about:blank".
    virtual void Navigate(const QString &url) = 0;
    // The page shown ("about:blank" before the first).
    virtual QString LocationURL() const = 0;
    virtual QWidget *Widget() = 0;
    // How many pages were loaded (about:blank included).
    virtual int Loads() const = 0;

    // The page's text for a name; false when it cannot be shown. Unset: InlineURL.
    std::function<bool(const QString &url, QString &page)> LoadPage;
    std::function<void(const QString &url)> ProgramLink;
    std::function<void(const QString &url)> OpenExternal;
    std::function<void(const QString &line)> Log;
    // Whether a link's target may load in the pane (unset: any name).
    std::function<bool(const QString &url)> MayLoad;
    // Told after each page the view's width at which the page's widest word (or picture) fits:
    // lines break at word boundaries only, so a narrower view would cut it.
    std::function<void(int width)> NeedsWidth;
    // That width for the page shown.
    virtual int NeededWidth() const = 0;
};

// The view, a QTextBrowser made inside parent (filling it, at the back, showing "about:blank").
IHtmlView *CreateHtmlView(QWidget *parent);
