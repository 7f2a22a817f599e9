#include "HtmlView.h"

#include <algorithm>

#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "QuilImageFiles.h"

namespace {


class TTextBrowserView : public QTextBrowser, public IHtmlView {
public:
    explicit TTextBrowserView(QWidget *parent) : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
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
    }
    QString LocationURL() const override { return fLocation; }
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
