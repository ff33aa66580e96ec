// Whether this build runs under a sanitizer, for the few tests whose measure a sanitizer's own
// bookkeeping would change.
#pragma once

namespace NdvnQvTest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized =
    __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace NdvnQvTest
