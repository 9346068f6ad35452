// Leak checking in the sanitizer build: fontconfig keeps its font patterns
// for the whole process behind encoded offsets that the leak checker cannot
// follow, so it reports them as lost. GTK and the GLib type system it
// stands on keep their types, settings and display connection for the life
// of the process once initialised (the window test). Nothing else is
// suppressed.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           // The web view's browser keeps its engine for the process's life.
           "leak:libjavascriptcoregtk-4.1.so\n"
           "leak:libwebkit2gtk-4.1.so\n"
           // The sound server's library keeps each of its threads' own
           // record in that thread's local storage, which the loadable
           // modules' case leaves out of the checker's roots.
           "leak:libpulse.so\n"
           // Loading the browser's or the SIP engine's module: the dynamic
           // loader's own lists, thread-local blocks and the per-thread table
           // of those blocks (grown when a loaded library brings thread-local
           // storage), kept for the process's life.
           "leak:add_to_global_resize\n"
           "leak:_dl_map_object_deps\n"
           "leak:*tls_get_addr*\n"
           "leak:_dl_resize_dtv\n";
}
