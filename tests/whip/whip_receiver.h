#pragma once
// The independent WHIP receiver (tests/whip/whip_receiver.py, aiortc) as a child process of a live test: it
// listens on HTTPS with the certificate the integration script made in `dir`, and reports what it saw in a
// JSON state file.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_env.h"
#include "whip/whip_test_support.h"

namespace mv::whip::test {

class Receiver {
  public:
    // `token` is the bearer token it accepts; `served`, when given, is a folder it also serves under
    // "/files/".
    Receiver(const std::filesystem::path& dir, const std::string& name, const std::string& token,
             std::optional<std::filesystem::path> served = std::nullopt)
        : dir_(dir) {
        using namespace std::chrono_literals;
        state_ = dir / (name + "-state.json");
        const auto port_file = dir / (name + ".port");
        std::filesystem::remove(port_file);
        std::filesystem::remove(state_);
        // The expected key reaches the receiver through a file: on its command line it would be visible to
        // the check that no process has the key among its arguments.
        const auto token_file = dir / (name + ".token");
        mv::test::write_file(token_file, token);
        std::vector<std::string> argv{"/usr/bin/python3",
                                      std::getenv("MV_WHIP_RECEIVER"),
                                      "--cert",
                                      (dir / "server.pem").string(),
                                      "--key",
                                      (dir / "server.key").string(),
                                      "--token-file",
                                      token_file.string(),
                                      "--state",
                                      state_.string(),
                                      "--port-file",
                                      port_file.string()};
        if (served) {
            argv.push_back("--serve");
            argv.push_back(served->string());
        }
        process_ = std::make_unique<Child>(argv, (dir / (name + ".log")).string());
        // Python and aiortc load slowly on a busy machine.
        eventually([&] { return std::filesystem::exists(port_file); }, 60s);
        if (std::filesystem::exists(port_file)) port_ = mv::test::read_file(port_file);
    }
    bool ready() const { return !port_.empty(); }
    // "https://127.0.0.1:{port}/".
    std::string origin() const { return "https://127.0.0.1:" + port_ + "/"; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }
    nlohmann::ordered_json state() const {
        std::ifstream in(state_);
        auto parsed = nlohmann::ordered_json::parse(in, nullptr, false);
        return parsed.is_discarded() ? nlohmann::ordered_json::object() : parsed;
    }
    void vanish() { process_->kill(); }

  private:
    std::filesystem::path dir_, state_;
    std::string port_;
    std::unique_ptr<Child> process_;
};

}  // namespace mv::whip::test
