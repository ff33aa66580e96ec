// The type and keys of the log's events, named once: the events write them, and the record
// layout lays a message's record out ahead from them (logging/RecordLayout.cpp).
#pragma once

#include <string_view>

namespace Nordvane::Quorvel::Logging::EventFields {

// Plain ASCII, so that the layout may take them for bytes.
inline constexpr std::wstring_view kTimestampKey = L"timestamp";
inline constexpr std::wstring_view kThreadIdKey = L"threadId";
inline constexpr std::wstring_view kSimpleEventType = L"SimpleEvent";
inline constexpr std::wstring_view kMessageKey = L"message";

}  // namespace Nordvane::Quorvel::Logging::EventFields
