// What the hardening tests share: plain messages, and a time limit for children.
#pragma once

#include <NdvnQvDevTools/QVLog.h>

#include <string>

namespace NdvnQvTest {

// A child that hangs is ended after this long and fails its test instead of stalling the run.
constexpr unsigned kChildSeconds = 120;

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
