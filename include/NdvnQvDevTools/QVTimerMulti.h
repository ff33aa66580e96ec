// A timer that splits a stretch of work into consecutive timed pieces.
#pragma once

#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/Export.h>

#include <iosfwd>
#include <memory>

namespace Nordvane::Quorvel::Utility::Time {

struct TimerMultiState;

// Each mark records the milliseconds since the previous mark (or reset) and restarts the
// clock; the first mark after construction records 0 and starts it. Each label adds a
// text-only entry that ends a line of the listing. display writes the marks of a line as
// "<label> <ms> " or "<index>) <ms> ", values as "%0.1f ". Copies are independent; an
// object belongs to one thread at a time.
class NDVNQV_DEVTOOLS_EXPORT QVTimerMulti {
public:
    QVTimerMulti();
    QVTimerMulti(const QVTimerMulti& other);
    ~QVTimerMulti();
    QVTimerMulti& operator=(const QVTimerMulti& other);

    void mark(const Common::QVString& label);
    void label(const Common::QVString& text);
    void reset();  // empties the list and restarts the clock
    void display(std::ostream& out) const;

private:
    std::unique_ptr<TimerMultiState> state_;
};

}  // namespace Nordvane::Quorvel::Utility::Time
