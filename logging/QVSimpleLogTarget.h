// The log file: each record becomes one line of key/value text.
#pragma once

#include "logging/QVKeyValueSink.h"

#include <boost/filesystem/fstream.hpp>

#include <memory>
#include <string>

namespace Nordvane::Quorvel::Logging {

// Opens (creates or empties) the file at construction and closes it at destruction.
// Record layout, each piece appended at once, nothing escaped:
//   beginRecord  event="<type>"
//   writeString  , <key>="<value>"        typed values: ,<key>=<value>
//   endRecord    line feed
// Wide text becomes UTF-8 bytes, with no byte order mark, whatever the process's locale; a
// wide value that is no character becomes U+FFFD. Numbers are formatted by the process's
// global locale as it is at construction.
// A file that cannot be opened or written turns the stream failed; later output is
// discarded without report and no operation throws for it. Not locked: the logger core
// serialises all calls.
class QVSimpleLogTarget : public IO::QVKeyValueFormatter {
public:
    explicit QVSimpleLogTarget(const std::wstring& path);
    ~QVSimpleLogTarget() override;
    QVSimpleLogTarget(const QVSimpleLogTarget&) = delete;
    QVSimpleLogTarget& operator=(const QVSimpleLogTarget&) = delete;

    void writeBlob(const std::wstring& key, const void* data, std::uint64_t size) override;
    void writeInt32(const std::wstring& key, std::int32_t value) override;
    void writeDouble(const std::wstring& key, double value) override;
    void writeString(const std::wstring& key, const std::wstring& value) override;
    void writeBool(const std::wstring& key, bool value) override;
    void writeInt64(const std::wstring& key, std::int64_t value) override;
    void writeRaw(const std::wstring& text) override;
    void beginRecord(const std::wstring& typeName) override;
    void endRecord(const std::wstring& text) override;

private:
    std::unique_ptr<boost::filesystem::basic_ofstream<wchar_t>> stream_;
};

}  // namespace Nordvane::Quorvel::Logging
