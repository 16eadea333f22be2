// Starts a desktop program and measures, from outside and the same way for any program: the time from
// its start to the first frame of its window that shows content (one that is no longer one flat colour),
// then its process tree's resident memory and processor time over an idle interval. Prints one JSON line,
// the only thing on its standard output.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::vector<unsigned long> window_property(Display* d, Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
}

// The largest mapped client window of one of `pids` (a program may map small helper windows first, and its
// window may belong to a child, as the page engine's does).
Window find_window(Display* d, const std::vector<pid_t>& pids) {
    Window best = 0;
    long best_area = 0;
    for (unsigned long w : window_property(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW)) {
        const auto owner = window_property(d, w, "_NET_WM_PID", XA_CARDINAL);
        if (owner.empty() || std::find(pids.begin(), pids.end(), static_cast<pid_t>(owner[0])) == pids.end())
            continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        const long area = static_cast<long>(a.width) * a.height;
        if (area > best_area) {
            best = w;
            best_area = area;
        }
    }
    return best;
}

// Whether the window's inner area holds more than one colour anywhere: the first frame with content, however
// small (a splash's logo and name in the middle of a flat background count). A flat frame's colour goes to
// `flat`, so the start's frames before the content can be told (a white one is a flash).
bool shows_content(Display* d, Window w, unsigned long& flat) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.width < 24 || a.height < 24) return false;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool content = false;
    for (int y = 0; y < a.height && !content; ++y) {
        if (image->bits_per_pixel == 32) {
            // A row read in place: the pixel call for a whole window would take longer than a frame.
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
            content = std::any_of(row, row + a.width,
                                  [&](std::uint32_t p) { return (p & 0xffffffu) != (first & 0xffffffu); });
        } else {
            for (int x = 0; x < a.width && !content; ++x)
                content = XGetPixel(image, x, y) != first;
        }
    }
    XDestroyImage(image);
    flat = first & 0xffffffu;
    return content;
}

// The processes whose ancestry reaches `root`, from one pass over /proc: the time a look takes must not grow
// with the tree, or a program whose tree is a level deeper would be seen later than one whose is not.
std::vector<pid_t> process_tree(pid_t root) {
    std::unordered_multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        children.emplace(ppid, std::stoi(name));
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IDLE_SECONDS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int idle_seconds = std::atoi(argv[1]);
    // A window can go between finding it and reading it (the browser replaces its first one): Xlib's
    // default handler would end the probe on that error, and the run would count as one without a paint.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The probe's standard output is its result line alone: what the program prints goes to the
        // standard error (its browser's second start says it opened in the running session, for one).
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    double mapped_ms = -1, painted_ms = -1;
    Window w = 0;
    std::vector<unsigned long> flats;
    const auto deadline = start + std::chrono::seconds(60);
    while (Clock::now() < deadline && painted_ms < 0) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        if (!w) {
            w = find_window(d, process_tree(pid));
            if (w) mapped_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        unsigned long flat = ~0UL;  // stays so when the window could not be read
        if (w && shows_content(d, w, flat))
            painted_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        else if (flat != ~0UL && (flats.empty() || flats.back() != flat))
            flats.push_back(flat);
        if (painted_ms < 0) std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    long rss_main = 0, rss_tree = 0, ticks = 0;
    std::size_t processes = 0;
    if (painted_ms >= 0) {
        // Settle first (the page finishes its start: SETTLE seconds, 2 unless told), then watch an idle
        // interval.
        const char* settle = std::getenv("SETTLE");
        std::this_thread::sleep_for(std::chrono::seconds(settle ? std::atoi(settle) : 2));
        long before = 0;
        for (pid_t p : process_tree(pid))
            before += cpu_ticks(p);
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        const auto tree = process_tree(pid);
        processes = tree.size();
        for (pid_t p : tree) {
            rss_tree += rss_kib(p);
            ticks += cpu_ticks(p);
        }
        ticks -= before;
        rss_main = rss_kib(pid);
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) != pid; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    const double idle_cpu_percent =
        idle_seconds > 0
            ? 100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / idle_seconds
            : 0.0;
    std::string flat_text;
    for (unsigned long f : flats) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%06lx", f);
        if (!flat_text.empty()) flat_text += ',';
        flat_text += hex;
    }
    std::printf(
        "{\"mapped_ms\":%.1f,\"first_paint_ms\":%.1f,\"rss_main_kib\":%ld,\"rss_tree_kib\":%ld,\"processes\":"
        "%zu,"
        "\"idle_cpu_percent\":%.2f,\"flat_frames\":\"%s\"}\n",
        mapped_ms, painted_ms, rss_main, rss_tree, processes, idle_cpu_percent, flat_text.c_str());
    return painted_ms >= 0 ? 0 : 1;
}
