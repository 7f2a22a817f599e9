#include "HtmlView.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QDesktopServices>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "QuilImageFiles.h"
#include "RichText.h"

namespace {


class TTextBrowserView : public QTextBrowser, public IHtmlView {
public:
    explicit TTextBrowserView(QWidget *parent) : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        // Never inside a word: a narrow pane must not show "Welcom" over "e".
        setWordWrapMode(QTextOption::WordWrap);
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { Link(url.toString()); });
    }

    void Navigate(const QString &url) override
    {
        QString page;
        QString location = url;
        const auto load = LoadPage ? LoadPage : [](const QString &u, QString &p) { return InlineURL(u, p); };
        if (url.isEmpty() || url == kBlank || !load(url, page)) {
            page.clear();
            location = kBlank;
        }
        ++fLoads;
        fLocation = location;
        setHtml(page);
        if (NeedsWidth)
            NeedsWidth(NeededWidth());
    }
    int NeededWidth() const override
    {
        // The page laid out as narrow as it goes: its ideal width is then its widest word,
        // picture or indented line. The copy's parent serves its pictures as the view does.
        std::unique_ptr<QTextDocument> narrow(document()->clone(const_cast<TTextBrowserView *>(this)));
        QTextOption option = narrow->defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);
        narrow->setDefaultTextOption(option);
        narrow->setTextWidth(1);
        const int page = int(std::ceil(narrow->idealWidth()));
        // The frame and a vertical scroll bar (a long page shows one).
        return page + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    }
    QString LocationURL() const override { return fLocation; }
    // A page's pictures and style sheets come inlined from the content files; anything else it
    // names goes through the one guarded loader (a local regular file or a data URL, never a
    // relative or web address, a FIFO or a device), not QTextBrowser's own, which reads any file
    // whole.
    QVariant loadResource(int type, const QUrl &name) override { return richtext::LoadResourceForWidget(type, name); }
    QWidget *Widget() override { return this; }
    int Loads() const override { return fLoads; }

private:
    void Link(const QString &url)
    {
        const QString lower = url.toLower();
        if (lower.startsWith(QLatin1String("plendo://"))) {
            if (ProgramLink)
                ProgramLink(url);
            return;
        }
        if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
            if (OpenExternal)
                OpenExternal(url);
            else
                QDesktopServices::openUrl(QUrl(url));
            return;
        }
        if (lower.startsWith(u'#'))
            return scrollToAnchor(url.mid(1));
        // A name relative to the page shown, kept with the content files' separators.
        QString name = url;
        if (name.contains(u':') || name.startsWith(u'/') || name.startsWith(u'\\')) {
            if (Log)
                Log(QStringLiteral("Link ignored: ") + url);
            return;
        }
        name.replace(u'/', u'\\');
        const qsizetype cut = std::max(fLocation.lastIndexOf(u'\\'), fLocation.lastIndexOf(u'/')) + 1;
        const QString target = fLocation == kBlank ? name : fLocation.left(cut) + name;
        if (MayLoad && !MayLoad(target)) {
            if (Log)
                Log(QStringLiteral("Link ignored: ") + url);
            return;
        }
        Navigate(target);
    }

    QString fLocation = kBlank;
    int fLoads = 0;
};

} // namespace

IHtmlView *CreateHtmlView(QWidget *parent)
{
    auto *view = new TTextBrowserView(parent);
    if (!parent->layout()) {
        auto *layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    parent->layout()->addWidget(view);
    view->lower();
    view->Navigate(kBlank);
    return view;
}
