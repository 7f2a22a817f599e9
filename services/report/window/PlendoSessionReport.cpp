/*
 * Runs the session report window. It is a frameless dialog that keeps the print and email contact
 * footers and an email address, builds the report's heading and rows datasets from the session,
 * and turns the report design into a preview, a PDF or HTML file, or a file mailed as an
 * attachment. The constructor registers the datasets with the TReport and fills Host with file
 * access through the layered content files. FormShow runs once, at the first show, and loads the
 * stored footers, the session title and the list of template files. Each output action goes
 * through GenerateReport: it rebuilds the data, recolours the page header, prepares the pages and
 * hands them to the chosen output. done stores the footers back and releases the data.
 */
#include "PlendoSessionReport.h"
#include "FormHelpers.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "Colors.h"
#include "FramelessDialog.h"
#include "GeneralLog.h"
#include "PlacedFile.h"
#include "QuilImageFiles.h"
#include "QuilLabel.h"
#include "ReportEngine.h"
#include "ReportMail.h"
#include "ReportPreview.h"
#include "RichEditBox.h"
#include "RichText.h"
#include "SessionReportConfig.h"
#include "SessionReportDesign.h"
#include "XML.h"
#include "gui/XLate.h"
#include "xmlDataSet.h"

// Shown through HideableWarning under the key "ConfirmHIPAA" before any email is sent.
const char kPrivacyWarningText[] =
    "Please make sure that the email service you are using complies with your country\u2019s medical record "
    "privacy regulations (for example, HIPAA in the United States). Plendo does not check for compliance.\r\n"
    "Check with your IT support or email-sending vendor to confirm your service complies with the relevant "
    "regulations.";

