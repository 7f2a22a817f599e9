/*
 * Builds and draws the session event log grid, where row 0 is the header and each later row
 * mirrors one child of the session record XML, plus a tentative END while recording.
 * RefreshSessionLog rebuilds the rows through FillHeader and FillRow, tags each row as outside,
 * start, inside or end a session, sizes the columns through PaneResize, scrolls the selection into
 * view and enables the session commands to match the selected row. The grid calls back into the
 * drawing, mouse and wheel handlers, which read the cached cells in sessionData. The selected row
 * is shared with the record through fRecord.sessionSelectedRow, and an open notes window follows
 * it.
 */
#include "SessionLog.h"

#include <algorithm>

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "AboutBox.h"
#include "AsciiCase.h"
#include "DatePattern.h"
#include "ElementHandle.h"
#include "MainActions.h"
#include "PathTemplates.h"
#include "PlendoMain.h"
#include "QuilPanel.h"
#include "SessionLogBar.h"
#include "SessionLogGrid.h"
#include "SessionRecord.h"
#include "TimeStamp.h"
#include "TitleBar.h"
#include "UsageCounter.h"
#include "UserData.h"
#include "WindowFrame.h"
#include "XML.h"

namespace {

constexpr TColor kGridLine = 0xC2C2C2;
constexpr TColor kHeaderTop = 0x13110F;
constexpr TColor kHeaderBottom = 0x272524;
constexpr TColor kTextColor = 0x13110F;
constexpr TColor kSessionMarkerColor = 0x4696F7;
constexpr TColor kInsideColor = 0x8FC0FA;
constexpr TColor kSelectedTowards = 0x7E5D19;
// The first character of a column-3 cell is the box. A checked box means the row is included;
// clicking a checked box sets kExclude.
const QChar kChecked(0x2611);
const QChar kUnchecked(0x2610);
// Set to "Y" on an element left out of the report, and removed when it is included again.
const QString kExclude = QStringLiteral("EXCLUDEFROMREPORT");

// The header as the translator stores it: a line per column, "\" a line break, the part after
// "\\" only measured.
const QString kHeader = QStringLiteral("Date / Time\\\\<datetime>\r\nType\\\\Movie\\Image\r\nEvent\r\n Include \\in\\report");

// Compares MARKTYPE in ASCII without regard to case, and only for session marker elements.
bool MarkType(const TXMLElement *e, QStringView type)
{
    return IsSessionMarker(e) && AsciiEqualText(e->GetAttribute(QStringLiteral("MARKTYPE")), type);
}

// The file name of a stored name, whichever separator it uses.
QString FilePart(const QString &name)
{
    return ExtractFileName(name);
}

} // namespace

