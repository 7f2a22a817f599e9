#pragma once
// Shared by the movie tests: fixture names, waiting while the GUI queue runs, test frames.
#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QString>

#include "FFMPegMovie.h"
#include "Threads.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

inline QString MovieFile(const QString &name)
{
    return QStringLiteral(PLENDO_MOVIES_DIR "/") + name;
}

// Polls until pred holds, running the worker's GUI calls meanwhile (as the program's event
// loop would). False after the time limit, which only a hang reaches.
inline bool WaitFor(const std::function<bool()> &pred, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!pred()) {
        threads::CheckSynchronize();
        QCoreApplication::processEvents();
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
