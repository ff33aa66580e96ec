// The scoped timer: reports its own lifetime as one line when it is destroyed.
#include <NdvnQvDevTools/QVTimerScoped.h>

#include <NdvnQvDevTools/QVTimer.h>

#include <ostream>
#include <string>

namespace Nordvane::Quorvel::Utility::Time {

struct TimerScopedState {
    TimerScopedState(const char* labelText, std::ostream& stream) : label(labelText), out(stream) {}

    QVTimer timer;      // started when construction ends
    std::string label;  // copied, so the caller's string may die at once
    std::ostream& out;  // not owned: the caller keeps it alive
    Units units = MilliSec;
};

namespace {

void writeReport(TimerScopedState& state) {
    state.timer.stop();
    std::ostream& out = state.out;
    out << state.label << ": ";
    // The value goes through the stream's own double output, so whatever notation and
    // precision the caller left on the stream apply.
    switch (state.units) {
    case Sec:
        out << state.timer.getElapsedTimeInSec() << " s";
        break;
    case MilliSec:
        out << state.timer.getElapsedTimeInMilliSec() << " ms";
        break;
    case MicroSec:
        out << state.timer.getElapsedTimeInMicroSec() << " us";
        break;
    default:  // a unit with no name: no value and no suffix
        break;
    }
    out << '\n';  // no flush: a buffered stream keeps the line until its own next flush
}

}  // namespace

QVTimerScoped::QVTimerScoped(const Common::QVString& label, std::ostream& out, Units units)
    : state_(std::make_unique<TimerScopedState>(label.c_str(), out)) {
    state_->timer.start();
    state_->units = units;
}

QVTimerScoped::QVTimerScoped(const Common::QVString& label, Units units)
    : QVTimerScoped(label, std::cout, units) {}

QVTimerScoped::QVTimerScoped(Units units) : QVTimerScoped(Common::QVString(), std::cout, units) {}

// Defined here, where TimerScopedState is complete.
QVTimerScoped::~QVTimerScoped() {
    try {
        writeReport(*state_);
    } catch (...) {
        // A stream with exceptions enabled may throw from any write; a destructor must not
        // pass that on, and the stream's own state already records the failure.
    }
}

void QVTimerScoped::setUnits(Units units) { state_->units = units; }

}  // namespace Nordvane::Quorvel::Utility::Time
