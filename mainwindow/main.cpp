// The program's entry.
#include <QApplication>

#include "AboutBox.h"
#include "GeneralLog.h"
#include "Params.h"
#include "PlendoMain.h"
#include "VersionTable.h"

int main(int argc, char **argv)
{
    InitParamList(argc, argv);
    StartLog();
    WriteLog(QStringLiteral("Plendo Version: ") + QStringLiteral(PLENDO_FILE_VERSION));

    QApplication app(argc, argv);
    int rc = 0;
    {
        std::unique_ptr<TfPlendo> form;
        if (!EarlyTermination)
            form = std::make_unique<TfPlendo>();
        if (!EarlyTermination) {
            form->show();
            rc = app.exec();
        }
    }
    WriteLog(QStringLiteral("Last line"));
    StopLog();
    return rc;
}
