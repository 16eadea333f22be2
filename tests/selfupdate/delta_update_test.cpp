// The whole delta update in a temporary install: a patch made by Debian's bsdiff, signed by minisign,
// applied to the running executable.
#include "selfupdate/delta_update.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "log/app_log.h"
#include "platform/fake/fake_registry.h"
#include "platform/linux/registry.h"
#include "selfupdate/patch_decompress.h"
#include "selfupdate/update_paths.h"
#include "signing_fixture.h"
#include "test_env.h"

namespace mv::selfupdate {
namespace {
namespace fs = std::filesystem;

// The same seed gives the same bytes in each run, and bytes this random hardly compress, which the
// log size test relies on.
std::string pseudo_random(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(rng());
    return out;
}

// An old build and a new one that differs the way releases do: a block inserted, bytes changed here
// and there.
const std::string kOldExe =
    "\x7f"
    "ELF" +
    pseudo_random(120000, 7);
// Must stay below kOldExe: globals of one source file are initialised in order of definition, and
// this one reads the other.
const std::string kNewExe = [] {
    std::string n = kOldExe.substr(0, 40000) + pseudo_random(2500, 8) + kOldExe.substr(40000);
    // Starts at 100, past the four leading magic bytes, and alters 30 bytes spread over the 122504
    // of the new build.
    for (std::size_t i = 100; i < n.size(); i += 4099)
        n[i] = static_cast<char>(n[i] + 1);
    return n;
}();

// What the app receives: an empty optional body stands for a payload that did not arrive as bytes.
// Header names are matched exactly, so they are written in lower case.
struct Request {
    std::optional<std::string> body;
    std::map<std::string, std::string> headers;
};

// The keys, the patch and its signature are made once and shared by the suite, so tests change
// copies of the request instead. The install folder and the fake registry are new for each test.
class DeltaUpdate : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        key_ = std::make_unique<test::SigningKey>();
        other_key_ = std::make_unique<test::SigningKey>();
        test::ScratchAppData scratch;
        test::spill(scratch.root() / "old", kOldExe);
        test::spill(scratch.root() / "new", kNewExe);
        // Only the patch's bytes are kept; the scratch folder with both input files goes away at
        // the end of this function.
        patch_ = test::brotli(test::bsdiff_records(scratch.root() / "old", scratch.root() / "new"));
        // The signature covers the rebuilt executable, not the patch, and carries a file name with
        // the version in it. That name is what lets the update refuse a good signature offered for
        // another version.
        signature_ = key_->signature_header(kNewExe, "mirevalta-desktop-0.3.0.exe");
    }
    static void TearDownTestSuite() {
        key_.reset();
        other_key_.reset();
    }

    // Each test starts with the old build in place and executable, since the swap test checks that
    // the new file can be run.
    void SetUp() override {
        test::write_file(exe_, kOldExe);
        fs::permissions(exe_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }

    // The from-version has to equal the app's own, 0.2.9 here, as the mismatch message in the
    // failure table shows; otherwise the requests stop at that check.
    static Request good_request() {
        return {patch_, {{"x-from-version", "0.2.9"}, {"x-version", "0.3.0"}, {"x-signature", signature_}}};
    }

    std::string apply(const Request& r, const Result<fs::path>& running) {
        return apply(r, running, registry_);
    }
    // Turns a request into the arguments of apply_delta_update and its status into one string:
    // "null" for success, else the error text. One comparison thus covers both outcomes. The
    // overloads fill in the fake registry and the installed executable.
    std::string apply(const Request& r, const Result<fs::path>& running, platform::Registry& registry) {
        const HeaderLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
            const auto it = r.headers.find(std::string(name));
            if (it == r.headers.end()) return std::nullopt;
            return it->second;
        };
        std::optional<std::string_view> body;
        // A view into the request's own string, which outlives the call.
        if (r.body) body = *r.body;
        const Status s = apply_delta_update(body, lookup, key_->manifest(), running, registry);
        return s.ok() ? "null" : s.error();
    }
    std::string apply(const Request& r) { return apply(r, exe_); }

