// Leak reports that are GLib's own, never ours. GLib's quark table starts with a 16 KiB block made in the
// library's constructor; when GStreamer registers more quarks than it holds, GLib moves to a larger block
// and keeps the old one unreferenced on purpose (lock-free readers may still use it). With the fast
// unwinder the report's stack ends at g_malloc, so that exact frame is what is matched: leaks through
// g_malloc0, g_new0, g_slice and every C++ allocation are still reported. One definition per test binary,
// so further entries belong here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:^g_malloc$\n";
}
