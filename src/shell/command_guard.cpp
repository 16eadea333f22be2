/*
 * Turns an exception that escaped a command body into a logged panic and an error answer that
 * names the command.
 */
#include "shell/command_guard.h"

#include <string>

#include "shell/panic_hook.h"

namespace mv::shell {

CommandAnswer panicked_answer(std::string_view name, const char* what) {
    std::string text = "command " + std::string(name) + " panicked";
    if (what != nullptr && *what != '\0') text += std::string(": ") + what;
    return answer_error(std::move(text));
}

CommandAnswer answer_for_current_exception(std::string_view name) {
    try {
        // Rethrows the exception in flight so the handlers below can sort it by type; with none in
        // flight, this statement would terminate the process.
        throw;
    } catch (const PanicUnwind&) {
        // `panic` has logged it already.
        return panicked_answer(name, nullptr);
    } catch (const std::exception& e) {
        report_panic(PanicInfo{"unknown", 0, 0, e.what()});
        return panicked_answer(name, e.what());
    } catch (...) {
        report_panic(PanicInfo{"unknown", 0, 0, std::nullopt});
        return panicked_answer(name, nullptr);
    }
}

}  // namespace mv::shell