    // What a failure must leave: the running executable as it was, nothing beside it, no version recorded.
    void expect_untouched() {
        // Compared as a bool, so that a failure does not print the whole executable.
        EXPECT_TRUE(test::read_file(exe_) == kOldExe);
        EXPECT_FALSE(fs::exists(old_exe_path(exe_)));
        EXPECT_TRUE(registry_.versions.empty());
    }

    static std::unique_ptr<test::SigningKey> key_;
    static std::unique_ptr<test::SigningKey> other_key_;
    static std::string patch_;
    static std::string signature_;

    // Must be declared before exe_, whose initialiser calls env_.root(); members are initialised
    // in order of declaration.
    test::ScratchAppData env_;
    fs::path exe_ = env_.root() / "opt" / "mirevalta" / "mirevalta-desktop";
    platform::FakeRegistry registry_;
};
std::unique_ptr<test::SigningKey> DeltaUpdate::key_;
std::unique_ptr<test::SigningKey> DeltaUpdate::other_key_;
std::string DeltaUpdate::patch_;
std::string DeltaUpdate::signature_;

TEST_F(DeltaUpdate, SwapsInTheNewVersionAndRecordsIt) {
    ASSERT_EQ(apply(good_request()), "null");

    EXPECT_TRUE(test::read_file(exe_) == kNewExe);
    // The replaced build is kept beside the new one under old_exe_path.
    EXPECT_TRUE(test::read_file(old_exe_path(exe_)) == kOldExe);
    EXPECT_TRUE((fs::status(exe_).permissions() & fs::perms::owner_exec) != fs::perms::none);
    // Nothing left of the new file or its temporary copy; the state is the next start's business.
    EXPECT_EQ(test::names_in(update_dir()), std::vector<std::string>{});
    EXPECT_EQ(test::names_in(exe_.parent_path()),
              (std::vector<std::string>{exe_.filename().string(), old_exe_path(exe_).filename().string()}));
    EXPECT_EQ(registry_.versions, std::vector<std::string>{"0.3.0"});
    // The size is computed from the patch, because its compressed length depends on the tools that
    // made it.
    const std::string expected_log = "[info] atualizador: delta 0.2.9 → 0.3.0 aplicado (" +
                                     std::to_string(patch_.size() / 1024) +
                                     " KB baixados em vez do instalador)\n";
    EXPECT_NE(read_app_log(std::nullopt).find(expected_log), std::string::npos) << read_app_log(std::nullopt);
}

TEST_F(DeltaUpdate, RecordsTheVersionInTheDesktopEntry) {
    const fs::path entry = env_.root() / "applications" / "mirevalta.desktop";
    test::write_file(entry, "[Desktop Entry]\nType=Application\nName=Mirevalta\nExec=mirevalta-desktop\n");
    platform::DesktopEntryRegistry desktop(entry);
    ASSERT_EQ(apply(good_request(), exe_, desktop), "null");
    // The line breaks on both sides make this match a whole line, not part of another key or a
    // longer version.
    EXPECT_NE(test::read_file(entry).find("\nX-Mirevalta-Version=0.3.0\n"), std::string::npos);
}

