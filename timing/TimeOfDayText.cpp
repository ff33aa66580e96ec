// The text of a local time of day.
#include "timing/TimeOfDayText.h"

#include <cstdio>

namespace Nordvane::Quorvel::Timing {
namespace {

bool isTwoDigits(int field) { return field >= 0 && field <= 99; }

char* putTwoDigits(char* at, int field) {
    at[0] = static_cast<char>('0' + field / 10);
    at[1] = static_cast<char>('0' + field % 10);
    return at + 2;
}

}  // namespace

Common::QVString formatTimeOfDay(const Platform::LocalTimeOfDay& time) {
    char text[100];
    if (isTwoDigits(time.hour) && isTwoDigits(time.minute) && isTwoDigits(time.second)) {
        // What "%02d:%02d:%02d" gives for fields of two digits, without the formatted print,
        // which costs more than the rest of the call.
        char* at = putTwoDigits(text, time.hour);
        *at++ = ':';
        at = putTwoDigits(at, time.minute);
        *at++ = ':';
        *putTwoDigits(at, time.second) = '\0';
    } else {
        // The print is bounded by the buffer, so fields out of range cannot overrun it.
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    }
    return Common::QVString(text);
}

}  // namespace Nordvane::Quorvel::Timing
