#pragma once
// The session report's built-in design (used until a template file is chosen) and the fields its
// two datasets present: the heading (one record) and the rows (one record per item shown).
#include <vector>

#include <QByteArray>

#include "xmlDataSet.h"

class TReport;

// The built-in design as template text (the format of ReportEngine.h): paper 210 x 279 mm, margins
// 10 mm; report title, page header, master data over "Data", report summary and page footer.
QByteArray SessionReportTemplate();

// The sizes that count for the values the report shows (longer values arrive cut, rich text whole).
std::vector<TFieldDef> SessionHeadingFields();
std::vector<TFieldDef> SessionRowsFields();

// Gives a dataset the session report's settings: the tags "DataSet", "Fields", "Data", "Row", "V",
// values in attributes, and the fields above.
void SetUpSessionDataset(TXMLDataset &dataset, const std::vector<TFieldDef> &fields);

// Loads the built-in design into the report (always succeeds).
void LoadSessionReportDesign(TReport &report);
