/*
 * Logs every line, then reads them in order: lines without a leading dash are skipped, double-dash
 * lines can only set the report folder, and a single-dash switch takes its value after '=' or from
 * the next line. A -s or -r names the sequence or presentation, and a later -a selects a movie
 * within it.
 */
#include "SideLoad.h"

#include "GeneralLog.h"

bool TSideLoad::Run(const QStringList &lines)
{
    WriteLog(QStringLiteral("Sideloading"));
    for (const QString &line : lines)
        WriteLog(QStringLiteral("Sideload: ") + line);

    bool selected = false;
    QString presentation;
    QString movie;
    bool presentationSelected = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (!line.startsWith(QLatin1Char('-')))
            continue;
        if (line.startsWith(QLatin1String("--"))) {
            // Written exactly so: another spelling is some other switch.
            static const QString kReportFolder = QStringLiteral("--REPORTFOLDER=");
            if (line.startsWith(kReportFolder) && SetReportFolder)
                SetReportFolder(line.mid(kReportFolder.size()));
            continue;
        }
        QString value;
        const int eq = line.indexOf(QLatin1Char('='));
        // Example: "-s=Intro" gives Intro; "-s" followed by "Intro" takes the next line and skips
        // it; a last "-s" keeps an empty value.
        if (eq >= 0)
            value = line.mid(eq + 1);
        else if (i + 1 < lines.size())
            value = lines[++i];
        // Only the second character counts, lowercased, so "-A" and "-all" both act as -a.
        const QChar letter = line.size() > 1 ? line[1].toLower() : QChar();
        if (letter == QLatin1Char('a')) {
            // Before any -s or -r, a name without a backslash gets the MOVIEGROUP prefix; after
            // one, it is used as given.
            movie = !presentationSelected && !value.contains(QLatin1Char('\\')) ? QStringLiteral("MOVIEGROUP\\") + value
                                                                                  : value;
            if (SetCurrentSequenceAndMovieFromName)
                SetCurrentSequenceAndMovieFromName(presentation, movie);
            if (AfterMovieSelected)
                AfterMovieSelected();
            selected = true;
        } else if (letter == QLatin1Char('s') || letter == QLatin1Char('r')) {
            if (letter == QLatin1Char('r') && EnableAutoPlay)
                EnableAutoPlay(true);
            const QString tag = letter == QLatin1Char('r') ? QStringLiteral("PRESENTATION") : QStringLiteral("SEQUENCE");
            const QString name = value.contains(QLatin1Char('\\')) ? value : tag + QLatin1Char('\\') + value;
            if (SetCurrentSequenceAndMovieFromName)
                SetCurrentSequenceAndMovieFromName(name, movie);
            presentation = name;
            presentationSelected = true;
            selected = true;
        }
    }
    return selected;
}
