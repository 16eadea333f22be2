/*
 * Works out the browser's argument text and looks for the minimized switch. With acceleration off,
 * the configured text is split at blanks, each word passes keep_browser_arg, and the kept words
 * are joined again before the disabling switches are added.
 */
#include "shell/browser_args.h"

#include <algorithm>

namespace mv::shell {

bool keep_browser_arg(std::string_view word) {
    // Whole words are compared, so the same switch with "=value" attached is kept.
    return word != "--enable-gpu-rasterization" && word != "--enable-zero-copy" &&
           word != "--force_high_performance_gpu";
}

std::string main_window_browser_args(const std::optional<std::string>& configured,
                                     bool hardware_acceleration) {
    const std::string text = configured.value_or("");
    if (hardware_acceleration) return text;
    std::string out;
    std::size_t i = 0;
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (i < text.size()) {
        while (i < text.size() && blank(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && !blank(text[end]))
            ++end;
        if (end > i) {
            const std::string_view word(text.data() + i, end - i);
            if (keep_browser_arg(word)) {
                if (!out.empty()) out += ' ';
                out += word;
            }
        }
        i = end;
    }
    // "--a  --enable-zero-copy --b" becomes "--a --b --disable-gpu --disable-gpu-compositing".
    // When no word is left, the result begins with a blank.
    return out + " --disable-gpu --disable-gpu-compositing";
}

bool started_minimized(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--minimized") != args.end();
}

}  // namespace mv::shell