namespace {

const QString kPrefix = QStringLiteral("Session Report");
const QString kReportTitle = QStringLiteral("Plendo Session Report");
// The whole report on one page for HTML.
constexpr double kHtmlPageHeight = 10000000;

// A label parented to the given widget and carrying an object name. The button helper builds such
// names by putting "l" in front of a button's name.
QLabel *Label(const char *name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// With the content file layer present, names come from its FindFirst/FindNext scan, which
// continues while the result is 0. Otherwise the mask's folder is listed on disk, name-sorted,
// after backslashes become slashes. For example, "reports\*.fr3" lists the files matching "*.fr3"
// in "reports".
QStringList ListLayered(const QString &mask)
{
    QStringList names;
    if (GlobalImageFiles) {
        TSearchRec SR;
        for (int rc = GlobalImageFiles->FindFirst(mask, faNormal, SR); rc == 0; rc = GlobalImageFiles->FindNext(SR))
            names << SR.Name;
        GlobalImageFiles->FindClose(SR);
        return names;
    }
    const QFileInfo info(QString(mask).replace(u'\\', u'/'));
    return QDir(info.path()).entryList({info.fileName()}, QDir::Files, QDir::Name);
}

// A file that the report's data names (a template, a picture) is read only as a regular file of
// bounded size (PlacedFile.h): a FIFO or a device under its name is refused, not waited on.
std::unique_ptr<QIODevice> OpenDisk(const QString &disk)
{
    TPlacedFile result;
    std::unique_ptr<QFile> f = OpenPlacedDevice(disk, kPlacedFileCap, &result);
    // A file that simply does not exist is not logged; any other refusal is logged with its
    // reason.
    if (!f && result.status != TPlacedStatus::Missing)
        WriteLog(QStringLiteral("Report file refused: ") + result.error);
    return f;
}

// The content layer is asked first; only when it cannot supply the file is the disk path, with
// slashes, read. An empty file still returns true, with empty bytes.
bool ReadLayered(const QString &file, QByteArray &bytes)
{
    if (GlobalImageFiles && BytesFromImageFiles(file, bytes))
        return true;
    const std::unique_ptr<QIODevice> f = OpenDisk(QString(file).replace(u'\\', u'/'));
    if (!f)
        return false;
    bytes = f->readAll();
    return true;
}

// The disk file the content files would read, opened; else a container's entry, read whole.
std::unique_ptr<QIODevice> OpenLayered(const QString &file)
{
    // When the layer maps the name to a disk file, that file is opened and streamed. When it has
    // no disk file, its entry is read whole into an in-memory buffer that owns the bytes.
    QString disk = QString(file).replace(u'\\', u'/');
    if (GlobalImageFiles) {
        disk = GlobalImageFiles->DiskFileFor(file);
        if (disk.isEmpty()) {
            auto buffer = std::make_unique<QBuffer>();
            QByteArray bytes;
            if (!BytesFromImageFiles(file, bytes))
                return nullptr;
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            return buffer;
        }
    }
    return OpenDisk(disk);
}

// An empty folder stays empty, so names joined to it stay relative. A folder already ending in
// either slash is kept as it is, and "reports" becomes "reports/".
QString WithSeparator(const QString &folder)
{
    return folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder : folder + u'/';
}

// The session title: as much as its room holds, ended by "..." when cut; the whole title is its tip
// then (else the label's own hint). Its text stays the whole title.
class TTitleLabel : public TElidingLabel {
public:
    using TElidingLabel::TElidingLabel;

    // The tip is updated after setText, so Elided compares against the new title.
    void SetTitle(const QString &title)
    {
        setText(title);
        UpdateTip();
        update();
    }
    bool Elided() const { return Shown() != text(); }
    // The least width is one "…", so the layout can shrink the title down to just the ellipsis.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), TElidingLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TElidingLabel::resizeEvent(event);
        UpdateTip();
    }
    // A tip set from outside (fOwnTip false) is kept as the hint, so it comes back once the title
    // fits again. UpdateTip's own setToolTip raises the same event while fOwnTip is true, and that
    // one is not recorded.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTipChange && !fOwnTip)
            fHint = toolTip();
        return TElidingLabel::event(event);
    }

private:
    void UpdateTip()
    {
        // An elided title shows the whole title as a plain tip; a title that fits shows the hint,
        // for example "Name of this session report" from the constructor.
        const QString tip = Elided() ? PlainToolTip(text()) : fHint;
        if (toolTip() == tip)
            return;
        fOwnTip = true;
        setToolTip(tip);
        fOwnTip = false;
    }

    QString fHint;
    bool fOwnTip = false;
};

// The cast holds only for lTitle, which the constructor creates as a TTitleLabel.
void ShowTitle(QLabel *label, const QString &title)
{
    static_cast<TTitleLabel *>(label)->SetTitle(title);
}

} // namespace

