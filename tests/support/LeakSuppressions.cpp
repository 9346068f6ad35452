// Leak checking in the sanitizer build: fontconfig keeps its font patterns
// for the whole process behind encoded offsets that the leak checker cannot
// follow, so it reports them as lost. Nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
