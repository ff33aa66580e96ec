// What every system's log file shares: its ownership, the test seams of its writes and of
// its looks at the path, and writing on until the system has taken everything or refused.
#include "platform/LogFile.h"

#include <atomic>
#include <utility>

namespace Nordvane::Quorvel::Platform {
namespace {

std::atomic<WriteSource*> testWrites{nullptr};
std::atomic<PathLooks*> testLooks{nullptr};

}  // namespace

void replaceWritesForTesting(WriteSource* source) noexcept {
    testWrites.store(source, std::memory_order_release);
}

void replacePathLooksForTesting(PathLooks* looks) noexcept {
    testLooks.store(looks, std::memory_order_release);
}

bool LogFile::pathLookAllowed() noexcept {
    PathLooks* const looks = testLooks.load(std::memory_order_acquire);
    return looks == nullptr || looks->mayLook();
}

bool LogFile::writeAll(const char* data, std::size_t size) noexcept {
    while (size != 0) {
        WriteSource* const source = testWrites.load(std::memory_order_acquire);
        const WriteOutcome outcome =
            source != nullptr ? source->write(data, size) : writeOnce(data, size);
        switch (outcome.kind) {
        case WriteOutcome::Kind::kTook:
            if (outcome.taken == 0 || outcome.taken > size) {
                return false;  // no progress, or more than offered: nothing to go on from
            }
            data += outcome.taken;
            size -= outcome.taken;
            break;
        case WriteOutcome::Kind::kInterrupted:
            break;
        case WriteOutcome::Kind::kRefused:
            return false;
        }
    }
    return true;
}

LogFile::~LogFile() { close(); }

LogFile::LogFile(LogFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)),
      scratch_(std::move(other.scratch_)),
      scratchSize_(std::exchange(other.scratchSize_, 0)),
      followed_(std::move(other.followed_)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kNone);
        scratch_ = std::move(other.scratch_);
        scratchSize_ = std::exchange(other.scratchSize_, 0);
        followed_ = std::move(other.followed_);
    }
    return *this;
}

}  // namespace Nordvane::Quorvel::Platform
