// The stopwatch: elapsed and lap ("incremental") measures on the performance counter.
#include <NdvnQvDevTools/QVTimer.h>

#include "platform/Clock.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace Nordvane::Quorvel::Utility::Time {

struct TimerState {
    double elapsedMicroSec = 0.0;      // sum of the runs ended by stop
    double incrementalMicroSec = 0.0;  // sum of the last laps of the runs ended by stop
    std::int32_t running = 0;          // 1 while running, else 0
    std::int64_t frequency = 0;        // counter ticks per second, read once
    std::int64_t startCount = 0;       // counter at the start of the current run
    std::int64_t lapCount = 0;         // counter at the lap mark
};

namespace {

// Each count is scaled on its own and the products subtracted; the integer difference of
// the counts is never formed, and q is worked out afresh at each reading.
double microSecSinceStart(const TimerState& state) noexcept {
    const double q = 1e6 / static_cast<double>(state.frequency);
    const std::int64_t now = Platform::readPerformanceCounter();
    return static_cast<double>(now) * q - static_cast<double>(state.startCount) * q;
}

// Measures from the old lap mark, then takes a second reading as the new mark: the few
// ticks between the two readings belong to no lap.
double microSecSinceLap(TimerState& state) noexcept {
    const double q = 1e6 / static_cast<double>(state.frequency);
    const std::int64_t now = Platform::readPerformanceCounter();
    const double span = static_cast<double>(now) * q - static_cast<double>(state.lapCount) * q;
    state.lapCount = Platform::readPerformanceCounter();
    return span;
}

void startRun(TimerState& state) noexcept {
    state.running = 1;
    state.startCount = Platform::readPerformanceCounter();
    state.lapCount = state.startCount;
}

double elapsedMicroSec(const TimerState& state) noexcept {
    if (state.running == 0) {
        return state.elapsedMicroSec;
    }
    return microSecSinceStart(state) + state.elapsedMicroSec;
}

double incrementalMicroSec(TimerState& state) noexcept {
    if (state.running == 0) {
        return state.incrementalMicroSec;
    }
    return microSecSinceLap(state) + state.incrementalMicroSec;
}

// Whole milliseconds, halves rounded up, in 64 bits so that totals past 24.8 days still
// print right. A value beyond the 64-bit range shows as the nearest end of it, and a
// value that is not a number (a counter that reports no rate) as 0: converting either
// unchecked would be undefined.
std::int64_t wholeMilliSec(double milliSec) noexcept {
    const double shifted = milliSec + 0.5;
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::isnan(shifted)) {
        return 0;
    }
    if (shifted >= kTwoTo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (shifted < -kTwoTo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(shifted);  // truncates toward zero
}

// The reading is taken after the label is written, so the stream's set-up is not timed.
template <typename Reading>
Common::QVString labelledMilliSec(const Common::QVString& label, Reading readMilliSec) {
    std::wostringstream text;
    text << label.w_str() << L'\t';
    text << wholeMilliSec(readMilliSec());
    return Common::QVString(text.str().c_str());
}

}  // namespace

QVTimer::QVTimer() : state_(std::make_unique<TimerState>()) {
    state_->frequency = Platform::readPerformanceFrequency();
}

QVTimer::QVTimer(const QVTimer& other) : state_(std::make_unique<TimerState>(*other.state_)) {}

// Defined here, where TimerState is complete.
QVTimer::~QVTimer() = default;

QVTimer& QVTimer::operator=(const QVTimer& other) {
    // The record is plain data, so copying into the timer's own record cannot fail part way.
    if (this != &other) {
        *state_ = *other.state_;
    }
    return *this;
}

void QVTimer::start() {
    if (state_->running == 0) {
        startRun(*state_);
    }
}

void QVTimer::stop() {
    if (state_->running == 0) {
        return;
    }
    state_->running = 0;
    state_->elapsedMicroSec += microSecSinceStart(*state_);
    state_->incrementalMicroSec += microSecSinceLap(*state_);
}

void QVTimer::reset(int run) {
    state_->startCount = 0;
    state_->running = 0;
    state_->elapsedMicroSec = 0.0;
    state_->incrementalMicroSec = 0.0;
    if (run != 0) {
        startRun(*state_);
    }
}

bool QVTimer::isRunning() const { return state_->running == 1; }

double QVTimer::getElapsedTimeInSec() const { return elapsedMicroSec(*state_) * 1e-6; }
double QVTimer::getElapsedTimeInMilliSec() const { return elapsedMicroSec(*state_) * 0.001; }
double QVTimer::getElapsedTimeInMicroSec() const { return elapsedMicroSec(*state_); }

double QVTimer::getIncrementalTimeInSec() { return incrementalMicroSec(*state_) * 1e-6; }
double QVTimer::getIncrementalTimeInMilliSec() { return incrementalMicroSec(*state_) * 0.001; }
double QVTimer::getIncrementalTimeInMicroSec() { return incrementalMicroSec(*state_); }

Common::QVString QVTimer::printElapsedTime(const Common::QVString& label) {
    return labelledMilliSec(label, [this] { return getElapsedTimeInMilliSec(); });
}

Common::QVString QVTimer::printIncrementalTime(const Common::QVString& label) {
    return labelledMilliSec(label, [this] { return getIncrementalTimeInMilliSec(); });
}

}  // namespace Nordvane::Quorvel::Utility::Time