TEST_F(DeltaUpdate, EveryFailureLeavesTheRunningExecutableAlone) {
    // Both helpers start from the good request and change one thing, so a failure can be blamed on
    // that change; an empty value removes the header.
    const auto with_header = [](const char* name, std::optional<std::string> value) {
        Request r = good_request();
        if (value) {
            r.headers[name] = *value;
        } else {
            r.headers.erase(name);
        }
        return r;
    };
    const auto with_body = [](std::optional<std::string> body) {
        Request r = good_request();
        r.body = std::move(body);
        return r;
    };
    std::string bad_records = patch_;
    {
        const Result<ByteBuffer> plain = decompress_patch(patch_, std::size_t{64} << 20);
        // Drops the last byte of the decompressed records and compresses them again. The Brotli
        // stream is then complete, and the error has to come from applying the records, not from
        // decompressing.
        bad_records = test::brotli(plain.ok() ? plain->view().substr(0, plain->size() - 1) : "");
    }
    // A small body that would expand to 64 MiB of zeros; the update must give up with an error
    // instead of holding it all.
    const std::string bomb = test::brotli(std::string(std::size_t{64} << 20, '\0'), 1);
    Request other_key = good_request();
    // Same file and same signed name as the good request, so that only the key differs.
    other_key.headers["x-signature"] = other_key_->signature_header(kNewExe, "mirevalta-desktop-0.3.0.exe");
    // The signature still names 0.3.0, so the content verifies but the version does not match.
    Request wrong_version = with_header("x-version", "0.3.1");

    // The version becomes part of a file name in the update folder, so values with separators,
    // double dots or spaces are answered as if the header were absent.
    const struct {
        const char* what;
        Request request;
        std::string expected;
    } cases[] = {
        {"no x-from-version", with_header("x-from-version", std::nullopt),
         "cabeçalho x-from-version ausente"},
        {"no x-version", with_header("x-version", std::nullopt), "cabeçalho x-version ausente"},
        {"no x-signature", with_header("x-signature", std::nullopt), "cabeçalho x-signature ausente"},
        {"non-ASCII x-version", with_header("x-version", "0.3.0\xc3\xa9"), "cabeçalho x-version ausente"},
        {"control byte in x-from-version", with_header("x-from-version", "0.2.9\n"),
         "cabeçalho x-from-version ausente"},
        {"path in x-version", with_header("x-version", "../../bin/evil"), "cabeçalho x-version ausente"},
        {"separator in x-version", with_header("x-version", "0.3.0/x"), "cabeçalho x-version ausente"},
        {"dots in x-version", with_header("x-version", "0..3"), "cabeçalho x-version ausente"},
        {"space in x-version", with_header("x-version", "0.3.0 beta"), "cabeçalho x-version ausente"},
        {"headers before the version",
         [&] {
             // Two faults at once fix the order of the checks: the missing signature is reported,
             // not the wrong from-version.
             Request r = with_header("x-from-version", "0.2.8");
             r.headers.erase("x-signature");
             return r;
         }(),
         "cabeçalho x-signature ausente"},
        {"other from-version", with_header("x-from-version", "0.2.8"),
         "patch feito para a 0.2.8, este app é a 0.2.9"},
        {"JSON payload", with_body(std::nullopt), "patch não veio em bytes"},
        {"not brotli", with_body("{\"patch\": []}"), "descompactar o patch: Invalid Data"},
        {"byte after the stream", with_body(patch_ + "x"), "descompactar o patch: Invalid Data"},
        {"decompression bomb", with_body(bomb), "descompactar o patch: out of memory"},
        {"records cut short", with_body(bad_records), "aplicar o patch: unexpected end of file"},
        {"other key", other_key,
         "assinatura inválida: The signature was created with a different key than the one provided"},
        {"signature of another version", wrong_version, "a assinatura não é da versão 0.3.1"},
        {"signature header not base64", with_header("x-signature", "%%%"), "Invalid symbol 37, offset 0."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(c.request), c.expected) << c.what;
        // The cases share one install, so this runs after each of them and pins a leftover to the
        // request that caused it.
        expect_untouched();
        EXPECT_FALSE(fs::exists(update_dir()))
            << c.what << ": nothing is written before the signature is checked";
    }
}

TEST_F(DeltaUpdate, TheRunningExecutableMustBeReadable) {
    // An error in finding the executable is passed on unchanged, while a failed read gets a prefix
    // saying what was being read.
    EXPECT_EQ(apply(good_request(), Result<fs::path>(Error{"sem caminho do executável"})),
              "sem caminho do executável");
    EXPECT_EQ(apply(good_request(), exe_.parent_path() / "gone"),
              "ler o executável atual: No such file or directory (os error 2)");
    expect_untouched();
}

