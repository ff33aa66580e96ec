// What the log file's target writes, for the tests of its records and of their encoding:
// a target's text for given calls, an event's record, and wide texts of every kind with
// their exact UTF-8.
#pragma once

#include "logging/QVLoggerBase.h"
#include "logging/QVSimpleEvent.h"
#include "logging/QVSimpleLogTarget.h"
#include "support/TestFiles.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace NdvnQvTest {

using Nordvane::Quorvel::Logging::EventStamp;
using Nordvane::Quorvel::Logging::QVLoggerBase;
using Nordvane::Quorvel::Logging::QVSimpleEvent;
using Nordvane::Quorvel::Logging::QVSimpleLogTarget;

// 2024-03-05T14:07:09 and the microseconds.
inline boost::posix_time::ptime utc(int microseconds) {
    using namespace boost::posix_time;
    return ptime(boost::gregorian::date(2024, 3, 5),
                 hours(14) + minutes(7) + seconds(9) + microsec(microseconds));
}

// What a target writes for the calls, once it is closed.
inline std::string written(const std::function<void(QVSimpleLogTarget&)>& calls) {
    TempDir dir;
    const auto file = dir / "t.log";
    {
        QVSimpleLogTarget target(file.wstring());
        calls(target);
    }
    return readFile(file);
}

// One event written by a core over a target, as the log writes it.
inline std::string recordOf(const std::wstring& message, const boost::posix_time::ptime& time,
                            std::uint32_t thread) {
    TempDir dir;
    const auto file = dir / "r.log";
    {
        QVLoggerBase core(std::make_unique<QVSimpleLogTarget>(file.wstring()));
        core.addEvent(std::make_unique<QVSimpleEvent>(message, EventStamp(time, thread)));
        core.flush();
    }
    return readFile(file);
}

// Wide text from code units, so that lone surrogates and values past U+10FFFF can be
// written down.
inline std::wstring units(std::initializer_list<std::uint32_t> values) {
    std::wstring text;
    for (const std::uint32_t value : values) {
        text += static_cast<wchar_t>(value);
    }
    return text;
}

inline constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;
inline const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct EncodingCase {
    const char* name;
    std::wstring text;
    std::string bytes;
};

// The exact bytes of each kind of wide text. Where wchar_t is 32 bits every surrogate is
// a lone one; where it is 16 bits a high and a low surrogate side by side are one character.
inline std::vector<EncodingCase> encodingCases() {
    std::vector<EncodingCase> cases = {
        {"ASCII", L"plain \"text\", \\ \t~", "plain \"text\", \\ \t~"},
        {"NUL-free control and DEL", units({0x01, 0x1F, 0x7F}), "\x01\x1F\x7F"},
        {"Latin-1", L"caf\u00e9 na\u00efve \u00ff\u0080",
         "caf\xC3\xA9 na\xC3\xAFve \xC3\xBF\xC2\x80"},
        {"two-byte edge", units({0x7FF, 0x800}), "\xDF\xBF\xE0\xA0\x80"},
        {"BMP", L"\u20ac \u65e5\u672c \uFFFD \uFFFE",
         "\xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xEF\xBF\xBD \xEF\xBF\xBE"},
        // The value of the stream's end-of-file mark cannot pass through the stream buffer:
        // -1 (no character) with 32-bit wchar_t, U+FFFF (a noncharacter) with 16-bit.
        {"end-of-file value",
         std::wstring(3, std::char_traits<wchar_t>::to_char_type(std::char_traits<wchar_t>::eof())),
         kReplacement + kReplacement + kReplacement},
        {"astral", L"\U0001F600 \U00010000 \U0010FFFF",
         "\xF0\x9F\x98\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF"},
        {"lone high surrogate", units({'a', 0xD800, 'b'}), "a" + kReplacement + "b"},
        {"lone low surrogate", units({'a', 0xDFFF, 'b'}), "a" + kReplacement + "b"},
        {"two high surrogates", units({0xDBFF, 0xD800, 'x'}), kReplacement + kReplacement + "x"},
        {"high surrogate last", units({'a', 0xD83D}), "a" + kReplacement},
        {"high then low surrogate", units({0xD83D, 0xDE00}),
         kWideIsUtf16 ? "\xF0\x9F\x98\x80" : kReplacement + kReplacement},
        {"low then high surrogate", units({0xDE00, 0xD83D, '.'}),
         kReplacement + kReplacement + "."},
    };
    if constexpr (!kWideIsUtf16) {
        cases.push_back({"past U+10FFFF", units({0x110000, 'z', 0x7FFFFFFF}),
                         kReplacement + "z" + kReplacement});
        cases.push_back({"below zero", units({0xFFFFFFFF, '-', 0x80000000}),
                         kReplacement + "-" + kReplacement});
        cases.push_back({"U+FFFF", units({0xFFFF}), "\xEF\xBF\xBF"});
    }
    return cases;
}

// Makes `locale` the global locale while it lives, and restores the one before it on every
// way out, so that a failed check leaves the next test its usual locale.
class GlobalLocale {
public:
    explicit GlobalLocale(const std::locale& locale) : previous_(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(previous_); }
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::locale previous_;
};

// Runs `check` with each global locale the file's bytes must not depend on.
inline void underEveryLocale(const std::function<void(const char* localeName)>& check) {
    std::vector<std::pair<const char*, std::locale>> locales = {
        {"classic", std::locale::classic()}};
    try {
        locales.emplace_back("C.UTF-8", std::locale("C.UTF-8"));
    } catch (const std::runtime_error&) {  // NOLINT(bugprone-empty-catch): not on every machine
    }
    for (const auto& [name, locale] : locales) {
        const GlobalLocale set(locale);
        check(name);
    }
}

}  // namespace NdvnQvTest
