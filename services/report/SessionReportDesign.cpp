/*
 * Provides the session report's built-in template as text, and the field lists for its two
 * datasets. The template's texts name the sources "Heading" and "Data" and their fields
 * (SESSIONNAME, ITEMNAME, IMAGE, NOTES and so on), so these lists, the names the datasets are
 * registered under and the template must agree. LoadSessionReportDesign hands the text to
 * TReport::LoadFromBytes, and SetUpSessionDataset gives each dataset the tags its XML uses. The
 * object names in the template (shapeItemShown, memoItemShown and others) are the ones the report
 * window looks up to recolour the page header.
 */
#include "SessionReportDesign.h"

#include "ReportEngine.h"

namespace {

// Lengths in millimetres; the page's content is 190 mm wide.
const char kTemplate[] = R"(<Report Name="SessionReport">
  <Page Name="Page1" Width="210" Height="279" MarginLeft="10" MarginTop="10" MarginRight="10" MarginBottom="10">
    <Band Kind="ReportTitle" Name="ReportTitle1" Height="62">
      <Memo Name="memoTitle" Left="0" Top="0" Width="190" Height="9" FontSize="16" Bold="1" Align="Center"
            Text="[Heading.&quot;CFG_TITLE&quot;]"/>
      <Memo Name="memoSessionName" Left="0" Top="10" Width="190" Height="7" FontSize="13" Bold="1" Align="Center"
            Stretch="1" Text="[Heading.&quot;SESSIONNAME&quot;]"/>
      <Memo Name="memoSessionDate" Left="0" Top="18" Width="190" Height="6" FontSize="10" Align="Center"
            Text="[Heading.&quot;SESSIONDATE&quot;]"/>
      <Picture Name="pictureLogo" Left="65" Top="26" Width="60" Height="22" Center="1"
               File="[Heading.&quot;CFG_LOGOFILE&quot;]"/>
      <Memo Name="memoIntrouction" Left="0" Top="50" Width="190" Height="6" FontSize="11" Bold="1"
            Text="[Heading.&quot;CFG_INTRODUCTION&quot;]"/>
      <Rich Name="richIntroductionText" Left="0" Top="57" Width="190" Height="5" DataField="Heading.INTRODUCTION"/>
    </Band>
    <Band Kind="PageHeader" Name="PageHeader1" Height="10">
      <Shape Name="shapeItemShown" Left="0" Top="1" Width="62" Height="8" Fill="$00FFF5E2" Frame="0"/>
      <Shape Name="shapeDescription" Left="63" Top="1" Width="127" Height="8" Fill="$00FFF5E2" Frame="0"/>
      <Memo Name="memoItemShown" Left="2" Top="2.5" Width="58" Height="6" FontSize="10" Bold="1"
            Text="[Heading.&quot;CFG_ITEMSHOWN&quot;]"/>
      <Memo Name="memoDescription" Left="65" Top="2.5" Width="123" Height="6" FontSize="10" Bold="1"
            Text="[Heading.&quot;CFG_DESCRIPTION&quot;]"/>
    </Band>
    <Band Kind="MasterData" Name="MasterData1" Height="72" DataSet="Data" KeepTogether="1" AllowSplit="1">
      <Memo Name="memoItemType" Left="0" Top="2" Width="62" Height="5" FontSize="9" Italic="1"
            Text="[Data.&quot;ITEMTYPE&quot;]"/>
      <Memo Name="memoItemTitle" Left="0" Top="7" Width="62" Height="6" FontSize="11" Bold="1" Stretch="1"
            Text="[Data.&quot;ITEMNAME&quot;]"/>
      <Picture Name="pictureItem" Left="0" Top="14" Width="62" Height="56" DataField="Data.IMAGE"/>
      <Rich Name="richDescriptionText" Left="65" Top="2" Width="125" Height="6" DataField="Data.NOTES"/>
    </Band>
    <Band Kind="ReportSummary" Name="ReportSummary1" Height="30">
      <Memo Name="memoConclusion" Left="0" Top="4" Width="190" Height="6" FontSize="11" Bold="1"
            Text="[Heading.&quot;CFG_CONCLUSION&quot;]"/>
      <Rich Name="richConclusionText" Left="0" Top="11" Width="190" Height="6" DataField="Heading.CONCLUSION"/>
      <Rich Name="richContact" Left="0" Top="20" Width="190" Height="6" DataField="Heading.CONTACT"/>
    </Band>
    <Band Kind="PageFooter" Name="PageFooter1" Height="9">
      <Memo Name="memoFootSessionName" Left="0" Top="3" Width="68" Height="5" FontSize="8"
            Text="[Heading.&quot;CFG_TITLE&quot;]"/>
      <Memo Name="Memo1" Left="68" Top="3" Width="74" Height="5" FontSize="8" Align="Center"
            Text="[Heading.&quot;SESSIONNAME&quot;]"/>
      <Memo Name="memoFootPage" Left="142" Top="3" Width="9" Height="5" FontSize="8" Align="Right" WordWrap="0"
            Text="Page"/>
      <Memo Name="Page" Left="151.5" Top="3" Width="11" Height="5" FontSize="8" Align="Center" WordWrap="0"
            Text="[Page#]"/>
      <Memo Name="memoFootOf" Left="162.5" Top="3" Width="5" Height="5" FontSize="8" Align="Center" WordWrap="0"
            Text="of"/>
      <Memo Name="TotalPages" Left="168" Top="3" Width="22" Height="5" FontSize="8" WordWrap="0"
            Text="[TotalPages#]"/>
    </Band>
  </Page>
</Report>
)";

