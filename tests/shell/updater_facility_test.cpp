// The updater facility against a local HTTPS feed: a found version, its signed package put in the
// running executable's place, and every package that is not the maker's signed build refused before it
// can run.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <future>

#include "common/version.h"
#include "platform/fake/fake_registry.h"
#include "shell/update_feed.h"
#include "shell/updater_facility.h"
#include "stream/stream_test_support.h"
#include "test_env.h"

namespace mv::shell {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// An update key pair made at test time with minisign; the secret key lives only in a scratch folder.
class UpdateKey {
  public:
    // The key pair is made once, in the constructor body, and ok_ stays false unless minisign
    // exits with 0, so a fixture must check ok() before relying on any signature. The -W flag
    // makes a secret key without a password; otherwise both this step and signing would stop to
    // ask for one.
    explicit UpdateKey(fs::path dir) : dir_(std::move(dir)) {
        fs::create_directories(dir_);
        ok_ = test::run_program("/usr/bin/minisign", {"-G", "-W", "-p", (dir_ / "update.pub").string(), "-s",
                                                      (dir_ / "update.key").string()}) == 0;
    }
    bool ok() const { return ok_; }
    // The manifest's form of the public key: base64 of the key file.
    std::string pubkey() const { return base64(test::slurp(dir_ / "update.pub")); }
    // Base64 of the signature file minisign writes for `bytes` saved as `file_name`.
    std::string signature(std::string_view bytes, const std::string& file_name) const {
        // The name matters as much as the bytes: minisign writes the signed file's name into the
        // signature's trusted comment by default. Signing the same bytes under another version's
        // name therefore gives a signature that is valid but belongs to that other version.
        const fs::path file = dir_ / file_name;
        test::write_file(file, std::string(bytes));
        if (test::run_program("/usr/bin/minisign", {"-S", "-s", (dir_ / "update.key").string(), "-m",
                                                    file.string(), "-x", file.string() + ".minisig"}) != 0)
            return {};
        // A failed signing returned empty text above, which publish() would treat as an unsigned
        // package.
        return base64(test::slurp(file.string() + ".minisig"));
    }

  private:
    // The length sodium reports counts the closing NUL, so the buffer is one longer than the text
    // and the last byte is cut off afterwards. Three bytes, for instance, need four characters
    // plus the NUL: five are reserved and four are kept.
    static std::string base64(std::string_view bytes) {
        std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);
        return out;
    }
    fs::path dir_;
    bool ok_ = false;
};

// The third column is the expected sign of comparing the first version with the second. Numbers
// compare as numbers, so 0.2.10 is above 0.2.9 although plain text order says the opposite, and
// beta.10 is above beta.2 for the same reason. A leading v and a +build suffix change nothing, and
// a pre-release sorts below its release.
TEST(UpdateFeed, OrdersVersionsByTheirNumbersThenPreReleases) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"0.2.10", "0.2.9", 1},
        {"0.2.9", "0.2.9", 0},
        {"0.3", "0.2.9", 1},
        {"v1.0.0", "1.0.0", 0},
        {"1.0.0-beta.2", "1.0.0", -1},
        {"1.0.0-beta.10", "1.0.0-beta.2", 1},
        {"1.0.0-beta", "1.0.0-alpha.1", 1},
        {"1.0.0-1", "1.0.0-alpha", -1},
        {"1.0.0+build7", "1.0.0", 0},
    };
    for (const auto& [a, b, expected] : cases) {
        auto c = compare_versions(a, b);
        ASSERT_TRUE(c) << a;
        EXPECT_EQ(*c, expected) << a << " vs " << b;
    }
    // Malformed versions give no ordering at all, rather than being ranked as old or equal.
    for (const char* bad : {"", "1..2", "1.x", "1.0.0-", "1.0.0-a..b"}) {
        EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
    }
}

