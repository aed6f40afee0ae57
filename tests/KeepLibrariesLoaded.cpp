// Loaded with LD_PRELOAD in the sanitizer build: libraries stay loaded until the
// process ends. LeakSanitizer looks for pointers only in the globals of libraries
// still loaded when it runs at exit; Mesa's DRI driver, which Qt's Wayland plug-in
// brings in through EGL, is unloaded before that, and what it still pointed to
// would be reported as leaked.
extern "C" __attribute__((visibility("default"))) int dlclose(void*) {
    return 0;
}
