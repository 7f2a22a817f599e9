#pragma once
// A session report window over a session written as XML text, with look-ups that read the
// entries' own attributes, and a folder of its own for files.
#include <algorithm>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QAction>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "PlendoSessionReport.h"
#include "ReportPreview.h"
#include "TestSupport.h"
#include "XML.h"

inline std::unique_ptr<TXMLElement> ElementFromText(const QString &text)
{
    auto e = std::make_unique<TXMLElement>();
    e->XMLFromString(text);
    return e;
}

struct ReportFixture {
    QTemporaryDir tmp;
    std::unique_ptr<TXMLElement> session;
    std::unique_ptr<TXMLElement> config = std::make_unique<TXMLElement>(QStringLiteral("SESSIONCONFIG"));
    std::unique_ptr<TfSessionReport> window;

    // entries: the children of the session element.
    explicit ReportFixture(const QString &entries)
    {
        session = ElementFromText(QStringLiteral("<SESSION>") + entries + QStringLiteral("</SESSION>"));
        window = std::make_unique<TfSessionReport>();
        window->SessionXML = session.get();
        window->SessionConfigXML = config.get();
        window->LookupFunction = [](TXMLElement *xml, const QString &tag) { return xml->GetAttribute(tag); };
        window->LookupNotes = [](TXMLElement *xml, const QString &tag) { return xml->GetAttribute(tag); };
        window->LookupImage = [](TXMLElement *xml, QSize, bool) { return xml->GetAttribute(QStringLiteral("PICTURE")); };
        window->dateFormat = QStringLiteral("yyyy-mm-dd");
        window->timeFormat = QStringLiteral("hh:nn:ss");
        window->baseDir = tmp.path();
        // No content files but the test's own folder; no dialogs.
        window->Host.ShowPreview = [](TReportPreview &) {};
    }

    // Shows the window (which reads the session) without waiting for a window system.
    TfSessionReport &Shown()
    {
        window->show();
        return *window;
    }

    QString File(const QString &name) const { return tmp.filePath(name); }
};

inline QString PdfText(const QString &pdf)
{
    QString out;
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &out), 0);
    return out;
}

inline QString PdfInfo(const QString &pdf, const QString &key)
{
    QString out;
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdfinfo"), {pdf}, &out), 0);
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(key), QRegularExpression::MultilineOption);
    return re.match(out).captured(1).trimmed();
}

// The pictures a PDF holds (pdfimages lists one a line below its two heading lines).
inline int PdfPictures(const QString &pdf)
{
    QString out;
    EXPECT_EQ(testsupport::runProgram(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}, &out), 0);
    return std::max(0, int(out.split(u'\n', Qt::SkipEmptyParts).size()) - 2);
}
