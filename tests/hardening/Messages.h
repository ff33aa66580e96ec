// What the hardening tests share: plain messages.
#pragma once

#include <NdvnQvDevTools/QVLog.h>

#include <cstddef>
#include <string>

namespace NdvnQvTest {

inline Nordvane::Quorvel::Common::QVString text(const std::string& s) {
    return Nordvane::Quorvel::Common::QVString(s.c_str());
}

// The bytes a record of `message` from the thread of id `threadId` takes in the log's buffer,
// its line feed included, with the time stamp at its shortest (a whole second has no
// fraction), so that no such record takes fewer.
inline std::size_t fewestRecordBytes(const std::string& threadId, const std::string& message) {
    return (std::string("event=\"SimpleEvent\", timestamp=\"2000-01-01T00:00:00\", threadId=\"") +
            threadId + "\", message=\"" + message + "\"\n")
        .size();
}

// Adds "message 0", "message 1", ... to `log`.
inline void logMany(Nordvane::Quorvel::Utility::Log::QVLog* log, int count) {
    for (int i = 0; i < count; ++i) {
        log->addMessage(text("message " + std::to_string(i)), false);
    }
}

}  // namespace NdvnQvTest