// A wide string field of the given size; per the header, values longer than the size arrive cut.
TFieldDef wide(const char *name, int size)
{
    TFieldDef f;
    f.Name = QString::fromLatin1(name);
    f.DataType = TFieldType::ftWideString;
    f.Size = size;
    return f;
}

// A picture field. It has no size, because it holds the picture's bytes; the rows' IMAGE field is
// what pictureItem's DataField reads.
TFieldDef graphic(const char *name)
{
    TFieldDef f;
    f.Name = QString::fromLatin1(name);
    f.DataType = TFieldType::ftGraphic;
    return f;
}

} // namespace

// The array holds no embedded NUL, so the whole template text up to its terminator is copied.
QByteArray SessionReportTemplate()
{
    return QByteArray(kTemplate);
}

// The heading is a single record. Besides the session's own texts (name, date, introduction,
// conclusion, contact), it carries the CFG_ captions the template's memos print, the logo file the
// picture reads, and the two header colours the window applies before layout.
std::vector<TFieldDef> SessionHeadingFields()
{
    return {wide("SESSIONNAME", 50),      wide("SESSIONDATE", 60),        wide("INTRODUCTION", 4000),
            wide("CONCLUSION", 4000),     wide("CONTACT", 4000),          wide("CFG_TITLE", 80),
            wide("CFG_INTRODUCTION", 80), wide("CFG_CONCLUSION", 80),     wide("CFG_PICTURE", 80),
            wide("CFG_ANIMATION", 80),    wide("CFG_ITEMSHOWN", 20),      wide("CFG_DESCRIPTION", 80),
            wide("CFG_LOGOFILE", 400),    graphic("CFG_LOGO"),            wide("CFG_HEADERCOLOR", 20),
            wide("CFG_HEADERTEXTCOLOR", 20)};
}

// One record for each item shown. The MasterData band repeats over these and prints ITEMTYPE,
// ITEMNAME, the IMAGE picture and the NOTES rich text.
std::vector<TFieldDef> SessionRowsFields()
{
    return {wide("ITEMNAME", 60), wide("ITEMTYPE", 10), wide("IMAGEFILE", 250), graphic("IMAGE"),
            wide("NOTES", 8192)};
}

// The tag names must be the ones used in the XML the dataset is later given. Values are read from
// attributes instead of child text.
void SetUpSessionDataset(TXMLDataset &dataset, const std::vector<TFieldDef> &fields)
{
    dataset.SetTagDataset(QStringLiteral("DataSet"));
    dataset.SetTagFields(QStringLiteral("Fields"));
    dataset.SetTagData(QStringLiteral("Data"));
    dataset.SetTagRow(QStringLiteral("Row"));
    dataset.SetTagValue(QStringLiteral("V"));
    dataset.SetUseAttributes(true);
    dataset.SetPersistentFields(fields);
}

// The built-in text parses and leaves the page room for its bands, so this replaces any design
// loaded earlier; the result is therefore not checked.
void LoadSessionReportDesign(TReport &report)
{
    report.LoadFromBytes(SessionReportTemplate());
}