// The result has two layers: the outer one says whether the feed could be read, the inner one
// whether it offers something newer. A feed at the running version is a success with nothing
// inside, while a newer version without this platform's package is an error.
TEST(UpdateFeed, OffersOnlyANewerVersionWithThisPlatformsPackage) {
    const std::string feed =
        R"({"version":"0.3.0","notes":"novidades","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"c2ln"}}})";
    auto newer = read_update_feed(feed, "0.2.9");
    ASSERT_TRUE(newer) << newer.error();
    ASSERT_TRUE(*newer);
    EXPECT_EQ((*newer)->version, "0.3.0");
    EXPECT_EQ((*newer)->notes, "novidades");
    EXPECT_EQ((*newer)->url, "https://x/p");
    auto same = read_update_feed(feed, "0.3.0");
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);

    auto other_platform =
        read_update_feed(R"({"version":"0.3.0","platforms":{"windows-x86_64":{}}})", "0.2.9");
    ASSERT_FALSE(other_platform);
    EXPECT_EQ(other_platform.error(), "o feed de atualização não tem pacote para linux-x86_64");
    // A page that is not JSON and a version that is not a number are both errors, not "no update".
    EXPECT_FALSE(read_update_feed("<html>", "0.2.9"));
    EXPECT_FALSE(read_update_feed(R"({"version":"latest"})", "0.2.9"));
}

// Header names and values come from the page's payload. A line break in either could start a
// further header, as in the Host example, so the whole request is refused with a reason that tells
// name, value and shape problems apart.
TEST(UpdateRequestArgs, RefusesHeadersThatCouldChangeTheRequest) {
    const Json good = Json::array({Json::array({"X-Mirevalta-Channel", "beta"})});
    const std::pair<Json, const char*> bad[] = {
        {Json::array({Json::array({"X-A", "beta\r\nHost: elsewhere"})}), "invalid header value"},
        {Json::array({Json::array({"X A", "1"})}), "invalid header name"},
        {Json::array({Json::array({"X-A: 1\r\nX-B", "1"})}), "invalid header name"},
        {Json::array({Json::array({"X-A"})}), "expected pairs of name and value texts"},
    };
    CommandRequest r;
    r.name = "plugin:updater|check";
    r.payload = Json{{"headers", good}, {"timeout", 20000}};
    // The one second passed here is not what comes out: the payload's own timeout of 20000 ms
    // takes its place.
    auto args = read_update_request_args(r, std::chrono::seconds(1));
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(args->timeout, std::chrono::milliseconds(20000));
    ASSERT_EQ(args->headers.size(), 1u);
    EXPECT_EQ(args->headers[0].second, "beta");
    for (const auto& [headers, reason] : bad) {
        r.payload = Json{{"headers", headers}};
        auto refused = read_update_request_args(r, std::chrono::seconds(1));
        ASSERT_FALSE(refused) << headers.dump();
        EXPECT_EQ(refused.error(),
                  std::string("invalid args `headers` for command `plugin:updater|check`: ") + reason);
    }
}

// Records the progress messages of an install. The mutex lets the sender and the test be on
// different threads, and messages() hands out a copy so that the test can walk it without holding
// the lock.
class Events final : public Channel {
  public:
    bool send_json(const Json& m) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(m);
        return true;
    }
    // Install progress is expected as JSON only; bytes are turned down.
    bool send_bytes(std::span<const std::uint8_t>) override { return false; }
    std::vector<Json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::vector<Json> messages_;
};

class UpdaterFacilityTest : public ::testing::Test {
  protected:
    // Prepares what an install needs: a file standing for the running executable, with its execute
    // bit set, and a manifest whose updater key is the one made for this test. Without that swap,
    // packages signed by key_ would not match the key the updater checks against.
    void SetUp() override {
        ASSERT_TRUE(server_.ok());
        ASSERT_TRUE(key_.ok());
        running_ = app_data_.root() / "bin" / "mirevalta-desktop";
        test::write_file(running_, "the running program");
        ::chmod(running_.c_str(), 0755);
        manifest_ = manifest::build_manifest();
        manifest_.plugins["updater"]["pubkey"] = key_.pubkey();
    }

