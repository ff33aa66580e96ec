// A log file of key/value records, one line per accepted message, and the process-wide log.
#pragma once

#include <NdvnQvCommon/QVString.h>
#include <NdvnQvDevTools/Export.h>

#include <memory>

namespace Nordvane::Quorvel::Utility::Log {

struct QVLogImpl;

// One log writes to one file, opened (emptied or created) by the constructor and closed by
// the destructor. Each accepted message becomes the line
//   event="SimpleEvent", timestamp="<UTC, ISO 8601>", threadId="<id>", message="<text>"
// stamped when addMessage is called.
//
// Immediate mode (writeImmediately true) formats each message into the file's buffer
// before addMessage returns; deferred mode keeps every message in memory and writes them
// all, in order, when the log is destroyed.
//
// Failures are silent: a file that cannot be opened or written discards what is written
// to it, and the log goes on accepting messages. Exhausted memory reaches the caller as
// std::bad_alloc and leaves the queue as it was; writing the messages already queued needs
// no memory, so the destructor writes them all even then.
//
// addMessage and getOutputFile may be called from any number of threads at once; the log
// must not be used by any other thread while it is being destroyed.
class NDVNQV_DEVTOOLS_EXPORT QVLog {
public:
    QVLog(const Common::QVString& path, bool writeImmediately);
    ~QVLog();
    QVLog(const QVLog&) = delete;
    QVLog& operator=(const QVLog&) = delete;

    // Drops empty text without asking anything; drops debugOnly text unless
    // QVDebugConfig::canPrintDebugLog() says yes, asked anew for each message.
    void addMessage(const Common::QVString& text, bool debugOnly);
    // The path exactly as the constructor received it, also when the file failed to open.
    const Common::QVString getOutputFile() const;

    // The process-wide log, created on first use as an immediate log on
    // "NordvaneTovix.log" in the current directory, with its banner. Never null. The log
    // belongs to the library: the pointer stays valid until the library is unloaded. Safe
    // to call from any number of threads, first use included; lock-free after first use.
    // After the teardown the log is closed and drops every message; no file is opened.
    static QVLog* getLogFile();
    // Creates the process-wide log in `directory` (empty: the current directory) unless one
    // is installed, then writes the three debug-only banner lines into the installed log.
    static void initializeLogFile(const Common::QVString& directory);
    // Installs `log`, which must come from new and now belongs to the library, and closes
    // the log installed before: when it returns, that log's pending messages are in its
    // file and the file is closed. The old object is kept until the library is unloaded,
    // so threads may still hold it; what reaches it goes to the log installed now. Null,
    // or a log already installed or replaced, changes nothing.
    static void setGlobalLog(QVLog* log);

private:
    friend struct QVLogImpl;

    std::unique_ptr<QVLogImpl> impl_;
};

}  // namespace Nordvane::Quorvel::Utility::Log
