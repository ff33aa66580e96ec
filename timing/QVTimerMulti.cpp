// The multi-mark timer: consecutive timed pieces and text-only lines, listed on demand.
#include <NdvnQvDevTools/QVTimerMulti.h>

#include <NdvnQvDevTools/QVTimer.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Nordvane::Quorvel::Utility::Time {

namespace {

// The milliSec of a text-only entry; a mark is never negative, so this cannot be one.
constexpr double kLabelOnly = -1.0;

struct MarkEntry {
    std::string label;
    double milliSec;
};

// "%0.1f " of the largest double: sign, max_exponent10 + 1 digits, point, one decimal,
// blank and NUL, with room to spare.
constexpr std::size_t kValueTextSize = std::numeric_limits<double>::max_exponent10 + 16;

void writeValue(std::ostream& out, double milliSec) {
    char text[kValueTextSize];
    if (std::snprintf(text, sizeof text, "%0.1f ", milliSec) >= 0) {
        out << text;
    }
}

// Wraps around instead of overflowing; only a list of more than 2^31 marks gets there.
std::int32_t nextIndex(std::int32_t index) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(index) + 1U);
}

}  // namespace

struct TimerMultiState {
    std::vector<MarkEntry> entries;  // oldest first
    QVTimer timer;                   // measures the piece under way
};

QVTimerMulti::QVTimerMulti() : state_(std::make_unique<TimerMultiState>()) {}

QVTimerMulti::QVTimerMulti(const QVTimerMulti& other)
    : state_(std::make_unique<TimerMultiState>(*other.state_)) {}

// Defined here, where TimerMultiState is complete.
QVTimerMulti::~QVTimerMulti() = default;

QVTimerMulti& QVTimerMulti::operator=(const QVTimerMulti& other) {
    // The copy is made before the old record goes, so a failed allocation leaves the
    // object as it was.
    if (this != &other) {
        state_ = std::make_unique<TimerMultiState>(*other.state_);
    }
    return *this;
}

void QVTimerMulti::mark(const Common::QVString& label) {
    std::string text(label.c_str());
    const double milliSec = state_->timer.getElapsedTimeInMilliSec();
    // If the append fails the list is unchanged and the clock keeps running.
    state_->entries.push_back(MarkEntry{std::move(text), milliSec});
    // Restarted after the append, so the append falls between two pieces.
    state_->timer.reset(1);
}

void QVTimerMulti::label(const Common::QVString& text) {
    state_->entries.push_back(MarkEntry{std::string(text.c_str()), kLabelOnly});
}

void QVTimerMulti::reset() {
    state_->entries.clear();
    state_->timer.reset(1);
}

void QVTimerMulti::display(std::ostream& out) const {
    // A named mark counts as index 0 of the unnamed marks after it; text-only entries
    // neither use nor reset the index.
    std::int32_t index = 0;
    for (const MarkEntry& entry : state_->entries) {
        if (entry.milliSec == kLabelOnly) {
            out << entry.label << std::endl;
            continue;
        }
        if (entry.label.empty()) {
            out << index << ") ";  // the stream's integer settings, hexadecimal included, apply
        } else {
            out << entry.label << " ";
            index = 0;
        }
        writeValue(out, entry.milliSec);
        index = nextIndex(index);
    }
    out << std::endl;
}

}  // namespace Nordvane::Quorvel::Utility::Time