    // Without an argument the updater reads the feed that publish() writes. It receives the
    // address of manifest_, so it must not outlive the fixture, and the local server's CA file, so
    // that the test certificate can be verified.
    UpdaterFacility make(std::string endpoint = "") {
        if (endpoint.empty()) endpoint = server_.origin() + "desktop/latest.json";
        return UpdaterFacility(runtime_, UpdaterSettings{endpoint, &manifest_, running_, server_.ca_file()},
                               registry_);
    }

    // Publishes `version` (the local server serves its folder's files by their base names) with `package` and
    // the signature text given for it.
    void publish(const std::string& version, const std::string& package, const std::string& signature) {
        // The file's name equals the last part of the url below, which is how the server finds it.
        test::write_file(server_.folder() / ("mirevalta-" + version), package);
        Json entry{{"url", server_.origin() + "pkg/mirevalta-" + version}};
        // An empty signature leaves the field out entirely, which is how the "not signed" case is
        // made.
        if (!signature.empty()) entry["signature"] = signature;
        test::write_file(server_.folder() / "latest.json", Json{{"version", version},
                                                                {"notes", "notas da " + version},
                                                                {"platforms", {{"linux-x86_64", entry}}}}
                                                               .dump());
    }

    // Turns an answer that arrives later into a plain return value: the reply fills a promise and
    // the test waits on its future. An updater that never answers gives an error after 30 seconds
    // instead of hanging the run.
    static CommandAnswer call(const std::function<void(Reply)>& start) {
        std::promise<CommandAnswer> answered;
        auto answer = answered.get_future();
        start(Reply([&answered](CommandAnswer a) { answered.set_value(std::move(a)); }));
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return answer_error("no answer in time");
        return answer.get();
    }

    // A found update comes back as JSON carrying a rid, and null means there is nothing newer. The
    // rid has to go to install() on the same updater.
    CommandAnswer check(UpdaterFacility& updater) {
        CommandRequest r;
        r.name = "plugin:updater|check";
        r.payload = Json{{"headers", Json::array({Json::array({"X-Mirevalta-Channel", "stable"})})},
                         {"timeout", 20000}};
        return call([&](Reply reply) { updater.check(r, std::move(reply)); });
    }

    // Without a recorder the payload names no channel, so installs also run with nobody listening.
    CommandAnswer install(UpdaterFacility& updater, const Json& rid,
                          std::shared_ptr<Events> events = nullptr) {
        CommandRequest r;
        r.name = "plugin:updater|download_and_install";
        r.payload = Json{{"rid", rid}};
        if (events) {
            r.payload = Json{{"rid", rid}, {"onEvent", {{"__mvChannel", 3}}}};
            // The channel number in the payload is arbitrary here, since every opening returns the
            // same recorder.
            r.open_channel = [events](std::uint64_t) -> ChannelPtr { return events; };
        }
        return call([&](Reply reply) { updater.download_and_install(r, std::move(reply)); });
    }

    // Order matters: the keys and the site are created inside app_data_'s folder, so it is built
    // first and removed last. Updaters made in a test body are destroyed before any of these
    // members.
    test::ScratchAppData app_data_;
    UpdateKey key_{app_data_.root() / "keys"};
    test::LocalHttpsServer server_{app_data_.root() / "site"};
    AsyncRuntime runtime_{1, 2};
    platform::FakeRegistry registry_;
    manifest::AppManifest manifest_;
    fs::path running_;
};

