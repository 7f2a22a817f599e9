#include "MessageMarkup.h"

#include <cmath>
#include <exception>
#include <limits>

#include "foundation/GeneralLog.h"
#include "foundation/GenericFileSystem.h"
#include "foundation/ParseExpr.h"

namespace {

const QString kImageStart = QStringLiteral("!Image:");
const QString kImageEnd = QStringLiteral(":egamI!");
const QString kLinkStart = QStringLiteral("!HLink:");
const QString kLinkEnd = QStringLiteral(":kniLH!");
constexpr int kMarkerLength = 7;

// The first line break: its position and length (2 for CR LF, 1 for LF).
qsizetype FindBreak(const QString &s, qsizetype *length)
{
    const qsizetype lf = s.indexOf(u'\n');
    if (lf < 0)
        return -1;
    if (lf > 0 && s[lf - 1] == u'\r') {
        *length = 2;
        return lf - 1;
    }
    *length = 1;
    return lf;
}

qsizetype LeadingBreak(const QString &s)
{
    if (s.startsWith(QLatin1String("\r\n")))
        return 2;
    if (s.startsWith(u'\n'))
        return 1;
    return 0;
}

} // namespace

TMessageMarkup ExpandMessageMarkup(const QString &text, const QStringList &componentNames,
                                   const QStringList &args)
{
    TMessageMarkup r;
    r.labels.append(TMarkupLabel{text, QChar(), -1, false, QString()});
    // The label being expanded is always the last one: every step appends after it.
    for (int i = 0; i < r.labels.size();) {
        const QString s = r.labels[i].text;
        const qsizetype image = s.indexOf(kImageStart);
        const qsizetype link = s.indexOf(kLinkStart);
        const bool isLink = link >= 0 && (image < 0 || link < image);
        const qsizetype start = isLink ? link : image;
        // The end marker is searched after the start marker, never before it.
        const qsizetype end =
            start < 0 ? -1 : s.indexOf(isLink ? kLinkEnd : kImageEnd, start + kMarkerLength);

        // A label continuing a link's line holds that line only; the rest starts a new label.
        qsizetype breakLength = 0;
        const qsizetype lineBreak = FindBreak(s, &breakLength);
        if (r.labels[i].mark == u'C' && lineBreak >= 0 && (end < 0 || lineBreak < start)) {
            r.labels[i].text = s.left(lineBreak);
            r.labels.append(TMarkupLabel{s.mid(lineBreak + breakLength), QChar(), -1, false, QString()});
            ++i;
            continue;
        }
        if (end < 0)
            break;

        QString inner = s.mid(start + kMarkerLength, end - start - kMarkerLength);
        const QString before = s.left(start);
        const QString after = s.mid(end + kMarkerLength);
        QChar prefix;
        if (inner.size() >= 2 && inner[1] == u':') {
            prefix = inner[0];
            inner = inner.mid(2);
        }

        if (!isLink) {
            int found = -1;
            for (int k = 0; k < componentNames.size() && found < 0; ++k)
                // A picture without a name (or a missing one) is never what a marker names.
                if (!componentNames[k].isEmpty() && componentNames[k].compare(inner, Qt::CaseInsensitive) == 0)
                    found = k;
            if (found < 0) {
                // Removed without a trace: the text goes on in the same label.
                r.labels[i].text = before + after;
                continue;
            }
            r.labels[i].text = before;
            r.labels.append(TMarkupLabel{after, u'I', int(r.images.size()), false, QString()});
            r.images.append(TMarkupImage{found, prefix});
            i = int(r.labels.size()) - 1;
            continue;
        }

        r.labels[i].text = before;
        const qsizetype bang = inner.indexOf(u'!');
        const QString caption = bang >= 0 ? inner.left(bang) : inner;
        const QString target = bang >= 0 ? inner.mid(bang + 1) : inner;
        r.labels.append(TMarkupLabel{caption, u'C', -1, true, target});
        if (const qsizetype lead = LeadingBreak(after))
            r.labels.append(TMarkupLabel{after.mid(lead), QChar(), -1, false, QString()});
        else
            r.labels.append(TMarkupLabel{after, u'C', -1, false, QString()});
        i = int(r.labels.size()) - 1;
    }

    if (!args.isEmpty())
        for (TMarkupLabel &label : r.labels)
            label.text = InsertMessageArgs(label.text, args);
    return r;
}

QString InsertMessageArgs(const QString &text, const QStringList &args)
{
    QString r;
    r.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const int n = text[i + 1].unicode() - '1';
            if (n < args.size()) {
                // A disk path shows as the disk is asked for it, whatever separators its stored
                // parts brought ("\" in a Linux name is a separator to the program).
                r += args[n].startsWith(u'/') ? NativePath(args[n]) : args[n];
                ++i;
                continue;
            }
        }
        r += text[i];
    }
    return r;
}

bool ParseSizeMarkup(const QString &text, QString *expression, QString *body)
{
    if (!text.startsWith(QLatin1String("<SIZE"), Qt::CaseInsensitive))
        return false;
    const qsizetype close = text.indexOf(u'>');
    if (close < 0)
        return false;
    // "<SIZE" and one separating character come before the attribute.
    QString attribute = close > 6 ? text.mid(6, close - 6) : QString();
    const qsizetype eq = attribute.indexOf(u'=');
    if (eq >= 0)
        attribute = attribute.mid(eq + 1);
    if (attribute.startsWith(u'"') || attribute.startsWith(u'\''))
        attribute.remove(0, 1);
    if (attribute.endsWith(u'"') || attribute.endsWith(u'\''))
        attribute.chop(1);
    if (expression)
        *expression = attribute;
    if (body)
        *body = text.mid(close + 1);
    return true;
}

int EvaluateSizeWidth(const QString &expression, int titleWidth)
{
    // A width is a short formula of the caption's width; anything longer is not one, and is
    // refused before the evaluator spends stack and memory on it.
    constexpr qsizetype kMaxExpression = 256;
    if (expression.size() > kMaxExpression) {
        WriteLog(QStringLiteral("Message box: a width of %1 characters is not evaluated; the caption width is used")
                     .arg(expression.size()));
        return titleWidth;
    }
    double title = titleWidth;
    try {
        TCStyleParser parser;
        parser.SetDecimSeparator(u'.');
        parser.SetCStyle(false);
        parser.DefineVariable(QStringLiteral("TitleWidth"), &title);
        const double value = parser.GetResults(parser.AddExpression(expression));
        if (!std::isfinite(value) || value > std::numeric_limits<int>::max()
            || value < std::numeric_limits<int>::min())
            throw EParserException(QStringLiteral("the width is not a number of pixels"));
        return std::max(int(std::trunc(value)), titleWidth);
    } catch (const EParserException &e) {
        WriteLog(QStringLiteral("Message box: width \"%1\" not evaluated (%2); the caption width is used")
                     .arg(expression, e.message()));
        return titleWidth;
    } catch (const std::exception &e) {
        // Whatever else the evaluator meets (memory, a library error) costs the box its width, not
        // the message.
        WriteLog(QStringLiteral("Message box: width \"%1\" not evaluated (%2); the caption width is used")
                     .arg(expression, QString::fromLocal8Bit(e.what())));
        return titleWidth;
    }
}
