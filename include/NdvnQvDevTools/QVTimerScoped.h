// A timer that reports its own lifetime as one line on a narrow stream.
#pragma once

#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/Export.h>
#include <NdvnQvDevTools/Units.h>

#include <iostream>
#include <memory>

namespace Nordvane::Quorvel::Utility::Time {

struct TimerScopedState;

// Runs from the end of construction to the start of destruction. The destructor writes
//   <label>: <value><" s" | " ms" | " us">\n
// to the stream with the stream's own formatting of the value, and does not flush. A unit
// outside Sec..MicroSec writes the label, ": " and the line end only. The stream must
// outlive the timer. The destructor lets no exception out, also from a stream that has
// exceptions enabled.
class NDVNQV_DEVTOOLS_EXPORT QVTimerScoped {
public:
    QVTimerScoped(const Common::QVString& label = Common::QVString(), std::ostream& out = std::cout,
                  Units units = MilliSec);
    QVTimerScoped(const Common::QVString& label, Units units);
    explicit QVTimerScoped(Units units);
    ~QVTimerScoped();
    QVTimerScoped(const QVTimerScoped&) = delete;
    QVTimerScoped& operator=(const QVTimerScoped&) = delete;

    // Only the unit held at destruction counts.
    void setUnits(Units units);

private:
    std::unique_ptr<TimerScopedState> state_;
};

}  // namespace Nordvane::Quorvel::Utility::Time