TEST_F(UpdaterFacilityTest, ASignedPackageOfTheFoundVersionReplacesTheRunningExecutable) {
    // 300 * 1024 is 307200 bytes, the contentLength expected in the Started event further down.
    const std::string package(300 * 1024, 'N');
    publish("9.0.0", package, key_.signature(package, "mirevalta-desktop-9.0.0.exe"));
    UpdaterFacility updater = make();

    const CommandAnswer found = check(updater);
    ASSERT_TRUE(std::holds_alternative<Json>(found)) << std::get<Error>(found).text;
    const Json& update = std::get<Json>(found);
    EXPECT_EQ(update["version"], "9.0.0");
    EXPECT_EQ(update["currentVersion"], APP_VERSION);
    EXPECT_EQ(update["body"], "notas da 9.0.0");

    auto events = std::make_shared<Events>();
    const CommandAnswer installed = install(updater, update["rid"], events);
    ASSERT_TRUE(std::holds_alternative<Json>(installed)) << std::get<Error>(installed).text;
    EXPECT_EQ(test::read_file(running_), package);
    // Adding the owner's execute bit must change nothing, which holds only if the replaced file
    // already has it.
    EXPECT_TRUE(fs::status(running_).permissions() ==
                (fs::status(running_).permissions() | fs::perms::owner_exec));
    EXPECT_EQ(registry_.versions, std::vector<std::string>{"9.0.0"});

    const auto sent = events->messages();
    // One Started, at least one Progress and one Finished. How many chunks arrive is left open, so
    // only their sum is compared with the package size.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front().dump(), R"({"event":"Started","data":{"contentLength":307200}})");
    EXPECT_EQ(sent.back().dump(), R"({"event":"Finished"})");
    std::size_t bytes = 0;
    for (const Json& e : sent)
        if (e["event"] == "Progress") bytes += e["data"]["chunkLength"].get<std::size_t>();
    EXPECT_EQ(bytes, package.size());
}

