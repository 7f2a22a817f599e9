#pragma once
// The running instance's side of a hand-over: the parameter lines of a second start select a
// presentation and a movie, may start automatic play and set the report folder.
//
// GUI thread. The form binds the steps and brings its window forward afterwards.
#include <functional>

#include <QString>
#include <QStringList>

class TSideLoad {
public:
    // Selects by names ("KIND\name"); the movie name may be empty.
    std::function<void(const QString &sequenceName, const QString &movieName)> SetCurrentSequenceAndMovieFromName;
    // After a movie was selected: its group becomes the current list where the Part's rule says so.
    std::function<void()> AfterMovieSelected;
    std::function<void(bool on)> EnableAutoPlay;
    std::function<void(const QString &folder)> SetReportFolder;

    // Logs the lines and acts on them in order; true when a line of -a, -s or -r was handled.
    bool Run(const QStringList &lines);
};