// A pane whose layout is a QVBoxLayout gets the widgets added to it, and a pane with no layout
// gets a new one. With any other layout, layout stays null and the widgets are only parented on
// the pane.
TSessionLog::TSessionLog(TfPlendo &form) : fForm(form), fRecord(form.SessionRecord())
{
    QWidget *pane = form.Frame().bpSessionLog;
    auto *layout = qobject_cast<QVBoxLayout *>(pane->layout());
    if (!layout && !pane->layout()) {
        layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    dgSessionLog = new TSessionLogGrid(pane);
    // Bold 14-pixel Tahoma: DejaVu Sans stands in for it here.
    fGridFont = QFont(QStringLiteral("DejaVu Sans"));
    fGridFont.setPixelSize(14);
    fGridFont.setBold(true);
    dgSessionLog->setFont(fGridFont);
    // Rows are the font's height plus 8 pixels.
    dgSessionLog->DefaultRowHeight = QFontMetrics(fGridFont).height() + 8;
    // Never shown; its 18-pixel font is what DrawCell uses to draw the check marks.
    lCheckBox = new QLabel(pane);
    lCheckBox->setObjectName(QStringLiteral("lCheckBox"));
    QFont check(QStringLiteral("DejaVu Sans"));
    check.setPixelSize(18);
    lCheckBox->setFont(check);
    lCheckBox->hide();
    // Shows the scroll figures, and only in debug mode (see PaneResize).
    lScrollData = new QLabel(pane);
    lScrollData->setObjectName(QStringLiteral("lScrollData"));
    lScrollData->hide();
    bpSessionBar = new TSessionBar(pane, form.Actions());
    if (layout) {
        layout->addWidget(dgSessionLog, 1);
        layout->addWidget(lScrollData);
        layout->addWidget(bpSessionBar);
    }

    dgSessionLog->DrawCell = [this](QPainter &p, int col, int row, const QRect &r) { dgSessionLogDrawCell(p, col, row, r); };
    dgSessionLog->CellClick = [this](int col, int row) { dgSessionLogClick(col, row); };
    dgSessionLog->CellDoubleClick = [this](int col, int row) { dgSessionLogDblClick(col, row); };
    // The grid reports a negative column when the mouse leaves the cells.
    dgSessionLog->MouseCell = [this](int col, int row, QPoint pos) {
        if (col < 0)
            dgSessionLogMouseLeave();
        else
            dgSessionLogMouseMove(col, row, pos);
    };
    dgSessionLog->Wheel = [this](int notches) { dgSessionLogWheel(notches); };
    dgSessionLog->Resized = [this] { PaneResize(); };

    // The balloon: after 1.5 s, and never hidden by time.
    fHintDelay.setSingleShot(true);
    fHintDelay.setInterval(1500);
    QObject::connect(&fHintDelay, &QTimer::timeout, dgSessionLog, [this] { ShowHint(); });

    // Row 0 is the header, so sessionData is never empty, even before the first refresh.
    sessionData.push_back(std::make_unique<TSessionRow>());
    BindActions();
}

TSessionLog::~TSessionLog()
{
    // The grid outlives this object (the form frees its widgets last): it must not call back.
    dgSessionLog->DrawCell = nullptr;
    dgSessionLog->CellClick = nullptr;
    dgSessionLog->CellDoubleClick = nullptr;
    dgSessionLog->MouseCell = nullptr;
    dgSessionLog->Wheel = nullptr;
    dgSessionLog->Resized = nullptr;
}

void TSessionLog::BindActions()
{
    TMainActions &a = fForm.Actions();
    // The arrow keys and the session up/down commands share the same handlers.
    a.Bind(QStringLiteral("aKeyDown"), [this](QObject *) { SessionDown(); });
    a.Bind(QStringLiteral("aSessionDown"), [this](QObject *) { SessionDown(); });
    a.Bind(QStringLiteral("aKeyUp"), [this](QObject *) { SessionUp(); });
    a.Bind(QStringLiteral("aSessionUp"), [this](QObject *) { SessionUp(); });
}

QString TSessionLog::Translate(const QString &text) const
{
    return fForm.AboutBox().Xlate(text);
}

bool TSessionLog::LogVisible() const
{
    return fForm.Frame().bpSessionLog->isVisible();
}

void TSessionLog::Count(const QString &usage) const
{
    if (IUsageCounter *counter = fForm.bcsMain())
        counter->TrackString(usage, false);
}

// Row 0 (the header) and rows out of range give null.
TXMLElement *TSessionLog::RowElement(int row) const
{
    return row > 0 && row < int(sessionData.size()) ? sessionData[size_t(row)]->element : nullptr;
}

// ---- Widest sample date ------------------------------------------------------------------------

QDateTime TSessionLog::getLongestFormattedDate()
{
    // The result is cached per format string and recomputed only when the date-time format
    // changes. The code picks the widest month sample, then tries the six days beside it so every
    // weekday is measured, then two-digit morning and afternoon times.
    const QString format = fRecord.getDateTimeFormat(dtfsBoth);
    if (longestFormattedDate.isValid() && format == fLongestFormat)
        return longestFormattedDate;
    const QFontMetrics fm(fGridFont);
    auto width = [&](const QDateTime &m) { return fm.horizontalAdvance(FormatDateTime(format, m)); };
    // One Tuesday with a two-digit day in every month of 2022.
    static const int days[12] = {25, 22, 22, 26, 24, 21, 26, 23, 20, 25, 22, 20};
    QDateTime best;
    int bestWidth = -1;
    int bestMonth = 1;
    for (int m = 1; m <= 12; ++m) {
        const QDateTime d(QDate(2022, m, days[m - 1]), QTime(0, 0));
        if (const int w = width(d); w > bestWidth) {
            best = d;
            bestWidth = w;
            bestMonth = m;
        }
    }
    // The widest day name lies within the week around it.
    const int step = (bestMonth == 4 || bestMonth == 7) ? -1 : 1;
    const QDateTime monthDate = best;
    for (int i = 1; i <= 6; ++i) {
        const QDateTime d = monthDate.addDays(i * step);
        if (const int w = width(d); w > bestWidth) {
            best = d;
            bestWidth = w;
        }
    }
    // A morning time with two-digit parts, then the same in the afternoon.
    QDateTime t = best.addMSecs(((10 * 60 + 22) * 60 + 22) * 1000 + 222);
    for (int i = 0; i < 2; ++i) {
        if (const int w = width(t); w > bestWidth) {
            best = t;
            bestWidth = w;
        }
        // The second pass measures 22:22:22.222, which differs from the morning time in 24-hour
        // and AM/PM formats.
        t = t.addSecs(12 * 3600);
    }
    longestFormattedDate = best;
    fLongestFormat = format;
    return best;
}

// ---- Rebuild -----------------------------------------------------------------------------------

void TSessionLog::FillHeader()
{
    // Example: the type line, "Type\\Movie\Image", splits on "\" into "Type", "", "Movie",
    // "Image". The empty piece is skipped, so the width is the widest of three words and the
    // height is three lines. The cell itself keeps only "Type", the part before the double
    // backslash.
    TSessionRow &header = *sessionData[0];
    const QStringList lines = Translate(kHeader).split(QStringLiteral("\r\n"));
    const QFontMetrics fm(fGridFont);
    const int columns = 4;
    header.cells.clear();
    header.widths.assign(columns, 0);
    header.element = nullptr;
    header.kind = 0;
    int headerHeight = 0;
    minimumGridWidth = 0;
    for (int c = 0; c < columns; ++c) {
        const QString text = c < lines.size() ? lines[c] : QString();
        int w = 0;
        int h = 0;
        for (QString piece : text.split(u'\\')) {
            // The <datetime> piece is measured as the widest sample moment, so the column fits any
            // date in the current format.
            if (piece.contains(QLatin1String("<datetime>")))
                piece = FormatDateTime(fRecord.getDateTimeFormat(dtfsBoth), getLongestFormattedDate());
            if (piece.isEmpty())
                continue;
            w = std::max(w, fm.horizontalAdvance(piece));
            h += fm.height();
        }
        // The check column gets 16 pixels of padding, the others 8.
        w += c == 3 ? 16 : 8;
        header.widths[size_t(c)] = w;
        headerHeight = std::max(headerHeight, h);
        const qsizetype cut = text.indexOf(QLatin1String("\\\\"));
        header.cells.append(cut >= 0 ? text.left(cut) : text);
        // minimumGridWidth adds one grid line per column to the columns' natural widths.
        minimumGridWidth += w + dgSessionLog->GridLineWidth;
    }
    dgSessionLog->SetColCount(columns);
    dgSessionLog->SetHeaderHeight(headerHeight);
}

// Marker rows hold type, a Notes flag, title with moment, and check line. Item rows hold moment,
// type, name, and check line. Both end in the column-3 check cell that AddCheckBoxLine appends.
void TSessionLog::FillRow(TSessionRow &row, TXMLElement *e, int kind)
{
    row.element = e;
    row.kind = kind;
    row.widths.clear();
    row.cells.clear();
    row.shorterDates.clear();
    if (IsSessionMarker(e)) {
        const bool start = MarkType(e, u"START");
        row.cells << Translate(e->GetAttribute(QStringLiteral("MARKTYPE")));
        row.cells << (e->FirstElement(QStringLiteral("NOTES")) ? QStringLiteral("Notes") : QString());
        row.cells << e->GetAttribute(QStringLiteral("TITLE")) + QStringLiteral(" (") + fRecord.FormatXMLTimeStamp(e) + u')';
        AddCheckBoxLine(Translate(start ? QStringLiteral("Intro") : QStringLiteral("Concl")), row.cells, e, kExclude);
        return;
    }
    row.cells << fRecord.FormatXMLTimeStamp(e);
    // The same moment with the short date, then the time alone: what a narrow column shows.
    const qint64 stamp = e->GetAttribute(QStringLiteral("TIMESTAMP")).toLongLong();
    const QDateTime moment = stamp != 0 ? TimeStampValueToDateTime(stamp) : QDateTime();
    if (moment.isValid()) {
        const QString time = fRecord.getDateTimeFormat(dtfsTime);
        for (const QString &format : {DefaultFormatSettings().ShortDateFormat + u' ' + time, time}) {
            const QString text = FormatDateTime(format, moment);
            // Forms that repeat one already listed or the full text are dropped, so FittedText
            // only tries ones that actually differ.
            if (!row.shorterDates.contains(text) && text != row.cells[0])
                row.shorterDates << text;
        }
    }
    QString type;
    // "MOVIE" becomes "Movie" before translation; other element names leave the type empty.
    if (AsciiEqualText(e->Name(), u"MOVIE") || AsciiEqualText(e->Name(), u"IMAGE"))
        type = Translate(e->Name().left(1).toUpper() + e->Name().mid(1).toLower());
    row.cells << type;
    TUserData *data = fForm.UserData();
    // A hidden picture keeps its masked name: the look-up would find its catalogue element's.
    QString name = fForm.PictureHidden(e) ? Translate(TSessionRecord::MaskedAttribute(QStringLiteral("DISPLAYNAME")))
                   : data                 ? data->IndirectAttributeFromXMLdefault(e, QStringLiteral("DISPLAYNAME"))
                                          : e->GetAttribute(QStringLiteral("DISPLAYNAME"));
    // With no display name, the file name of FILENAME is shown.
    if (name.isEmpty())
        name = FilePart(e->GetAttribute(QStringLiteral("FILENAME")));
    row.cells << name;
    AddCheckBoxLine(Translate(QStringLiteral("Notes")), row.cells, e, kExclude);
}

void TSessionLog::RefreshSessionLog(bool)
{
    // Keeps row 0 for the header, which FillHeader writes in place.
    if (sessionData.empty())
        sessionData.push_back(std::make_unique<TSessionRow>());
    FillHeader();

    // The rows, classified in record order: a START opens a session, an END closes it.
    std::vector<TXMLElement *> elements;
    if (TXMLElement *record = fRecord.SessionRecordXML())
        for (int i = 0; i < record->ElementCount(); ++i)
            elements.push_back(record->GetElement(i));
    // While recording, the tentative END is added as the last row.
    if (fRecord.Recording())
        elements.push_back(fRecord.GetTentativeEndSession());
    // Example: item, START, item, END, item are tagged outside, start, inside, end, outside. Any
    // marker that is not a START closes the session.
    int state = rkOutside;
    size_t r = 1;
    for (TXMLElement *e : elements) {
        int kind = state;
        if (MarkType(e, u"START")) {
            kind = rkStart;
            state = rkInside;
        } else if (IsSessionMarker(e)) {
            kind = rkEnd;
            state = rkOutside;
        }
        // Row objects are reused and only added when there are more elements; the resize below
        // drops the rows left over.
        if (r >= sessionData.size())
            sessionData.push_back(std::make_unique<TSessionRow>());
        FillRow(*sessionData[r], e, kind);
        ++r;
    }
    sessionData.resize(r);
    dgSessionLog->SetRowCount(int(r));
    const QFontMetrics fm(fGridFont);
    fLongestEvent = 0;
    // The items' names: a marker's title (with its moment) may end in an ellipsis.
    for (size_t i = 1; i < sessionData.size(); ++i)
        if (sessionData[i]->kind == rkOutside || sessionData[i]->kind == rkInside)
            fLongestEvent = std::max(fLongestEvent, fm.horizontalAdvance(sessionData[i]->cells.value(2)) + 8);

    // The target row is brought into view; the top row stays when it shows already.
    int target = fRecord.sessionSelectedRow;
    if (target < 1) {
        TXMLElement *last = fForm.Elements().lastSessionPreview;
        target = dgSessionLog->RowCount();
        for (size_t i = 1; last && i < sessionData.size(); ++i)
            if (sessionData[i]->element == last)
                target = int(i);
    }
    const int top = dgSessionLog->TopRow();
    const int shown = dgSessionLog->VisibleRowCount();
    // Example: top 5 with 10 rows shown and target 20 moves the top to 11, so row 20 becomes the
    // last visible row.
    if (target < top || target >= top + shown)
        dgSessionLog->SetTopRow(std::max(1, target - shown + 1));

    fForm.Frame().Title->resetPageTitle(6, tmDefault, Translate(QStringLiteral("Session Recording Event Log")));
    CheckSessionRecordState();
    PaneResize();
    dgSessionLog->viewport()->update();
    UpdateScrollInfo(dgSessionLog, true);
    // Applying the selection again also moves an open notes window to the selected element.
    SetSessionSelectedRow(fRecord.sessionSelectedRow);
}

void TSessionLog::PaneResize()
{
    QString figures;
    UpdateScrollInfo(dgSessionLog, false, &figures);
    const bool debug = fForm.CommandLine().debugMode > 0;
    lScrollData->setVisible(debug && dgSessionLog->isVisible());
    if (debug && !figures.isEmpty())
        lScrollData->setText(figures);
    // Before the first FillHeader there are no header widths to size from.
    if (sessionData.empty() || sessionData[0]->widths.size() < 4)
        return;
    const std::vector<int> &widths = sessionData[0]->widths;
    int date = widths[0];
    int event = widths[2];
    ColumnWidthsFor(dgSessionLog->ClientWidth(), date, event);
    for (int c = 0; c < int(widths.size()); ++c)
        dgSessionLog->SetColWidth(c, c == 0 ? date : c == 2 ? event : widths[size_t(c)]);
}

void TSessionLog::ColumnWidthsFor(int clientWidth, int &dateWidth, int &eventWidth) const
{
    const std::vector<int> &widths = sessionData[0]->widths;
    const int others = widths[1] + widths[3] + dgSessionLog->GridLineWidth * 4;
    // The Event column is what a user reads: the Date/Time column has what is left after the
    // room the names want, down to its shortest form.
    dateWidth = std::clamp(clientWidth - others - EventColumnWanted(), std::min(DateColumnMinimum(), widths[0]), widths[0]);
    // The Event column takes the rest, and never less than a name needs: a pane too narrow even
    // then scrolls sideways rather than hide it.
    eventWidth = std::max(clientWidth - others - dateWidth, EventColumnMinimum());
}

// The header's own width, or kEventColumnLetters average characters, whichever is larger.
int TSessionLog::EventColumnMinimum() const
{
    const int header = sessionData.empty() || sessionData[0]->widths.size() < 3 ? 0 : sessionData[0]->widths[2];
    return std::max(header, QFontMetrics(fGridFont).averageCharWidth() * kEventColumnLetters);
}

// The longest name, capped at kEventColumnMostLetters average characters and never below the
// minimum.
int TSessionLog::EventColumnWanted() const
{
    const int most = QFontMetrics(fGridFont).averageCharWidth() * kEventColumnMostLetters;
    return std::max(EventColumnMinimum(), std::min(fLongestEvent, most));
}

int TSessionLog::DateColumnMinimum() const
{
    // The time alone, and the marker rows' START and END.
    const QFontMetrics fm(fGridFont);
    // 22:22:22 gives two digits in every part, plus 8 pixels of padding.
    int w = fm.horizontalAdvance(
        FormatDateTime(fRecord.getDateTimeFormat(dtfsTime), QDateTime(QDate(2022, 1, 25), QTime(22, 22, 22))));
    for (const char *type : {"START", "END"})
        w = std::max(w, fm.horizontalAdvance(Translate(QString::fromLatin1(type))));
    return w + 8;
}

// Returns the full text when it fits. For column 0 it next tries the shorter forms in order (short
// date with time, then time alone). Failing those, it cuts the shortest form, or the text itself,
// with an ellipsis.
QString TSessionLog::FittedText(int col, int row, int width) const
{
    const TSessionRow &data = *sessionData[size_t(row)];
    const QString &text = data.cells[col];
    const QFontMetrics fm(fGridFont);
    if (fm.horizontalAdvance(text) <= width)
        return text;
    if (col == 0)
        for (const QString &shorter : data.shorterDates)
            if (fm.horizontalAdvance(shorter) <= width)
                return shorter;
    return fm.elidedText(col == 0 && !data.shorterDates.isEmpty() ? data.shorterDates.last() : text, Qt::ElideRight, width);
}

// Writes the record's shared selection. An open notes window switches to the new row's element;
// the header and out-of-range rows leave it alone.
void TSessionLog::SetSessionSelectedRow(int value)
{
    fRecord.sessionSelectedRow = value;
    dgSessionLog->SetRow(value);
    if (fRecord.formSessionNotes && fRecord.formSessionNotes->Visible())
        if (TXMLElement *e = RowElement(value))
            fRecord.EditSessionNotes(e, true);
}

void TSessionLog::SelectAfterLastEntry()
{
    const TXMLElement *record = fRecord.SessionRecordXML();
    // Rows 1 to n hold the record's n elements, so n + 1 lies past them; without a record, row 1
    // is chosen.
    SetSessionSelectedRow(record ? record->ElementCount() + 1 : 1);
}

void TSessionLog::CheckSessionRecordState()
{
    fRecord.CheckSessionRecordState();
    int &selected = fRecord.sessionSelectedRow;
    // A selection past the grid's rows is pulled back to the record's element count.
    if (selected >= dgSessionLog->RowCount()) {
        TXMLElement *record = fRecord.SessionRecordXML();
        selected = record ? record->ElementCount() : 0;
    }
    // A negative selection leaves the actions' enabled state as it was.
    if (selected < 0)
        return;
    const int kind = selected < int(sessionData.size()) ? sessionData[size_t(selected)]->kind : rkOutside;
    TMainActions &a = fForm.Actions();
    auto enable = [&a](const char *name, bool on) {
        if (QAction *action = a[name])
            action->setEnabled(on);
    };
    // Delete is enabled for kinds from rkEnd to rkStart. Insert is enabled only outside a session,
    // and Start and End outside or inside one.
    enable("aSessionDelete", kind >= rkEnd && kind <= rkStart);
    enable("aSessionInsert", kind == rkOutside);
    enable("aSessionStart", kind == rkOutside || kind == rkInside);
    enable("aSessionEnd", kind == rkOutside || kind == rkInside);
}

// ---- Drawing -----------------------------------------------------------------------------------

void TSessionLog::dgSessionLogDrawCell(QPainter &p, int col, int row, const QRect &cell)
{
    const int line = dgSessionLog->GridLineWidth;
    QRect rect = cell;
    // 1: the grid lines, then the rest of the cell inside them
    p.setPen(ToQColor(kGridLine));
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    if (col > 0)
        p.drawLine(rect.topLeft(), rect.bottomLeft());
    rect.adjust(col > 0 ? 1 : 0, 0, 0, -1);

    // 2: only cells with a text
    if (row < 0 || row >= int(sessionData.size()) || col >= sessionData[size_t(row)]->cells.size())
        return;
    const TSessionRow &data = *sessionData[size_t(row)];
    QString text = data.cells[col];
    if (text.isEmpty())
        return;
    const bool header = row == 0;
    TColor textColor = kTextColor;
    if (header) {
        DrawGradient(p, rect, gtVertical, kHeaderBottom, kHeaderTop);
        textColor = clWhite;
        text.replace(u'\\', u'\n');
    } else {
        TColor back = clWhite;
        if (data.kind == rkEnd || data.kind == rkStart)
            back = kSessionMarkerColor;
        else if (data.kind == rkInside)
            back = kInsideColor;
        // The selected row's background is blended towards kSelectedTowards.
        if (row == fRecord.sessionSelectedRow)
            back = InterpolateColor(back, kSelectedTowards, 1, 3);
        p.fillRect(rect, ToQColor(back));
    }

    // 3: the text's place and alignment
    QRect textRect = rect.adjusted(line + 3, 1, 0, 0);
    int align = Qt::AlignVCenter;
    switch (col) {
    case 0:
        align |= Qt::AlignRight;
        textRect.setRight(rect.right() - (line + 3));
        break;
    case 1:
        align |= Qt::AlignHCenter;
        textRect.setLeft(textRect.left() - (line + 1));
        break;
    case 3:
        // A check cell holding only the box is centred like the header.
        if (header || text.size() == 1) {
            align |= Qt::AlignHCenter;
            textRect.setLeft(textRect.left() - (line + 1));
        } else {
            align |= Qt::AlignLeft;
        }
        break;
    default:
        align |= Qt::AlignLeft;
        break;
    }
    // Single-line headers sit at the bottom, in line with the last line of the multi-line ones.
    if (header && !text.contains(u'\n'))
        align = (align & ~Qt::AlignVCenter) | Qt::AlignBottom;
    if (!header)
        align |= Qt::TextSingleLine;
    // The hovered check cell draws its text in the marker colour; MouseMove redraws both the old
    // and the new cell.
    if (col == 3 && !header && dgSessionMousePos == QPoint(col, row))
        textColor = kSessionMarkerColor;
    // A narrow Date/Time or Event column: a shorter form of the moment, a name cut with an ellipsis.
    if (!header && (col == 0 || col == 2))
        text = FittedText(col, row, textRect.width());
    else if (header && !text.contains(u'\n'))
        text = QFontMetrics(fGridFont).elidedText(text, Qt::ElideRight, textRect.width());
    p.setPen(ToQColor(textColor));
    p.setBrush(Qt::NoBrush);

    // 4: the check mark in its own font, the rest after it
    if (col == 3 && !header && (text.startsWith(kChecked) || text.startsWith(kUnchecked))) {
        const QFont checkFont = lCheckBox->font();
        p.setFont(checkFont);
        p.drawText(textRect, align, text.left(1));
        // The rest of the text starts after the width of the check glyph in its own font.
        textRect.setLeft(textRect.left() + QFontMetrics(checkFont).horizontalAdvance(kChecked));
        text = text.mid(1);
    }
    p.setFont(fGridFont);
    p.drawText(textRect, align, text);
}

// ---- Mouse and keys ----------------------------------------------------------------------------

void TSessionLog::dgSessionLogClick(int col, int row)
{
    // Clicks on the header or outside the rows skip straight to the refresh at the end.
    if (row > 0 && row < int(sessionData.size())) {
        TSessionRow &data = *sessionData[size_t(row)];
        if (col == 3 && !data.cells.isEmpty() && data.cells.size() > 3 && !data.cells[3].isEmpty()) {
            QString &text = data.cells[3];
            const bool nowExcluded = text.startsWith(kChecked);
            // Example: a cell that starts with the checked box becomes unchecked, and the element
            // gets EXCLUDEFROMREPORT="Y".
            text[0] = nowExcluded ? kUnchecked : kChecked;
            if (data.element) {
                if (nowExcluded)
                    data.element->SetAttribute(kExclude, QStringLiteral("Y"));
                else
                    data.element->clearAttribute(kExclude);
            }
            Count(QStringLiteral("Session Report: include notes"));
        }
        if (data.element)
            fRecord.EditSessionNotes(data.element, true);
        fRecord.sessionSelectedRow = row;
    }
    // The refresh redraws the toggled box and the new selection.
    RefreshSessionLog(false);
}

void TSessionLog::dgSessionLogDblClick(int col, int row)
{
    TXMLElement *e = RowElement(row);
    if (!e)
        return;
    // Column 1 opens the notes. Column 2 renames a START or edits another row's notes. Other
    // columns do nothing and skip the refresh.
    if (col == 1) {
        fRecord.EditSessionNotes(e, false);
    } else if (col == 2) {
        if (MarkType(e, u"START")) {
            fRecord.EditSessionTitle(e, true, false, snmRename);
            Count(QStringLiteral("Session Log: Edit Title"));
        } else {
            fRecord.EditSessionNotes(e, false);
            Count(QStringLiteral("Session Log: Edit notes"));
        }
    } else {
        return;
    }
    RefreshSessionLog(false);
}

void TSessionLog::dgSessionLogMouseMove(int col, int row, QPoint globalPos)
{
    // A move within the same cell does nothing, so the hint delay is not restarted on every pixel.
    if (QPoint(col, row) == dgSessionMousePos)
        return;
    const QPoint was = dgSessionMousePos;
    if (row < 0 || row >= dgSessionLog->RowCount()) {
        dgSessionLogMouseLeave();
        return;
    }
    dgSessionMousePos = QPoint(col, row);
    static const char *const hints[4] = {"Date and time you selected an item to show",
                                         "Whether the item was an movie or an image",
                                         "Name of the item that was shown",
                                         "Whether to include this item in the session report"};
    hintText = col >= 0 && col < 4 ? Translate(QString::fromLatin1(hints[col])) : QString();
    Q_UNUSED(globalPos);
    QToolTip::hideText();
    // Each new cell restarts the delay, so the hint appears only after the mouse has rested 1.5 s
    // in one cell.
    fHintDelay.start();
    if (was.x() == 3)
        dgSessionLog->RedrawCell(was.x(), was.y());
    if (col == 3)
        dgSessionLog->RedrawCell(col, row);
}

void TSessionLog::ShowHint()
{
    const QRect cell = dgSessionLog->CellRect(dgSessionMousePos.x(), dgSessionMousePos.y());
    if (hintText.isEmpty() || cell.isEmpty())
        return;
    const QPoint at = dgSessionLog->viewport()->mapToGlobal(cell.bottomLeft());
    // Given the cell as its rectangle, the tooltip hides once the mouse leaves the cell, and
    // otherwise stays for an hour.
    QToolTip::showText(at, hintText, dgSessionLog->viewport(), cell, 3600 * 1000);
}

void TSessionLog::dgSessionLogMouseLeave()
{
    const QPoint was = dgSessionMousePos;
    dgSessionMousePos = QPoint(-1, -1);
    hintText.clear();
    fHintDelay.stop();
    QToolTip::hideText();
    if (was.x() >= 0)
        dgSessionLog->RedrawCell(was.x(), was.y());
}

void TSessionLog::dgSessionLogWheel(int notches)
{
    TSessionLogGrid *g = dgSessionLog;
    // One row per wheel event, however many notches it carries. Scrolling down stops one row short
    // of RowCount minus the visible rows, and scrolling up stops at the fixed rows.
    if (notches > 0) {
        if (g->TopRow() < g->RowCount() - g->VisibleRowCount() - 1)
            g->SetTopRow(g->TopRow() + 1);
    } else if (notches < 0) {
        if (g->TopRow() > TSessionLogGrid::FixedRows)
            g->SetTopRow(g->TopRow() - 1);
    }
}

// Scrolls as little as possible: the row becomes the top row when it is above the view, or the
// bottom row when it is below.
void TSessionLog::CheckVisible(int row)
{
    TSessionLogGrid *g = dgSessionLog;
    if (row < g->TopRow())
        g->SetTopRow(row);
    else if (row >= g->TopRow() + g->VisibleRowCount())
        g->SetTopRow(row - g->VisibleRowCount() + 1);
}

// Redraws every column of both rows: the old and new selection.
void TSessionLog::RedrawCells(int row1, int row2)
{
    for (int c = 0; c < dgSessionLog->ColCount(); ++c) {
        dgSessionLog->RedrawCell(c, row1);
        dgSessionLog->RedrawCell(c, row2);
    }
}

void TSessionLog::SessionDown()
{
    if (!LogVisible())
        return;
    const int was = fRecord.sessionSelectedRow;
    // Example: with 5 rows (the header plus 4), a selection at row 4 cannot move down.
    if (was + 1 >= dgSessionLog->RowCount())
        return;
    SetSessionSelectedRow(was + 1);
    CheckVisible(was + 1);
    CheckSessionRecordState();
    RedrawCells(was, was + 1);
}

void TSessionLog::SessionUp()
{
    if (!LogVisible())
        return;
    const int was = fRecord.sessionSelectedRow;
    // Row 1 is the first data row; the header can never be selected.
    if (was <= 1)
        return;
    SetSessionSelectedRow(was - 1);
    CheckVisible(was - 1);
    CheckSessionRecordState();
    RedrawCells(was, was - 1);
}

// ---- Lifetime ----------------------------------------------------------------------------------

void TSessionLog::ForgetElement(const TXMLElementHolder *subtree)
{
    // Rows pointing into a freed subtree lose their element, so RowElement, clicks and notes edits
    // then see null.
    for (auto &row : sessionData)
        if (row->element && ElementInSubtree(row->element, subtree))
            row->element = nullptr;
}

void TSessionLog::Clear()
{
    sessionData.clear();
    // Keeps the header row, so sessionData is never empty.
    sessionData.push_back(std::make_unique<TSessionRow>());
    if (dgSessionLog)
        dgSessionLog->SetRowCount(1);
}
