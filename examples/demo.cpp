// A tour of the library: the process-wide log fed by several threads, a deferred log of
// the program's own, and the timers.
//
//   ndvnqv_demo [directory]     (default: the current directory)
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/NdvnQvDevTools.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Nordvane::Quorvel;
using Common::QVString;
using Utility::Log::QVLog;

std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    const char last = directory.back();
    return directory + (last == '/' || last == '\\' ? "" : "/") + name;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string directory = argc > 1 ? argv[1] : "";

    // Debug-only messages, the banner among them, are written only while this is on.
    Config::QVDebugConfig::setCanPrintDebugLog(true);

    // Set the process-wide log up before other threads use it.
    QVLog::initializeLogFile(QVString(directory.c_str()));
    QVLog* shared = QVLog::getLogFile();

    Utility::Time::QVTimerMulti phases;
    phases.reset();  // starts the clock; a first mark alone would record 0
    phases.label("demo phases (ms)");
    phases.mark("setup");

    {
        Utility::Time::QVTimerScoped scoped("four threads, 250 messages each", std::cout);
        std::vector<std::thread> workers;
        workers.reserve(4);
        for (int t = 0; t < 4; ++t) {
            workers.emplace_back([shared, t] {
                for (int i = 0; i < 250; ++i) {
                    const std::string text =
                        "worker " + std::to_string(t) + " says hello #" + std::to_string(i);
                    shared->addMessage(QVString(text.c_str()), false);
                }
                shared->addMessage(L"a debug-only line: written because debug printing is on",
                                   true);
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
    }
    phases.mark("threads");

    // A log of the program's own, in deferred mode: nothing reaches its file until it is
    // destroyed at the end of this block.
    const std::string ownPath = joined(directory, "demo-deferred.log");
    {
        QVLog own(QVString(ownPath.c_str()), false);
        Utility::Time::QVTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i) {
            const std::string text = "deferred message " + std::to_string(i) + " at " +
                                     Utility::Time::currentDateTimeString().c_str();
            own.addMessage(QVString(text.c_str()), false);
        }
        own.addMessage(QVString(timer.printElapsedTime("queued in (ms):").w_str()), false);
    }
    phases.mark("deferred");
    phases.display(std::cout);

    std::cout << "process-wide log: " << shared->getOutputFile().c_str() << '\n'
              << "deferred log:     " << ownPath << '\n'
              << "time of day:      " << Utility::Time::currentDateTimeString().c_str() << '\n';
    // The process-wide log is closed, and its buffered lines written, when the library is
    // unloaded at exit.
    return 0;
}
