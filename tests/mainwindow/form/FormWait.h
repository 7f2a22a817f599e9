#pragma once
// Waiting in the form tests: the condition is checked while the event loop (and with it the calls
// the workers queue for the GUI thread) runs; a wait that runs out fails the test through gtest.
#include <QElapsedTimer>
#include <QTest>

template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}
