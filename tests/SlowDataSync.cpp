// Loaded with LD_PRELOAD: every fdatasync() takes a fifth of a second, as on a
// slow disk, so that a signal lands while a save's temporary file exists.
#include <dlfcn.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int fdatasync(int fd) {
    ::usleep(200000);
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    return real ? real(fd) : 0;
}
