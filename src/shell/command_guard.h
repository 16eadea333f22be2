#pragma once
// A command body that escapes with an exception has panicked: the panic is logged and the page still gets
// an answer, so its call does not hang and the program goes on.
#include <exception>
#include <string_view>

#include "shell/command_request.h"

namespace mv::shell {

// "command {name} panicked" and, when the exception carried text, ": {text}".
CommandAnswer panicked_answer(std::string_view name, const char* what);

// The answer for the exception in flight (call only inside a catch block): logs it as a panic first.
CommandAnswer answer_for_current_exception(std::string_view name);

// Runs `body` and answers what it answers, or the panic answer when it throws.
template <class Body>
CommandAnswer run_guarded(std::string_view name, Body&& body) {
    try {
        return body();
    } catch (...) {
        return answer_for_current_exception(name);
    }
}

}  // namespace mv::shell
