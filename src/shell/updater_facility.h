#pragma once
// The updater facility the page drives: `check` reads the update feed and answers the newer version (or
// nothing); `download_and_install` fetches that version's full package, accepts it only with the updater
// key's signature for that version, and puts it in the running executable's place. The page then
// restarts the program through the process facility. Both run on the blocking pool; the page is answered
// when they end.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "common/async_runtime.h"
#include "common/result.h"
#include "manifest/app_manifest.h"
#include "platform/registry.h"
#include "shell/command_request.h"
#include "shell/page_bridge.h"
#include "shell/update_feed.h"
#include "shell/update_http.h"

namespace mv::shell {

struct UpdaterSettings {
    std::string endpoint;                          // the configuration's feed address
    const manifest::AppManifest* manifest;         // holds the updater key; outlives the facility
    Result<std::filesystem::path> running;         // the running executable, as read at start
    std::optional<std::filesystem::path> ca_file;  // a test CA; the system's otherwise
    std::size_t max_package_bytes = std::size_t{512} << 20;
    bool loopback_http = false;  // a build for the local service: its feed and packages over plain http too
};

// The updater's endpoint of the configuration (its first), or empty.
std::string updater_endpoint(const manifest::AppManifest& config);

// {headers: [[name, value]...] (optional), timeout: milliseconds (optional)} → the header pairs and the
// time-out; a header that could change the request's framing (a line break, a name that is not a token)
// is an argument error.
struct UpdateRequestArgs {
    HeaderPairs headers;
    std::chrono::milliseconds timeout;
};
Result<UpdateRequestArgs> read_update_request_args(const CommandRequest& request,
                                                   std::chrono::milliseconds default_timeout);

class UpdaterFacility {
  public:
    UpdaterFacility(AsyncRuntime& runtime, UpdaterSettings settings, platform::Registry& registry);

    // Answers null, or {rid, currentVersion, version, date, body}.
    void check(const CommandRequest& request, Reply reply);
    // {rid, onEvent (optional channel), headers, timeout}: installs the update `check` answered with that
    // rid; events {event: "Started", data: {contentLength}}, {event: "Progress", data: {chunkLength}},
    // {event: "Finished"}. Answers null.
    void download_and_install(const CommandRequest& request, Reply reply);

  private:
    CommandAnswer run_check(const UpdateRequestArgs& args);
    CommandAnswer run_install(std::uint32_t rid, const UpdateRequestArgs& args, ChannelPtr events);

    AsyncRuntime& runtime_;
    UpdaterSettings settings_;
    platform::Registry& registry_;
    std::mutex mutex_;
    std::uint32_t next_rid_ = 1;
    std::optional<std::pair<std::uint32_t, FoundUpdate>> found_;
    bool installing_ = false;
};

void register_updater_facility(PageBridge& bridge, UpdaterFacility& updater);

}  // namespace mv::shell
