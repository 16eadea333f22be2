/*
 * Connects the page's stream commands to the stream engine, each as a coroutine task. A handler
 * reads its arguments one by one, answers with a failure at the first bad one, and otherwise
 * awaits the engine and turns the result into the command's answer.
 */
#include "shell/stream_commands.h"

#include "shell/command_args.h"

namespace mv::shell {
namespace {

using stream::StreamEngine;

template <class T>
CommandAnswer text_or_error(const Result<T>& r) {
    if (!r) return answer_error(r.error());
    return nlohmann::ordered_json(*r);
}

// The request is taken by value so that it lives in the coroutine frame: an asio awaitable starts
// suspended, after the lambda that received the request has returned.
asio::awaitable<CommandAnswer> engine_install(StreamEngine& engine, CommandRequest request) {
    const ArgReader args(request);
    Result<std::string> url = args.required<std::string>("url");
    if (!url) co_return answer_failure(url);
    Result<std::string> sha256 = args.required<std::string>("sha256");
    if (!sha256) co_return answer_failure(sha256);
    Result<std::string> version = args.required<std::string>("version");
    if (!version) co_return answer_failure(version);
    Status done = co_await engine.engine_install(std::move(*url), std::move(*sha256), std::move(*version));
    if (!done) co_return answer_error(done.error());
    co_return answer_null();
}

// Each engine answer is awaited into a local of its own before it becomes the command's answer: awaited
// inside the answer's expression, GCC 12 warns (-Wfree-nonheap-object) about freeing the coroutine frame's
// temporary.
asio::awaitable<CommandAnswer> engine_encoder(StreamEngine& engine) {
    Result<std::string> encoder = co_await engine.engine_encoder();
    co_return text_or_error(encoder);
}

// An empty optional is a valid outcome here, not an error: the page receives null.
asio::awaitable<CommandAnswer> engine_av1(StreamEngine& engine) {
    std::optional<std::string> name = co_await engine.engine_av1();
    co_return name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json(nullptr);
}

asio::awaitable<CommandAnswer> native_clip_save(StreamEngine& engine, CommandRequest request) {
    const ArgReader args(request);
    Result<std::uint32_t> seconds = args.required<std::uint32_t>("seconds");
    if (!seconds) co_return answer_failure(seconds);
    Result<std::string> name = args.required<std::string>("name");
    if (!name) co_return answer_failure(name);
    auto saved = co_await engine.native_clip_save(*seconds, std::move(*name));
    co_return text_or_error(saved);
}

asio::awaitable<CommandAnswer> native_stream_start(StreamEngine& engine, CommandRequest request) {
    const ArgReader args(request);
    Result<nlohmann::ordered_json> raw = args.value("options");
    if (!raw) co_return answer_failure(raw);
    // The options are read in two steps, first as raw JSON and then into their type, so a fault
    // inside them is still reported under the argument name "options".
    Result<stream::StreamOptions> options = stream::read_stream_options(*raw);
    if (!options) co_return answer_error(args.error("options", options.error()).text);
    // Read last, so faulty options are reported before the channel is looked at.
    Result<ChannelPtr> on_event = args.channel("onEvent");
    if (!on_event) co_return answer_failure(on_event);
    auto started = co_await engine.native_stream_start(std::move(*options), std::move(*on_event));
    co_return text_or_error(started);
}

asio::awaitable<CommandAnswer> native_stream_stop(StreamEngine& engine) {
    co_await engine.native_stream_stop();
    co_return answer_null();
}

}  // namespace

void register_stream_commands(Dispatcher& dispatcher, StreamEngine& engine) {
    // The lambdas copy this pointer and pass the engine on as a coroutine parameter, so a running
    // task depends neither on this function's locals nor on the lambda's captures.
    StreamEngine* e = &engine;
    dispatcher.add_task("engine_install", [e](CommandRequest r) { return engine_install(*e, std::move(r)); });
    dispatcher.add_task("engine_encoder", [e](CommandRequest) { return engine_encoder(*e); });
    dispatcher.add_task("engine_av1", [e](CommandRequest) { return engine_av1(*e); });
    dispatcher.add_task("native_clip_save",
                        [e](CommandRequest r) { return native_clip_save(*e, std::move(r)); });
    dispatcher.add_task("native_stream_start",
                        [e](CommandRequest r) { return native_stream_start(*e, std::move(r)); });
    dispatcher.add_task("native_stream_stop", [e](CommandRequest) { return native_stream_stop(*e); });
}

}  // namespace mv::shell
