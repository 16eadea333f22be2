// Leak reports of libraries that keep memory until exit by design, for sanitizer builds only. One
// definition per program, so every entry lives here, in a file every program of ours links.
//  - fontconfig's caches live until exit.
//  - GLib's quark table starts with a 16 KiB block made in the library's constructor; when GStreamer
//    registers more quarks than it holds, GLib moves to a larger block and keeps the old one unreferenced on
//    purpose (lock-free readers may still use it). With the fast unwinder the report's stack ends at
//    g_malloc, so that exact frame is matched: leaks through g_malloc0, g_new0, g_slice and every C++
//    allocation are still reported.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so.1\nleak:^g_malloc$\n";
}
#endif
