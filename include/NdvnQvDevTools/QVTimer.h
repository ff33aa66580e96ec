// A stopwatch on the high-resolution performance counter.
#pragma once

#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/Export.h>

#include <memory>

namespace Nordvane::Quorvel::Utility::Time {

struct TimerState;

// Keeps two measures:
//  - elapsed: the sum of all start-to-stop runs since construction or reset, plus the
//    current run while running;
//  - incremental: a lap measure. While running, each incremental reading gives the time
//    since the previous one (or the start) plus the laps closed by earlier stops, and moves
//    the lap mark; each stop adds the time since the last lap mark.
// A reading costs one counter read (a lap reading two) and allocates nothing. A timer
// belongs to one thread at a time; copies are independent.
class NDVNQV_DEVTOOLS_EXPORT QVTimer {
public:
    QVTimer();  // stopped, zero totals
    QVTimer(const QVTimer& other);
    ~QVTimer();
    QVTimer& operator=(const QVTimer& other);

    void start();         // no effect while running; totals are kept, so runs accumulate
    void stop();          // no effect while stopped
    void reset(int run);  // zero totals, stopped; then started if `run` is non-zero
    bool isRunning() const;

    double getElapsedTimeInSec() const;
    double getElapsedTimeInMilliSec() const;
    double getElapsedTimeInMicroSec() const;

    // Not const: while running they move the lap mark.
    double getIncrementalTimeInSec();
    double getIncrementalTimeInMilliSec();
    double getIncrementalTimeInMicroSec();

    // "<label>\t<whole milliseconds, rounded half up>", no line end.
    Common::QVString printElapsedTime(const Common::QVString& label);
    Common::QVString printIncrementalTime(const Common::QVString& label);

private:
    std::unique_ptr<TimerState> state_;
};

}  // namespace Nordvane::Quorvel::Utility::Time
