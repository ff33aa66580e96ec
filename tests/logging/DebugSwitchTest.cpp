// When the log asks the debug switch. This program defines the switch itself, counting the
// calls; its definition takes the place of the configuration library's.
#include <NdvnQvConfig/QVDebugConfig.h>
#include <NdvnQvDevTools/QVLog.h>

#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {
int switchCalls = 0;
bool switchValue = false;
}  // namespace

namespace Nordvane::Quorvel::Config {
bool QVDebugConfig::canPrintDebugLog() noexcept {
    ++switchCalls;
    return switchValue;
}
void QVDebugConfig::setCanPrintDebugLog(bool allowed) noexcept { switchValue = allowed; }
}  // namespace Nordvane::Quorvel::Config

namespace {

using Nordvane::Quorvel::Common::QVString;
using Nordvane::Quorvel::Utility::Log::QVLog;

TEST(DebugSwitchCalls, AskedOnceForEachNonEmptyDebugMessageAndNeverOtherwise) {
    NdvnQvTest::TempDir dir;
    const auto file = dir / "switch.log";
    {
        QVLog log(QVString(file.wstring().c_str()), true);
        const struct {
            const wchar_t* text;
            bool debugOnly;
            bool allowed;
            int calls;
        } steps[] = {
            {L"", true, true, 0},  // emptiness is tested first
            {L"", false, true, 0},
            {L"plain", false, false, 0},  // not debug: written whatever the switch says
            {L"hidden", true, false, 1},
            {L"shown", true, true, 1},  // asked anew, never cached
            {L"hidden again", true, false, 1},
        };
        for (const auto& step : steps) {
            switchValue = step.allowed;
            switchCalls = 0;
            log.addMessage(step.text, step.debugOnly);
            EXPECT_EQ(switchCalls, step.calls) << QVString(step.text).c_str();
        }
    }
    EXPECT_EQ(NdvnQvTest::messagesOf(NdvnQvTest::readFile(file)),
              (std::vector<std::string>{"plain", "shown"}));
}

}  // namespace