// The datasets are set up before the design is loaded and before they are registered as "Heading"
// and "Data". They are members, and fReport does not own them.
TfSessionReport::TfSessionReport(QWidget *parent) : QDialog(parent), fReport(std::make_unique<TReport>())
{
    setObjectName(QStringLiteral("fSessionReport"));
    setWindowTitle(kReportTitle);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(664, 441);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(9);
    setFont(tahoma);

    dsXMLHeading = std::make_unique<TXMLDataset>();
    dsXMLRows = std::make_unique<TXMLDataset>();
    SetUpSessionDataset(*dsXMLHeading, SessionHeadingFields());
    SetUpSessionDataset(*dsXMLRows, SessionRowsFields());
    // The built-in design stands until the user picks a template in the format box.
    LoadSessionReportDesign(*fReport);
    fReport->SetDataSource(QStringLiteral("Heading"), dsXMLHeading.get());
    fReport->SetDataSource(QStringLiteral("Data"), dsXMLRows.get());

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // No smaller than its layouts need, at any font and scale, also when resized from outside.
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    KeepMinimumSize(this);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("bpSessionTitle"));
    panel->setStyleSheet(QStringLiteral("#bpSessionTitle { background: #292E33; } #bpSessionTitle QLabel, "
                                        "#bpSessionTitle QCheckBox { color: #DFE5EB; }"));
    // Mouse events on the title panel reach eventFilter, which lets the frameless window be
    // dragged by it.
    panel->installEventFilter(this);
    outer->addWidget(panel);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(14, 10, 14, 12);

    auto *titleRow = new QHBoxLayout;
    lxTitle = Label("lxTitle", QStringLiteral("Plendo Session Report:"), panel);
    lTitle = new TTitleLabel(panel);
    lTitle->setObjectName(QStringLiteral("lTitle"));
    lTitle->setToolTip(QStringLiteral("Name of this session report"));
    // The session title is the user's text, shown as it is typed (never as markup).
    lTitle->setTextFormat(Qt::PlainText);
    for (QLabel *l : {lxTitle, lTitle}) {
        QFont f = l->font();
        f.setBold(true);
        f.setPointSize(11);
        l->setFont(f);
    }
    titleRow->addWidget(lxTitle);
    titleRow->addWidget(lTitle, 1);
    v->addLayout(titleRow);
    lTimeStamp = Label("lTimeStamp", QString(), panel);
    lTimeStamp->setTextFormat(Qt::PlainText);
    v->addWidget(lTimeStamp);

    auto *grid = new QGridLayout;
    grid->addWidget(Label("lContactPrint", QStringLiteral("Contact footer for printed report"), panel), 0, 0);
    reContactPrint = new TRichEditBox(panel);
    reContactPrint->setObjectName(QStringLiteral("reContactPrint"));
    reContactPrint->Place = QStringLiteral("the contact footer");
    // The reasons the editor gives for refusing content are logged, and shown joined by CRLF when
    // a message hook is set.
    reContactPrint->OnRefused = [this](const QStringList &reasons) {
        const QString text = reasons.join(QStringLiteral("\r\n"));
        WriteLog(QStringLiteral("Session report: ") + text);
        if (Host.Message)
            Host.Message(text, kReportTitle);
    };
    reContactPrint->setToolTip(QStringLiteral("Your contact details to be included in the printed report"));
    grid->addWidget(reContactPrint, 1, 0);
    auto *emailHead = new QHBoxLayout;
    emailHead->addWidget(Label("lContactEmail", QStringLiteral("Contact footer for email"), panel));
    emailHead->addStretch();
    cbSameFooter = new QCheckBox(QStringLiteral("Use print footer"), panel);
    cbSameFooter->setObjectName(QStringLiteral("cbSameFooter"));
    cbSameFooter->setToolTip(QStringLiteral("Check this to use the same contact details in the email as in the printed report"));
    emailHead->addWidget(cbSameFooter);
    grid->addLayout(emailHead, 0, 1);
    reContactEmail = new TRichEditBox(panel);
    reContactEmail->setObjectName(QStringLiteral("reContactEmail"));
    // The email footer is plain text only, because the mail body is built from toPlainText.
    reContactEmail->setAcceptRichText(false);
    reContactEmail->setToolTip(QStringLiteral("Your contact details to be included in the email"));
    grid->addWidget(reContactEmail, 1, 1);
    v->addLayout(grid, 1);

    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(Label("lEmailAddress", QStringLiteral("Email address"), panel));
    eEmailAddress = new QLineEdit(panel);
    eEmailAddress->setObjectName(QStringLiteral("eEmailAddress"));
    eEmailAddress->setToolTip(QStringLiteral("Enter patient/client's email address"));
    eEmailAddress->setPlaceholderText(QStringLiteral("Email address"));
    formatRow->addWidget(eEmailAddress, 1);
    lEmailAddressFlag = Label("lEmailAddressFlag", QStringLiteral("Email address not complete"), panel);
    lEmailAddressFlag->setStyleSheet(QStringLiteral("color: #FA3811"));
    formatRow->addWidget(lEmailAddressFlag);
    lReportFormat = Label("lReportFormat", QStringLiteral("Format for report"), panel);
    formatRow->addWidget(lReportFormat);
    cbReportFormat = new QComboBox(panel);
    cbReportFormat->setObjectName(QStringLiteral("cbReportFormat"));
    cbReportFormat->setToolTip(QStringLiteral("Choose the format for the report you want to produce"));
    formatRow->addWidget(cbReportFormat);
    v->addLayout(formatRow);

    aPreview = MakeAction("aPreview", QStringLiteral("&Preview/Print..."),
                          QStringLiteral("Preview the report and (optionally) print the report"), &TfSessionReport::PreviewExecute);
    aSave = MakeAction("aSave", QStringLiteral("&Save to File..."), QStringLiteral("Save report as .pdf file"),
                       &TfSessionReport::SaveExecute);
    aSendEmail = MakeAction("aSendEmail", QStringLiteral("Send &Email..."),
                            QStringLiteral("Send the report as a .pdf attachment using your systems default email program"),
                            &TfSessionReport::SendEmailExecute);
    aConfigureReport = MakeAction("aConfigureReport", QStringLiteral("&Configure Report..."), QString(),
                                  &TfSessionReport::ConfigureExecute);
    // Alt+C is Configure's: each letter once in the window.
    aClose = MakeAction("aClose", QStringLiteral("C&lose"), QString(), &TfSessionReport::reject);

    auto *buttons = new QGridLayout;
    // Each button triggers its action, so a click goes through MakeAction's reporting just like a
    // shortcut. An optional note label goes in the next column.
    auto button = [&](const char *name, QAction *action, const char *note, int row, int column) {
        auto *b = new QPushButton(action->text(), panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(action->toolTip());
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        buttons->addWidget(b, row, column);
        if (note)
            buttons->addWidget(Label((QByteArray("l") + name).constData(), QString::fromUtf8(note), panel), row, column + 1);
        return b;
    };
    bPreview = button("bPreview", aPreview, "Print or preview the report as it will be printed or sent.", 0, 0);
    bSave = button("bSave", aSave, "Save the report as a .PDF file", 1, 0);
    bEmail = button("bEmail", aSendEmail, nullptr, 2, 0);
    BitBtn1 = button("BitBtn1", aConfigureReport, "Configure report design/headings", 3, 0);
    bClose = button("bClose", aClose, nullptr, 3, 2);
    // Preview is the default button until the email address is first edited, which makes Email the
    // default instead.
    bPreview->setDefault(true);
    buttons->setColumnStretch(1, 1);
    v->addLayout(buttons);

    // Every edit rechecks the trimmed address. An empty problem text hides the red flag; any other
    // text shows it, with the problem as its tip.
    connect(eEmailAddress, &QLineEdit::textChanged, this, [this](const QString &text) {
        bEmail->setDefault(true);
        const QString problem = EmailFieldProblem(text.trimmed());
        lEmailAddressFlag->setVisible(!problem.isEmpty());
        lEmailAddressFlag->setToolTip(problem);
    });
    connect(cbSameFooter, &QCheckBox::toggled, this, [this] { SameFooterClicked(); });
    // activated comes only from the user's choice, not from setCurrentIndex, so filling the box in
    // FormShow loads no template.
    connect(cbReportFormat, &QComboBox::activated, this, [this](int index) { ChooseTemplate(index); });

    // File access goes through the layered content files. The preview and configuration dialogs
    // run modally through these hooks.
    Host.ListContentFiles = ListLayered;
    Host.ReadContentFile = ReadLayered;
    Host.OpenContentFile = OpenLayered;
    Host.ShowPreview = [](TReportPreview &dialog) { dialog.exec(); };
    Host.ShowConfig = [](TfSessionReportConfig &dialog) { dialog.exec(); };
    // Returns an empty string when the dialog is cancelled or nothing is selected, and SaveExecute
    // then does nothing.
    Host.ChooseSaveFile = [this](const QString &folder, const QString &name) {
        QFileDialog dialog(this, QStringLiteral("Session"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Acrobat File (*.pdf)"), QStringLiteral("HTML File (*.html)")});
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        // A name typed without an extension gets the chosen format's.
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
            dialog.setDefaultSuffix(filter.contains(QLatin1String("*.html")) ? QStringLiteral("html") : QStringLiteral("pdf"));
        });
        dialog.setDirectory(folder);
        dialog.selectFile(name);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    // Held until FormShow has put the stored footer texts in place.
    quiesceChange = true;
}

// The datasets are detached before the members holding their XML trees are destroyed.
TfSessionReport::~TfSessionReport()
{
    ClearReportData();
}

// Each trigger first passes the action to bcs.Action under the "Session Report" prefix, then calls
// the given member.
QAction *TfSessionReport::MakeAction(const char *name, const QString &caption, const QString &hint,
                                     void (TfSessionReport::*run)())
{
    auto *a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    connect(a, &QAction::triggered, this, [this, a, run] {
        bcs.Action(kPrefix, a);
        (this->*run)();
    });
    return a;
}

// Without a translator, the text is returned as it is.
QString TfSessionReport::Xl(const QString &text) const
{
    return Xlator ? Xlator->Xlate(text) : text;
}

// FormShow runs only on the first show, so showing the same dialog again keeps what the user
// changed.
void TfSessionReport::showEvent(QShowEvent *event)
{
    if (!fShown) {
        fShown = true;
        FormShow();
    }
    QDialog::showEvent(event);
}

void TfSessionReport::FormShow()
{
    ShowTitle(lTitle, QStringLiteral("No session recorded"));
    lTimeStamp->clear();
    quiesceChange = true;
    // The footer's own document reads the stored text: its pictures are its resources, so they
    // show and are written back as they came.
    reContactPrint->LoadRtf(contactPDFString);
    reContactEmail->setPlainText(contactEmailString);
    // toggled is emitted only when the state changes, and SameFooterClicked then sets the email
    // box. When the state already matches, that box's enabled state is set here instead. Because
    // quiesceChange is true here, SameFooterClicked does not copy the box's text over
    // contactEmailString.
    if (cbSameFooter->isChecked() != sameContact)
        cbSameFooter->setChecked(sameContact);
    else
        reContactEmail->setEnabled(!sameContact);
    quiesceChange = false;
    const QString problem = EmailFieldProblem(eEmailAddress->text().trimmed());
    lEmailAddressFlag->setVisible(!problem.isEmpty());
    lEmailAddressFlag->setToolTip(problem);

    // Without a start marker, the title stays "No session recorded" and no date is shown.
    fMarkers = FindSessionMarkers(SessionXML);
    if (fMarkers.start) {
        titleString = fMarkers.start->GetAttribute(QStringLiteral("TITLE"));
        ShowTitle(lTitle, titleString);
        RefreshSessionDate();
    }

    cbReportFormat->clear();
    // The separator lets the mask and the template names be joined straight onto baseDir.
    baseDir = WithSeparator(baseDir);
    if (Host.ListContentFiles)
        for (const QString &name : Host.ListContentFiles(baseDir + QStringLiteral("*.fr3")))
            cbReportFormat->addItem(QFileInfo(name).completeBaseName());
    // The format box and its label show only with two or more templates. Selecting index 0 does
    // not emit activated, so the built-in design stays until the user picks one.
    const bool choice = cbReportFormat->count() >= 2;
    cbReportFormat->setVisible(choice);
    lReportFormat->setVisible(choice);
    if (cbReportFormat->count() > 0)
        cbReportFormat->setCurrentIndex(0);

    if (Xlator)
        Xlator->Xlate(this);
    quiesceChange = false;
}

// ConfigureExecute calls this after the configuration dialog, which is given SessionConfigXML. The
// label changes only when there is a date text or the marker has a TIMESTAMP; otherwise it keeps
// what it showed.
void TfSessionReport::RefreshSessionDate()
{
    if (!fMarkers.start)
        return;
    timeString = SessionDateText(fMarkers.start, SessionConfigXML, dateFormat, timeFormat);
    if (!timeString.isEmpty() || !fMarkers.start->GetAttribute(QStringLiteral("TIMESTAMP")).trimmed().isEmpty())
        lTimeStamp->setText(timeString);
}

// Reads baseDir plus the item's name plus ".fr3". An unreadable file or a template that does not
// parse leaves the current design as it was.
void TfSessionReport::ChooseTemplate(int index)
{
    if (index < 0 || !Host.ReadContentFile)
        return;
    QByteArray bytes;
    if (Host.ReadContentFile(baseDir + cbReportFormat->itemText(index) + QStringLiteral(".fr3"), bytes))
        fReport->LoadFromBytes(bytes);
}

// The datasets hold raw pointers into fTrees, so they are detached before the trees are released.
void TfSessionReport::ClearReportData()
{
    if (dsXMLHeading)
        dsXMLHeading->SetXML(nullptr);
    if (dsXMLRows)
        dsXMLRows->SetXML(nullptr);
    fTrees = {};
}

// Collects everything the data builder needs: session and configuration XML, markers, title and
// date, the print footer as RTF, the lookup callbacks and the file hooks. BuildSessionReportData
// may throw, and GenerateReport catches that. The rows' blob store lets the IMAGE field read its
// pictures.
void TfSessionReport::BuildReportData()
{
    ClearReportData();
    TSessionReportSource source;
    source.session = SessionXML;
    source.config = SessionConfigXML;
    source.markers = fMarkers;
    source.title = titleString;
    source.date = timeString;
    source.baseDir = baseDir;
    source.contactRtf = reContactPrint->Rtf();
    source.LookupFunction = LookupFunction;
    source.LookupNotes = LookupNotes;
    source.LookupImage = LookupImage;
    source.ReadFile = Host.ReadContentFile;
    source.OpenFile = Host.OpenContentFile;
    fTrees = BuildSessionReportData(source);
    dsXMLHeading->SetXML(fTrees.heading.get());
    dsXMLRows->SetXML(fTrees.rows.get());
    dsXMLRows->SetBlobStore(fTrees.rowBlobs.get());
}

// Returns false with the reason in fLastError when the data cannot be built, the layout fails or
// the export fails. A preview returns true once its dialog has closed.
bool TfSessionReport::GenerateReport(const QString &filename, bool preview)
{
    WriteLog(QStringLiteral("Generating report"));
    WriteLog(QStringLiteral("Preparing data"));
    fLastError.clear();
    try {
        BuildReportData();
    } catch (const std::exception &e) {
        fLastError = QStringLiteral("The report's data could not be read: ") + QString::fromStdString(e.what());
        WriteLog(QStringLiteral("Report data not built: ") + QString::fromStdString(e.what()));
        return false;
    }
    dsXMLHeading->First();
    // The starting values are the template's own header fill ($00FFF5E2) and black. They go to the
    // named objects of whichever design is loaded; a template without those names leaves
    // FindObject returning nullptr, and nothing is changed.
    TColor header = 0xFFF5E2, text = clBlack;
    StringToColor(dsXMLHeading->AsString(QStringLiteral("CFG_HEADERCOLOR")), header);
    StringToColor(dsXMLHeading->AsString(QStringLiteral("CFG_HEADERTEXTCOLOR")), text);
    for (const char *name : {"shapeItemShown", "shapeDescription"})
        if (TReportObject *o = fReport->FindObject(QString::fromLatin1(name)))
            o->SetFillColor(ToQColor(header));
    for (const char *name : {"memoItemShown", "memoDescription"})
        if (TReportObject *o = fReport->FindObject(QString::fromLatin1(name)))
            o->SetFontColor(ToQColor(text));
    WriteLog(QStringLiteral("Data ready"));
    // The rows are rewound to their first record before the layout repeats the data band over
    // them.
    dsXMLRows->First();

    // Copies PrepareError into fLastError when the layout fails.
    auto prepared = [this] {
        if (fReport->PrepareReport())
            return true;
        fLastError = fReport->PrepareError();
        return false;
    };
    if (preview) {
        if (!prepared())
            return false;
        // Its pages are painted as they come into view, and printed as the print dialog says.
        TReportPreview dialog(*fReport, kReportTitle, this);
        dialog.setObjectName(QStringLiteral("frxPreview"));
        dialog.Host.Failed = [this](const QString &why) {
            if (Host.Message)
                Host.Message(why, kReportTitle);
        };
        if (Host.ShowPreview)
            Host.ShowPreview(dialog);
        return true;
    }
    // The extension decides, whatever its letter case.
    if (QFileInfo(filename).suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0) {
        // The HTML file is laid out as one very tall first page, so no page breaks. The design's
        // own height is put back afterwards, whether the export worked or not.
        TReportPage *page = fReport->Page(0);
        const double height = page ? page->PaperHeight : 0;
        fReport->SetPaperHeight(0, kHtmlPageHeight);
        const bool ok = prepared() && fReport->ExportHtml(filename, kReportTitle, &fLastError);
        // Later previews and PDF files of this window keep the design's pages.
        fReport->SetPaperHeight(0, height);
        return ok;
    }
    // Any extension other than html writes a PDF.
    return prepared() && fReport->ExportPdf(filename, kReportTitle, &fLastError);
}

// Uses the full title text, not the shortened one on screen, together with the caption label's
// text.
QString TfSessionReport::PlendoReportFilename() const
{
    return ReportFileName(lTitle->text(), lxTitle->text());
}

void TfSessionReport::PreviewExecute()
{
    GenerateReport(QString(), true);
}

void TfSessionReport::SaveExecute()
{
    const QString chosen = Host.ChooseSaveFile ? Host.ChooseSaveFile(saveDir, PlendoReportFilename()) : QString();
    if (chosen.isEmpty())
        return;
    // Whether saving failed or not, the chosen folder becomes the next default.
    if (!GenerateReport(chosen, false) && Host.Message)
        Host.Message(QStringLiteral("The report could not be saved.\r\n%1\r\n%2").arg(QDir::toNativeSeparators(chosen), fLastError),
                     kReportTitle);
    saveDir = WithSeparator(QFileInfo(chosen).absolutePath());
}

// An empty address does nothing, and an address with a problem is named with it. Then a result of
// 2 from the privacy warning stops the send. Next, a fresh folder gets the report file; when
// writing fails, the folder is removed and the reason shown. The finished file is handed to the
// mail program with the subject and body built from translated texts.
void TfSessionReport::SendEmailExecute()
{
    const QString field = eEmailAddress->text().trimmed();
    if (field.isEmpty())
        return;
    const QString cancelled = Xl(QStringLiteral("Email cancelled"));
    // Only plain addresses reach the mail program: a refused one is named with what is wrong.
    const QString problem = EmailFieldProblem(field);
    if (!problem.isEmpty()) {
        if (Host.Message)
            Host.Message(problem, cancelled);
        return;
    }
    if (Host.HideableWarning &&
        Host.HideableWarning(QStringLiteral("ConfirmHIPAA"), QStringLiteral("Medical Record Privacy"),
                             QString::fromUtf8(kPrivacyWarningText)) == 2)
        return;
    const QString failedCaption = Xl(QStringLiteral("Email failed"));
    auto failed = [&](const QString &why) {
        WriteLog(QStringLiteral("Email: ") + why);
        if (Host.Message)
            Host.Message(QStringLiteral("The report for the email could not be written.\r\n") + why, failedCaption);
    };
    QString why;
    const QString folder = NewReportMailFolder(&why);
    if (folder.isEmpty()) {
        failed(why);
        return;
    }
    const QString path = folder + u'/' + ReportFileName(MailFileName(lTitle->text()), MailFileName(lxTitle->text()));
    if (!GenerateReport(path, false)) {
        QDir(folder).removeRecursively();
        failed(fLastError);
        return;
    }
    // Only the owner may read or write the attachment.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TReportMail mail;
    mail.addresses = SplitEmailAddresses(field);
    mail.subject = Xl(QStringLiteral("Plendo Session Report:")) + u' ' + titleString;
    mail.body = Xl(QStringLiteral("Attached is a summary of our occlusion discussion.")) + QStringLiteral("\r\n\r\n") +
                Xl(QStringLiteral("Sincerely,")) + QStringLiteral("\r\n\r\n") + reContactEmail->toPlainText();
    mail.attachment = path;
    // The result comes when xdg-email ends, which may be after this window closed: the callback
    // holds what it needs (the translator and the message box are the main window's).
    TXlate *xlator = Xlator;
    // Everything used is captured by value, since this window may be gone when the result arrives.
    SendReportMail(mail, [folder, failedCaption, xlator, message = Host.Message](int result) {
        if (result == 0)
            return; // the mail program reads the file later: it goes at the next start
        QDir(folder).removeRecursively();
        if (!message)
            return;
        std::function<QString(const QString &)> xlate;
        if (xlator)
            xlate = [xlator](const QString &text) { return xlator->Xlate(text); };
        message(MailResultText(result, xlate), failedCaption);
    });
}

// The configuration dialog gets copies of the settings, and its own translation is applied before
// it runs.
void TfSessionReport::ConfigureExecute()
{
    TfSessionReportConfig config(this);
    config.bcs = bcs;
    config.SessionConfigXML = SessionConfigXML;
    config.Contact = reContactPrint->Rtf();
    config.BaseDir = baseDir;
    if (Xlator)
        Xlator->Xlate(&config);
    if (Host.ShowConfig)
        Host.ShowConfig(config);
    RefreshSessionDate();
}

// Checking the box saves the typed email footer, unless texts are being set from code, then shows
// the print footer's plain text in a disabled box. Unchecking it restores the saved text.
void TfSessionReport::SameFooterClicked()
{
    const bool same = cbSameFooter->isChecked();
    reContactEmail->setEnabled(!same);
    if (same) {
        if (!quiesceChange)
            contactEmailString = reContactEmail->toPlainText();
        reContactEmail->setPlainText(reContactPrint->toPlainText());
    } else {
        reContactEmail->setPlainText(contactEmailString);
    }
}

// The print footer is stored as RTF. The email footer is stored only when it is not mirroring the
// print footer, so the mirrored text never overwrites the user's own.
void TfSessionReport::done(int result)
{
    quiesceChange = true;
    contactPDFString = reContactPrint->Rtf();
    if (!cbSameFooter->isChecked())
        contactEmailString = reContactEmail->toPlainText();
    sameContact = cbSameFooter->isChecked();
    ClearReportData();
    QDialog::done(result);
}

// Passes sp every text that Xl translates at send time, so collecting the window's strings
// includes them. An empty function returns at once.
void TfSessionReport::ProcessStrings(const std::function<QString(const QString &)> &sp)
{
    if (!sp)
        return;
    sp(QStringLiteral("Email cancelled"));
    sp(QStringLiteral("Email failed"));
    for (const QString &text : MailResultTexts())
        sp(text);
    for (const char *text : {"Plendo Session Report:", "Attached is a summary of our occlusion discussion.", "Sincerely,"})
        sp(QString::fromLatin1(text));
}

bool TfSessionReport::eventFilter(QObject *watched, QEvent *event)
{
    // Only the title panel drags the window; the event still goes on to QDialog.
    if (auto *w = qobject_cast<QWidget *>(watched); w && w->objectName() == QLatin1String("bpSessionTitle"))
        MoveByDrag(this, w, event, currentDragPos, currentDragControl);
    return QDialog::eventFilter(watched, event);
}
