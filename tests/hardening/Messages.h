// What the hardening tests share: plain messages.
#pragma once

#include <NdvnQvDevTools/QVLog.h>

#include <string>

namespace NdvnQvTest {

inline Nordvane::Quorvel::Common::QVString text(const std::string& s) {
    return Nordvane::Quorvel::Common::QVString(s.c_str());
}

// Adds "message 0", "message 1", ... to `log`.
inline void logMany(Nordvane::Quorvel::Utility::Log::QVLog* log, int count) {
    for (int i = 0; i < count; ++i) {
        log->addMessage(text("message " + std::to_string(i)), false);
    }
}

}  // namespace NdvnQvTest
