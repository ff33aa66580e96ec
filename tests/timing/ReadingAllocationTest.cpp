// A timer reading allocates nothing. The program replaces the global operator new to count
// allocations (support/CountingNew.h), so it is built as a program of its own.
#include <NdvnQvDevTools/QVTimer.h>
#include <NdvnQvDevTools/WallClock.h>

#include "support/CountingNew.h"

#include <gtest/gtest.h>

namespace {

using Nordvane::Quorvel::Utility::Time::getTimeSinceEpochinMilliSec;
using Nordvane::Quorvel::Utility::Time::QVTimer;

// Allocations made while `work` runs.
template <typename Work>
long allocationsDuring(Work&& work) {
    const long before = NdvnQvTest::allocationsMade();
    work();
    return NdvnQvTest::allocationsMade() - before;
}

TEST(QVTimerAllocation, CountingSeesAnAllocation) {
    // Kept in a volatile so the compiler cannot drop the pair of new and delete.
    EXPECT_EQ(allocationsDuring([] {
                  int* volatile p = new int(1);
                  delete p;
              }),
              1);
}

TEST(QVTimerAllocation, ReadingsAndStateChangesAllocateNothing) {
    QVTimer running;
    running.start();
    QVTimer stopped;
    volatile double sink = 0.0;
    const long count = allocationsDuring([&] {
        for (QVTimer* timer : {&running, &stopped}) {
            sink = timer->getElapsedTimeInSec() + timer->getElapsedTimeInMilliSec() +
                   timer->getElapsedTimeInMicroSec() + timer->getIncrementalTimeInSec() +
                   timer->getIncrementalTimeInMilliSec() + timer->getIncrementalTimeInMicroSec();
            sink = timer->isRunning() ? 1.0 : 0.0;
        }
        running.stop();
        running.start();
        running.reset(1);
        stopped.reset(0);
        stopped = running;  // copies into the timer's own record
        sink = getTimeSinceEpochinMilliSec();
    });
    EXPECT_EQ(count, 0);
    static_cast<void>(sink);
}

}  // namespace
