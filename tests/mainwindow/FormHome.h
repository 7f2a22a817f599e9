#pragma once
// A temporary home for tests that make the main form: the program's globals reset, every box
// answered No, the form's hooks cleared (saving succeeds without writing), the what's-new notes
// counted as read (no viewer window over the form), and the form freed before the home goes.
#include <memory>

#include "AboutBox.h"
#include "DataTestSupport.h"
#include "DialogMessage.h"
#include "PlendoMain.h"
#include "RegConfig.h"
#include "TestSupport.h"
#include "WinHelpers.h"

class FormHome : public datatest::TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        EarlyTermination = false;
        StartingUp = false;
        SetDialogMessage([](const QString &, const QString &, int, const QStringList &) { return dmResultNo; });
        TfPlendo::Hooks() = {};
        TfPlendo::Hooks().SaveXML = [](TfPlendo &, bool) { return true; };
        QObject owner;
        TRegConfig settings(&owner);
        settings.SetDefaultKeyBase();
        settings.SetString(QStringLiteral("LastWhatsNew"), QStringLiteral("2999-12-31 23:59"));
    }
    void TearDown() override
    {
        form.reset();
        TfPlendo::Hooks() = {};
        SetDialogMessage({});
        EarlyTermination = false;
        StartingUp = false;
        TempHome::TearDown();
    }
    // The common data folder of this version (its Run folder holds the catalogue).
    QString PublicData() const
    {
        return root + QStringLiteral("/data/plendo/common/PlendoV") + ProgramVersionText(QStringLiteral("1"), true);
    }

    // A complete initial content set of the usable catalogue: the form is created in full.
    void WriteCompleteContent()
    {
        const QString data = PublicData();
        const QString content = data + QStringLiteral("/Run/Plendo.zav");
        const QByteArray base = datatest::kFormCatalogue;
        ASSERT_TRUE(testsupport::writeFile(
            data + QStringLiteral("/updates/Initial") + ProgramVersionText(QStringLiteral("11"), true) + QStringLiteral("-1.upd"),
            QStringLiteral("<INSTALL><FILE URL=\"x/Plendo.zav\" DESTINATION=\"%1\" FILESIZE=\"%2\"/></INSTALL>")
                .arg(content)
                .arg(base.size())
                .toUtf8()));
        ASSERT_TRUE(testsupport::writeFile(content, base));
    }

    std::unique_ptr<TfPlendo> form;
};
