// A workstation of the shared information file as a process of its own, driven line by line on
// its standard input (its user file and the shared folder come from the command line):
//   load                      -> "LOADED <revision> <pending> <note of m1>|<note of m2>"
//   note <movie> <text>       -> "NOTED"
//   save <prompt> <answer>    -> "SAVED <result> <boxes> <pending> <revision>"  (answer: every box's)
//   race <rounds> <prefix>    -> one load, note "<prefix>-<n>" and prompted save per round (boxes
//                                answered No); "COMMITTED <note>" for each that reached the shared
//                                file without a box; "DONE" at the end
//   quit
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "DataFolders.h"
#include "Params.h"
#include "UserData.h"
#include "XML.h"

namespace {

// Sharing is switched on for the four options this host answers true, and the shared file's folder
// is the one from the command line. Message boxes are never shown: each one is counted in `boxes`
// and answered with `answer`.
class SharedHost : public TUserDataHost {
public:
    QString sharedFolder;
    // Each save command sets this, and race sets kResultNo. The value then stays for later saves.
    int answer = kResultCancel;
    // Reset before every save and every race round, so the reported count covers one SaveXML call.
    int boxes = 0;
    bool OptionBool(const QString &name) override
    {
        return name == QLatin1String("SharedDAD") || name == QLatin1String("SharedPresentation") ||
               name == QLatin1String("SharedReportConfig") || name == QLatin1String("SharedNotes");
    }
    QString OptionString(const QString &name) override
    {
        return name == QLatin1String("SharedDADFile") ? sharedFolder : QString();
    }
    // Every integer option reads as 1.
    int OptionInteger(const QString &) override { return 1; }
    void ApplyProductConfiguration(TXMLElement *) override {}
    void PrepareSearch(TXMLElementHolder *, QStringList &) override {}
    int Message(const QString &, const QString &, int, const QStringList &) override
    {
        ++boxes;
        return answer;
    }
};

void Say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed after each line because a piped stdout is buffered, and the parent waits on whole
    // lines.
    std::fflush(stdout);
}

// Linear search of the catalogue by "Name". Returns nullptr when no movie matches.
TXMLElement *Movie(TUserData &data, const QString &name)
{
    for (TXMLElement *m : data.MoviesXML->Elements())
        if (m->GetAttribute(QStringLiteral("Name")) == name)
            return m;
    return nullptr;
}

void SetNote(TUserData &data, const QString &name, const QString &text)
{
    // When no catalogue movie has the name (race notes such as "A-0"), a local element carrying
    // only that name is passed instead.
    TXMLElement probe(QStringLiteral("MOVIE"));
    probe.SetAttribute(QStringLiteral("Name"), name);
    TXMLElement *movie = Movie(data, name);
    TUserData::XMLFromParallel(data.userNotesXML, movie ? movie : &probe, true, 0)
        ->SetAttribute(QStringLiteral("DISPLAYNAME"), text);
}

QString NoteOf(TUserData &data, const QString &movie)
{
    TXMLElement *m = Movie(data, movie);
    // An empty string for a name that is not in the catalogue.
    return m ? data.DisplayNameFromXML(m) : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Needs five arguments: program, desktop folder, content folder, user file and shared folder.
    // Exits with 2 otherwise.
    if (argc < 6)
        return 2;
    InitParamListFrom({}, QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    TDataFolders folders;
    folders.SetDefaults();
    folders.basePath = QString::fromLocal8Bit(argv[3]) + QStringLiteral("\\");
    folders.CheckFilenames(true);
    folders.userFilename = QString::fromLocal8Bit(argv[4]);
    SharedHost host;
    host.sharedFolder = QString::fromLocal8Bit(argv[5]);
    std::unique_ptr<TUserData> data;
    // Each call replaces the previous TUserData with a fresh one, so every load rereads the files
    // as a new start would.
    auto load = [&] {
        data = std::make_unique<TUserData>(folders, host);
        return data->LoadXML() == taSuccess;
    };
    std::string input;
    while (std::getline(std::cin, input)) {
        const QStringList words = QString::fromStdString(input).split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString command = words[0];
        if (command == QLatin1String("quit"))
            break;
        if (command == QLatin1String("load")) {
            // A failed load ends the process with 3. The parent's Line then sees the process gone
            // and returns empty.
            if (!load())
                return 3;
            // For example "LOADED 4 0 shared|Two": revision 4, no pending write, then the notes of
            // m1 and m2.
            Say(QStringLiteral("LOADED %1 %2 %3|%4")
                    .arg(data->sharedDADRevision)
                    .arg(int(data->SharedWritePending()))
                    .arg(NoteOf(*data, QStringLiteral("m1")), NoteOf(*data, QStringLiteral("m2"))));
        } else if (command == QLatin1String("note") && words.size() >= 3 && data) {
            // Words after the movie are joined by single spaces, so runs of spaces collapse.
            SetNote(*data, words[1], words.mid(2).join(u' '));
            Say(QStringLiteral("NOTED"));
        } else if (command == QLatin1String("save") && words.size() >= 3 && data) {
            host.boxes = 0;
            // words[1] == "1" makes the save a prompted one. A non-numeric answer reads as 0.
            host.answer = words[2].toInt();
            const bool result = data->SaveXML(words[1] == QLatin1String("1"));
            Say(QStringLiteral("SAVED %1 %2 %3 %4")
                    .arg(int(result))
                    .arg(host.boxes)
                    .arg(int(data->SharedWritePending()))
                    .arg(data->sharedDADRevision));
        } else if (command == QLatin1String("race") && words.size() >= 3) {
            const int rounds = words[1].toInt();
            host.answer = kResultNo;
            for (int i = 0; i < rounds; ++i) {
                if (!load())
                    return 3;
                // The note's text is its name too, so the parent can find it by name in the shared
                // file's USERNOTES.
                const QString note = words[2] + u'-' + QString::number(i);
                SetNote(*data, note, note);
                host.boxes = 0;
                // Reported only when the save succeeded, no box was shown and nothing was left
                // pending, so the shared file took this round's write.
                if (data->SaveXML(true) && host.boxes == 0 && !data->SharedWritePending())
                    Say(QStringLiteral("COMMITTED ") + note);
            }
            Say(QStringLiteral("DONE"));
        } else {
            // Unknown or incomplete commands still get an answer line, so the parent is not left
            // waiting.
            Say(QStringLiteral("UNKNOWN ") + command);
        }
    }
    return 0;
}
