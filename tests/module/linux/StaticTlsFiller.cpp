// A module whose thread-local bytes live in the static TLS block, as those of every module
// built with the initial-exec model do; loaded under many names, such modules use it up.
#include <cstddef>

// Exported, so that the compiler keeps it; defined, in braces.
extern "C" {
__attribute__((
    visibility("default"),
    tls_model("initial-exec"))) thread_local unsigned char ndvnqvTlsFiller[NDVNQV_FILLER_BYTES];
}

extern "C" __attribute__((visibility("default"))) std::size_t fillerTouch() {
    ndvnqvTlsFiller[0] = 1;
    return sizeof ndvnqvTlsFiller;
}
