// Signatures made by Debian's minisign with keys made at test time, and tampered variants.
#include "selfupdate/update_signature.h"

#include <gtest/gtest.h>

#include <memory>

#include "selfupdate/base64_text.h"
#include "selfupdate/minisign.h"
#include "signing_fixture.h"

namespace mv::selfupdate {
namespace {

// The literal is split after \x7f because a hex escape takes in every hex digit that follows:
// joined to "ELF", the E would become part of the escape. The 5000 letters make the signed data
// more than a few bytes long.
const std::string kExe =
    "\x7f"
    "ELF new executable bytes " +
    std::string(5000, 'x');
// Holds 0.3.0, the default version of verify() below, so a signature made with this name passes
// the version check unless a test asks for another version.
const std::string kName = "mirevalta-desktop-0.3.0.exe";

// The lines of a signature file, and the file put back together.
std::vector<std::string> lines_of(const std::string& text) {
    // "a\nb\n" gives {"a", "b"}: a final line feed adds no empty line, and an empty text gives no
    // lines.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        // On a last line without a line feed, lf is npos and the count is huge; substr cuts it to
        // the end of the text. The next statement then sets start to the size, since npos + 1
        // would wrap to 0 and loop for ever.
        lines.push_back(text.substr(start, lf - start));
        start = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

// Puts eol after the last line too, so lines_of followed by joined restores a text that ended in a
// line feed.
std::string joined(const std::vector<std::string>& lines, const char* eol = "\n") {
    std::string out;
    for (const std::string& l : lines)
        out += l + eol;
    return out;
}

class UpdateSignature : public ::testing::Test {
  protected:
    // One pair of keys serves the whole suite, so a test must not change them. Tests that need
    // another configuration alter their own manifest object.
    static void SetUpTestSuite() {
        key_ = std::make_unique<test::SigningKey>();
        other_key_ = std::make_unique<test::SigningKey>();
    }
    static void TearDownTestSuite() {
        key_.reset();
        other_key_.reset();
    }
    // The defaults describe the matching case, so a test passes only what it wants to differ. The
    // key is that of key_, which is why a header signed by other_key_ must fail.
    static Status verify(const std::string& header, const std::string& version = "0.3.0",
                         const std::string& exe = kExe) {
        return verify_update_signature(key_->manifest(), exe, header, version);
    }
    // Turns the result into one string, so that a failed comparison prints the actual error and a
    // table can hold success and failures in the same column.
    static std::string error_of(const Status& s) { return s.ok() ? "success" : s.error(); }

    static std::unique_ptr<test::SigningKey> key_;
    static std::unique_ptr<test::SigningKey> other_key_;
};
std::unique_ptr<test::SigningKey> UpdateSignature::key_;
std::unique_ptr<test::SigningKey> UpdateSignature::other_key_;

TEST_F(UpdateSignature, AcceptsBothAlgorithmsOfTheRightFile) {
    for (const bool legacy : {false, true}) {
        const std::string file = key_->signature_file(kExe, kName, legacy);
        // Confirms that the fixture used the algorithm asked for, or the loop could test one form
        // twice. E is 0x45; the next six bits are 010110 (W) when d (0x64) follows and 010100 (U)
        // when D (0x44) follows.
        ASSERT_EQ(lines_of(file)[1].substr(0, 2), legacy ? "RW" : "RU");  // base64 of "Ed" / "ED"
        EXPECT_EQ(error_of(verify(test::base64(file))), "success") << (legacy ? "Ed" : "ED");
    }
}

TEST_F(UpdateSignature, AcceptsATrimmedHeaderAndCarriageReturns) {
    const std::string file = key_->signature_file(kExe, kName);
    // White space is tolerated at three levels: around the base64 header, as a carriage return
    // before each line feed of the decoded file, and as text after the four lines that count.
    EXPECT_EQ(error_of(verify(" \n" + test::base64(file) + "\n  ")), "success");
    EXPECT_EQ(error_of(verify(test::base64(joined(lines_of(file), "\r\n")))), "success");
    EXPECT_EQ(error_of(verify(test::base64(file + "a fifth line is ignored\n"))), "success");
}

TEST_F(UpdateSignature, TheVersionMustBeNamedInTheTrustedComment) {
    const std::string header = key_->signature_header(kExe, kName);
    EXPECT_EQ(error_of(verify(header, "0.3.1")), "a assinatura não é da versão 0.3.1");
    // 0.3 is a prefix of the 0.3.0 in the signed name, so a plain substring search would accept
    // it. The version has to match as a whole.
    EXPECT_EQ(error_of(verify(header, "0.3")), "a assinatura não é da versão 0.3");

    // The version is read from the trusted comment given here, not from whatever.bin, and a tab
    // may stand before the file field.
    const std::string tab_form =
        key_->signature_file(kExe, "whatever.bin", false, "1797400000\tfile:mirevalta-desktop-0.3.0.exe");
    EXPECT_EQ(error_of(verify(test::base64(tab_form))), "success");
    // Differs from the accepted comment by the capital M alone: the name is compared with case.
    const std::string other_case =
        key_->signature_file(kExe, "x.bin", false, "file:Mirevalta-desktop-0.3.0.exe");
    EXPECT_EQ(error_of(verify(test::base64(other_case))), "a assinatura não é da versão 0.3.0");
}

TEST_F(UpdateSignature, RefusesTamperedSignatures) {
    const std::string file = key_->signature_file(kExe, kName);
    // The indexes used below are 0 for the untrusted comment, 1 for the signature, 2 for the
    // trusted comment and 3 for the global signature. Each variant starts from a fresh copy, so it
    // has one defect.
    std::vector<std::string> altered_comment = lines_of(file);
    // The line still starts as a trusted comment and parses. What fails is the global signature,
    // which covers that comment.
    altered_comment[2] += "x";
    std::vector<std::string> unknown_algorithm = lines_of(file);
    {
        const Result<std::string> raw = decode_base64(unknown_algorithm[1]);
        ASSERT_TRUE(raw.ok());
        // The first two decoded bytes name the algorithm; the key id and the signature after them
        // are kept, so nothing but the algorithm can be the cause.
        unknown_algorithm[1] = test::base64("EX" + raw->substr(2));
    }
    std::vector<std::string> three_lines = lines_of(file);
    three_lines.pop_back();
    std::vector<std::string> untrusted_third = lines_of(file);
    // Dropping the seven letters of "trusted" and putting "untrusted" in front leaves a
    // well-formed comment line of the wrong kind.
    untrusted_third[2] = "untrusted" + untrusted_third[2].substr(7);
    std::vector<std::string> short_signature = lines_of(file);
    // An Ed25519 signature has 64 bytes. These 63 are still valid base64, so the length is the
    // defect.
    short_signature[3] = test::base64(std::string(63, 'g'));
    std::vector<std::string> not_base64_line = lines_of(file);
    // The space falls between two groups of four characters. White space is trimmed around the
    // whole header but not accepted inside a line.
    not_base64_line[1].insert(4, " ");

    // The texts show which step refused. A different key is told apart from a failed signature. In
    // "c2ln*" the asterisk is character 42 at offset 4, and in "sig\xc3" the byte at index 3 opens
    // a two-byte sequence that never ends.
    const struct {
        const char* what;
        std::string header;
        std::string exe;
        std::string expected;
    } cases[] = {
        {"other key", other_key_->signature_header(kExe, kName), kExe,
         "assinatura inválida: The signature was created with a different key than the one provided"},
        {"other file", key_->signature_header("another build", kName), kExe,
         "assinatura inválida: The signature verification failed"},
        {"legacy, other file", key_->signature_header("another build", kName, true), kExe,
         "assinatura inválida: The signature verification failed"},
        {"altered executable", test::base64(file), kExe + "!",
         "assinatura inválida: The signature verification failed"},
        {"altered trusted comment", test::base64(joined(altered_comment)), kExe,
         "assinatura inválida: The signature verification failed"},
        {"unknown algorithm", test::base64(joined(unknown_algorithm)), kExe,
         "assinatura inválida: This signature algorithm is not supported by this implementation"},
        {"three lines", test::base64(joined(three_lines)), kExe, "Invalid encoding in minisign data"},
        {"third line not trusted", test::base64(joined(untrusted_third)), kExe,
         "Invalid encoding in minisign data"},
        {"short global signature", test::base64(joined(short_signature)), kExe,
         "Invalid encoding in minisign data"},
        {"line not base64", test::base64(joined(not_base64_line)), kExe, "Invalid encoding in minisign data"},
        {"header not base64", "c2ln*", kExe, "Invalid symbol 42, offset 4."},
        {"header not text", test::base64("sig\xc3"), kExe, "incomplete utf-8 byte sequence from index 3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(verify(c.header, "0.3.0", c.exe)), c.expected) << c.what;
    }
}

TEST_F(UpdateSignature, NeedsAUsableKeyInTheConfiguration) {
    // This header is right for kExe and 0.3.0, so a failure in the table can come only from the
    // configured key.
    const std::string header = key_->signature_header(kExe, kName);
    const auto with_plugins = [&](nlohmann::ordered_json plugins) {
        manifest::AppManifest m = key_->manifest();
        // Replaces the plugins section whole in a local manifest, so the shared key's own
        // configuration stays as it was for later rows and tests.
        m.plugins = std::move(plugins);
        return error_of(verify_update_signature(m, kExe, header, "0.3.0"));
    };
    const std::string pub = key_->pubkey_base64();
    // Keeps the comment and key lines but ends without a line feed, for the last row.
    const std::string pub_file =
        lines_of(*decode_base64_text(pub))[0] + "\n" + lines_of(*decode_base64_text(pub))[1];
    // The decoded key is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The
    // rows below cut it to 41 or replace the first two.
    const Result<std::string> pub_raw = decode_base64(lines_of(pub_file)[1]);
    ASSERT_TRUE(pub_raw.ok());

    // A missing section, a section of the wrong type, a missing pubkey and a pubkey that is a
    // number share one message. A pubkey that is a string gets the error of the step that fails,
    // such as symbol 33, the "!", at offset 0.
    const struct {
        const char* what;
        nlohmann::ordered_json plugins;
        std::string expected;
    } cases[] = {
        {"no updater section",
         {{"deep-link", {{"desktop", {{"schemes", {"mirevalta"}}}}}}},
         "chave pública do atualizador ausente"},
        {"updater not an object", {{"updater", "x"}}, "chave pública do atualizador ausente"},
        {"no pubkey",
         {{"updater", {{"endpoints", nlohmann::ordered_json::array()}}}},
         "chave pública do atualizador ausente"},
        {"pubkey a number", {{"updater", {{"pubkey", 42}}}}, "chave pública do atualizador ausente"},
        {"pubkey not base64", {{"updater", {{"pubkey", "!" + pub}}}}, "Invalid symbol 33, offset 0."},
        {"key file of one line",
         {{"updater", {{"pubkey", test::base64("untrusted comment: k\n")}}}},
         "Invalid encoding in minisign data"},
        {"key of the wrong length",
         {{"updater", {{"pubkey", test::base64("c\n" + test::base64(pub_raw->substr(0, 41)) + "\n")}}}},
         "Invalid encoding in minisign data"},
        {"key of another algorithm",
         {{"updater", {{"pubkey", test::base64("c\n" + test::base64("Ex" + pub_raw->substr(2)) + "\n")}}}},
         "This signature algorithm is not supported by this implementation"},
        {"the test key", {{"updater", {{"pubkey", pub}}}}, "success"},
        {"the test key without its final line feed",
         {{"updater", {{"pubkey", test::base64(pub_file)}}}},
         "success"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_plugins(c.plugins), c.expected) << c.what;
}

TEST(BuiltInUpdaterKey, IsAMinisignPublicKey) {
    const manifest::AppManifest m = manifest::build_manifest();
    // The embedded key takes the same two steps as a configured one, base64 to text and then text
    // to key. No signature is checked here, so this shows that the key is well formed, not which
    // secret key it belongs to.
    const Result<std::string> file = decode_base64_text(m.updater_pubkey());
    ASSERT_TRUE(file.ok()) << file.error();
    const Result<MinisignPublicKey> key = parse_minisign_public_key(*file);
    EXPECT_TRUE(key.ok()) << key.error();
}

}  // namespace
}  // namespace mv::selfupdate