// Each case serves a package that fails one check and expects three things: a refusal with the
// right opening, an untouched executable and no version written to the registry.
TEST_F(UpdaterFacilityTest, PackagesThatAreNotTheSignedBuildOfThatVersionAreRefused) {
    const std::string package = "a new program";
    UpdateKey stranger(app_data_.root() / "stranger");
    struct Case {
        const char* what;
        std::string served;
        std::string signature;
        const char* error_start;
    };
    // The tampered case signs the original bytes but serves one character more. The stranger's
    // signature is sound but made with a key the manifest does not hold. The third is signed by
    // the right key over the right bytes, and only the version in the signed name is wrong.
    const Case cases[] = {
        {"tampered after signing", package + "!", key_.signature(package, "mirevalta-desktop-9.0.0.exe"),
         "atualização recusada: assinatura inválida: "},
        {"signed by another key", package, stranger.signature(package, "mirevalta-desktop-9.0.0.exe"),
         "atualização recusada: assinatura inválida: The signature was created with a different key"},
        {"signed for another version", package, key_.signature(package, "mirevalta-desktop-8.0.0.exe"),
         "atualização recusada: a assinatura não é da versão 9.0.0"},
        {"not signed", package, "", "atualização recusada: o pacote não tem assinatura"},
        {"signature that is not base64", package, "%%%", "atualização recusada: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Overwrites the feed and package of the previous case, and the new updater below starts
        // with no update remembered from it.
        publish("9.0.0", c.served, c.signature);
        UpdaterFacility updater = make();
        const CommandAnswer found = check(updater);
        // The check succeeds even for an unsigned package; the refusal comes at install.
        ASSERT_TRUE(std::holds_alternative<Json>(found)) << std::get<Error>(found).text;
        const CommandAnswer installed = install(updater, std::get<Json>(found)["rid"]);
        ASSERT_TRUE(std::holds_alternative<Error>(installed));
        // Only the beginning is compared, because some messages continue with the verifier's own
        // detail.
        EXPECT_TRUE(std::get<Error>(installed).text.starts_with(c.error_start))
            << std::get<Error>(installed).text;
        EXPECT_EQ(test::read_file(running_), "the running program");
        EXPECT_TRUE(registry_.versions.empty());
    }
}

TEST_F(UpdaterFacilityTest, NoNewerVersionUnknownUpdatesAndUnreachableFeeds) {
    // The feed offers exactly the running version, so the check answers null, not an error.
    publish(APP_VERSION, "same", "c2ln");
    UpdaterFacility updater = make();
    const CommandAnswer none = check(updater);
    ASSERT_TRUE(std::holds_alternative<Json>(none)) << std::get<Error>(none).text;
    EXPECT_TRUE(std::get<Json>(none).is_null());

    // No check handed out this rid, so there is no update to install and the user is told to check
    // again.
    const CommandAnswer unknown = install(updater, 77);
    ASSERT_TRUE(std::holds_alternative<Error>(unknown));
    EXPECT_EQ(std::get<Error>(unknown).text, "atualização desconhecida: verifique de novo antes de instalar");

    // The feed file does not exist on the server; the HTTP status must show in the message instead
    // of the body being read as a feed.
    const CommandAnswer missing = [&] {
        UpdaterFacility at_404 = make(server_.origin() + "desktop/nothing.json");
        return check(at_404);
    }();
    ASSERT_TRUE(std::holds_alternative<Error>(missing));
    EXPECT_EQ(std::get<Error>(missing).text,
              "não foi possível verificar a atualização: o servidor respondeu 404");

    // A refused connection reads as a network failure ("connect"), which the page retries.
    UpdaterFacility closed = make("https://127.0.0.1:9/desktop/latest.json");
    const CommandAnswer unreachable = check(closed);
    ASSERT_TRUE(std::holds_alternative<Error>(unreachable));
    EXPECT_NE(std::get<Error>(unreachable).text.find("connect"), std::string::npos)
        << std::get<Error>(unreachable).text;

    // Plain http is never spoken, not even to fetch the feed.
    UpdaterFacility plain = make("http://127.0.0.1:9/desktop/latest.json");
    const CommandAnswer refused = check(plain);
    ASSERT_TRUE(std::holds_alternative<Error>(refused));
    EXPECT_NE(std::get<Error>(refused).text.find("Unsupported protocol"), std::string::npos)
        << std::get<Error>(refused).text;
}

// With loopback_http set, plain http is accepted for a loopback address and still refused for
// others.
TEST_F(UpdaterFacilityTest, ALocalBuildChecksItsLoopbackServiceOverPlainHttpAndNoOneElse) {
    test::LocalHttpsServer service(app_data_.root() / "service", test::LocalHttpsServer::Transport::plain);
    ASSERT_TRUE(service.ok());
    Json entry{{"url", service.origin() + "pkg/mirevalta"}, {"signature", "c2ln"}};
    test::write_file(service.folder() / "latest.json",
                     Json{{"version", APP_VERSION}, {"platforms", {{"linux-x86_64", entry}}}}.dump());
    // No CA file is given, since the plain service has no certificate. Everything but the endpoint
    // stays equal between the two updaters, so the address alone decides the outcome.
    const auto local_build = [&](std::string endpoint) {
        UpdaterSettings settings{std::move(endpoint), &manifest_, running_, std::nullopt};
        settings.loopback_http = true;
        return UpdaterFacility(runtime_, std::move(settings), registry_);
    };

    UpdaterFacility at_home = local_build(service.origin() + "desktop/latest.json");
    const CommandAnswer none = check(at_home);
    ASSERT_TRUE(std::holds_alternative<Json>(none)) << std::get<Error>(none).text;
    // Null shows that the feed was really fetched and read over http; a refused protocol would
    // have been an error.
    EXPECT_TRUE(std::get<Json>(none).is_null());

    // The same setting with an address outside loopback fails on the protocol itself, not on a
    // connection attempt.
    UpdaterFacility elsewhere = local_build("http://192.0.2.1:9/desktop/latest.json");
    const CommandAnswer refused = check(elsewhere);
    ASSERT_TRUE(std::holds_alternative<Error>(refused));
    EXPECT_NE(std::get<Error>(refused).text.find("Unsupported protocol"), std::string::npos)
        << std::get<Error>(refused).text;
}

}  // namespace
}  // namespace mv::shell
