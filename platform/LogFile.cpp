// What every system's log file shares: its ownership.
#include "platform/LogFile.h"

#include <utility>

namespace Nordvane::Quorvel::Platform {

LogFile::~LogFile() { close(); }

LogFile::LogFile(LogFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)),
      scratch_(std::move(other.scratch_)),
      scratchSize_(std::exchange(other.scratchSize_, 0)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kNone);
        scratch_ = std::move(other.scratch_);
        scratchSize_ = std::exchange(other.scratchSize_, 0);
    }
    return *this;
}

}  // namespace Nordvane::Quorvel::Platform
