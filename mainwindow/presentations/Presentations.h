#pragma once
// Presentations and their files: the current presentation and whether the command line named one.
// The presentation parts fill this in.
//
// Owner: the main form.
#include <QString>

class TPresentations {
public:
    QString currentSequenceName;
    bool forceRefreshSequences = false;
    bool forceRefreshAlbums = false;
};
