// Loads the catalogue and user data of the program path given, grows the session record to the
// size given, prints "SAVING", saves once without prompting, prints "SAVED" and waits to be
// killed. The test kills it while the user file is being written.
#include <cstdio>

#include <unistd.h>

#include <QCoreApplication>

#include "DataFolders.h"
#include "Params.h"
#include "TimeStamp.h"
#include "UserData.h"
#include "XML.h"

namespace {

class QuietHost : public TUserDataHost {
public:
    bool OptionBool(const QString &) override { return false; }
    QString OptionString(const QString &) override { return {}; }
    int OptionInteger(const QString &) override { return 1; }
    void ApplyProductConfiguration(TXMLElement *) override {}
    void PrepareSearch(TXMLElementHolder *, QStringList &) override {}
    int Message(const QString &, const QString &, int, const QStringList &) override { return kResultCancel; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    InitParamListFrom({}, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    TDataFolders folders;
    folders.SetDefaults();
    folders.basePath = QString::fromLocal8Bit(argv[3]) + QStringLiteral("\\");
    folders.CheckFilenames(true);
    QuietHost host;
    TUserData data(folders, host);
    if (data.LoadXML() != taSuccess)
        return 3;
    const int entries = QString::fromLocal8Bit(argv[4]).toInt();
    const QString stamp = QString::number(DateTimeToTimeStampValue(QDateTime::currentDateTime()));
    const QString padding(200, u'x');
    for (int i = 0; i < entries; ++i) {
        TXMLElement *e = data.SessionRecordXML->NewElement(QStringLiteral("MOVIE"));
        e->SetAttribute(QStringLiteral("Name"), QStringLiteral("m1"));
        e->SetAttribute(QStringLiteral("TIMESTAMP"), stamp);
        e->SetAttribute(QStringLiteral("PAD"), padding);
    }
    std::printf("SAVING\n");
    std::fflush(stdout);
    const bool saved = data.SaveXML(false);
    std::printf(saved ? "SAVED\n" : "FAILED\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
