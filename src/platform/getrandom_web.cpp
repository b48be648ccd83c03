// getrandom for the browser build, whose C library declares it but has none: the same
// bytes from getentropy, which emscripten fills from the browser's crypto.getRandomValues.
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const size_t piece = std::min<size_t>(length - done, 256);  // getentropy's limit
        if (getentropy(out + done, piece) != 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += piece;
    }
    return static_cast<ssize_t>(done);
}