TEST_F(DeltaUpdate, AFailedSwapKeepsTheNewFileAndTheNextAttemptReplacesIt) {
    // A non-empty directory where the replaced executable is kept makes the swap fail before the
    // running path changes.
    const fs::path obstacle = old_exe_path(exe_);
    // A rename cannot replace a directory that has something in it.
    fs::create_directories(obstacle / "occupied");
    const std::string answer = apply(good_request());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the system's own text open.
    EXPECT_EQ(answer.rfind("renomear o executável: ", 0), 0u) << answer;
    EXPECT_TRUE(test::read_file(exe_) == kOldExe);
    EXPECT_TRUE(registry_.versions.empty());
    const fs::path written = update_dir() / "mirevalta-desktop-0.3.0.exe";
    EXPECT_TRUE(test::read_file(written) == kNewExe);

    // Spoils the file left by the failed swap: the second attempt has to write it anew, not trust
    // what it finds.
    test::write_file(written, "a stale, partly written file");
    fs::remove_all(obstacle);
    ASSERT_EQ(apply(good_request()), "null");
    EXPECT_TRUE(test::read_file(exe_) == kNewExe);
    // The swap moved the file to the running path, so nothing remains in the update folder.
    EXPECT_FALSE(fs::exists(written));
}

TEST_F(DeltaUpdate, AnUnwritableUpdateFolderOrFileIsReported) {
    // A file where the update folder should be: the folder's own error, without the write's prefix.
    test::write_file(update_dir(), "not a folder");
    EXPECT_EQ(apply(good_request()), "Not a directory (os error 20)");
    expect_untouched();

    // A non-empty folder where the new file should be: its temporary copy cannot be renamed there.
    fs::remove(update_dir());
    fs::create_directories(update_dir() / "mirevalta-desktop-0.3.0.exe" / "occupied");
    EXPECT_EQ(apply(good_request()), "gravar o executável novo: Is a directory (os error 21)");
    expect_untouched();
}

// The log counts whole kilobytes of the body: 1,535 bytes are 1 KB, 1,023 bytes are 0 KB.
TEST_F(DeltaUpdate, LogsTheBodySizeInWholeKilobytes) {
    // 1535 / 1024 is 1 and 1023 / 1024 is 0; rounding to the nearest would turn the second into 1,
    // rounding up the first into 2.
    for (const auto& [size, kb] : {std::pair{1535u, "1"}, std::pair{1023u, "0"}}) {
        // A patch of extra bytes only, grown until its compressed form has exactly the size wanted.
        std::string body, output;
        // Random bytes come out slightly longer, through the record's header and Brotli's framing,
        // so the length sought lies a little below the target. The loop tests the size before
        // making another pair, so output and body still belong together when it stops; the
        // assertion below catches a search that found nothing.
        for (std::size_t n = size - 100; n < size && body.size() != size; ++n) {
            output = pseudo_random(n, 9);
            body = test::brotli(test::record("", output, 0));
        }
        ASSERT_EQ(body.size(), size);
        Request r = good_request();
        r.body = body;
        // The version is also in the signed file name, so both must change together.
        r.headers["x-version"] = "0.4.0-kb" + std::string(kb);
        r.headers["x-signature"] =
            key_->signature_header(output, "mirevalta-desktop-0.4.0-kb" + std::string(kb) + ".exe");
        // The first round put its own output here, so the second starts again from the old build.
        test::write_file(exe_, kOldExe);
        ASSERT_EQ(apply(r), "null");
        EXPECT_NE(read_app_log(std::nullopt).find("aplicado (" + std::string(kb) + " KB baixados"),
                  std::string::npos);
        EXPECT_TRUE(test::read_file(exe_) == output);
    }
}

}  // namespace
}  // namespace mv::selfupdate
