/*
 * Looks a request up in the command table first and only then among the registered bodies, so a
 * known name without a body still gets an answer, while an unknown one goes back to the caller as
 * false. A sync body runs in place and is answered before `dispatch` returns. A task body is
 * spawned with request and reply moved into a coroutine, which sends the answer once the body ends
 * or throws.
 */
#include "shell/dispatcher.h"

#include <stdexcept>

#include "shell/command_guard.h"
#include "shell/command_table.h"

namespace mv::shell {

namespace {

asio::awaitable<void> run_task(TaskCommand body, CommandRequest request, Reply reply) {
    // Copied first, because the request is moved into the body and the catch block still needs the
    // name.
    const std::string name = request.name;
    CommandAnswer answer = answer_null();
    try {
        answer = co_await body(std::move(request));
    } catch (...) {
        answer = answer_for_current_exception(name);
    }
    reply.send(std::move(answer));
}

void check_registration(std::string_view name, CommandMode mode, bool already) {
    const auto spec = find_command(name);
    if (!spec || spec->mode != mode) {
        throw std::logic_error("not a command of this mode: " + std::string(name));
    }
    if (already) throw std::logic_error("command registered twice: " + std::string(name));
}

}  // namespace

std::string not_available_text(std::string_view name) {
    return "o comando " + std::string(name) + " não está disponível nesta versão do Mirevalta";
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

void Dispatcher::add_sync(std::string_view name, SyncCommand body) {
    check_registration(name, CommandMode::Sync, sync_.contains(name));
    sync_.emplace(std::string(name), std::move(body));
}

void Dispatcher::add_task(std::string_view name, TaskCommand body) {
    check_registration(name, CommandMode::Task, tasks_.contains(name));
    tasks_.emplace(std::string(name), std::move(body));
}

bool Dispatcher::dispatch(CommandRequest& request, Reply& reply) {
    const auto spec = find_command(request.name);
    if (!spec) return false;
    if (spec->mode == CommandMode::Sync) {
        const auto it = sync_.find(request.name);
        if (it == sync_.end()) {
            reply.send(answer_error(not_available_text(request.name)));
            return true;
        }
        reply.send(run_guarded(request.name, [&] { return it->second(request); }));
        return true;
    }
    const auto it = tasks_.find(request.name);
    if (it == tasks_.end()) {
        reply.send(answer_error(not_available_text(request.name)));
        return true;
    }
    // The coroutine gets its own copy of the body, so what the body captured lives until the task
    // ends and the registered one stays for the next request.
    runtime_.spawn(run_task(it->second, std::move(request), std::move(reply)));
    return true;
}

}  // namespace mv::shell
