/*
 * Feeds literal HTTP output to the WHIP response parser and compares the SDP answer, the resource
 * URL or the exact Portuguese error text. Most tests walk a local table of cases, so a new case is
 * one more row, and no server has to run. A response passes through status parsing, body clean-up
 * and Location resolving; the last step is also tested directly through resolve_location. The
 * tests share nothing but a constant URL and can run in any order.
 */
#include "whip/whip_response.h"

#include <gtest/gtest.h>

#include "whip/whip_http.h"

namespace mv::whip {
namespace {

// Its "/api" prefix matters: a relative "/whip/r/7" must resolve to ".../api/whip/r/7", so the
// prefix survives while "/whip/live" is replaced.
constexpr const char* kUrl = "https://media.mirevalta.app/api/whip/live";

TEST(WhipResponse, FinalHeadGivesTheAnswerAndTheResource) {
    // `resource` is optional because a missing Location (nullopt) and an empty one ("") are
    // different results.
    struct Case {
        const char* name;
        std::string output;
        std::string answer;
        std::optional<std::string> resource;
    };
    // Heads may end their lines in CRLF or bare LF. In the answer CRLF becomes LF, but blanks at
    // the end of the body stay, as "body  \n" shows.
    const Case cases[] = {
        {"201 with a relative Location", "HTTP/1.1 201 Created\r\nLocation: /whip/r/7\r\n\r\nv=0\r\n",
         "v=0\n", "https://media.mirevalta.app/api/whip/r/7"},
        {"interim 100 heads are dropped with their headers",
         "HTTP/1.1 100 Continue\r\nLocation: /wrong\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n"
         "HTTP/1.1 201 Created\r\nLocation: /whip/r/2\r\n\r\nv=0\r\n",
         "v=0\n", "https://media.mirevalta.app/api/whip/r/2"},
        {"HTTP/2 status line without reason", "HTTP/2 200\r\nlocation: https://other.example/x\r\n\r\nsdp",
         "sdp", "https://other.example/x"},
        {"no Location: no resource", "HTTP/1.1 201 Created\r\n\r\nv=0\r\n", "v=0\n", std::nullopt},
        {"empty body", "HTTP/1.1 201 Created\r\nLocation: /whip/x\r\n\r\n", "",
         "https://media.mirevalta.app/api/whip/x"},
        {"capitals, blanks before the colon and around the value; the first one wins",
         "HTTP/1.1 201 Created\nLOCATION \t:  /whip/x \nLocation: /whip/y\n\nbody  \n", "body  \n",
         "https://media.mirevalta.app/api/whip/x"},
        {"Content-Location is not a Location", "HTTP/1.1 201 Created\nContent-Location: /whip/c\n\nb", "b",
         std::nullopt},
        {"one leading plus", "HTTP/1.1 +201 x\n\nok", "ok", std::nullopt},
        {"empty Location value", "HTTP/1.1 201 Created\nLocation:\n\nb", "b", ""},
        {"a timeout after a whole head keeps the body so far", "HTTP/1.1 201 Created\r\n\r\nv=0\r\no=- 1",
         "v=0\no=- 1", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_whip_response(c.output, kUrl);
        // Stops the test at the first failure, since the lines below dereference the result.
        ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
        EXPECT_EQ(parsed->answer, c.answer) << c.name;
        EXPECT_EQ(parsed->resource_url, c.resource) << c.name;
    }
}

TEST(WhipResponse, OtherStatusesAreRefusalsQuotingTheTrimmedBody) {
    // 160 characters are quoted, not 160 bytes: 159 "a" plus the two-byte "é" make 161 bytes. A
    // cut at byte 160 would split the "é" and leave invalid UTF-8.
    const std::string long_body = std::string(159, 'a') + "é" + std::string(340, 'b');
    struct Case {
        std::string output;
        std::string error;
    };
    // Even 202 and 204 are refusals. A status that is no number or does not fit, such as -1 or
    // 65536, is reported as 0. Without a blank line ending a final head there is no status to
    // quote, so the error is the general one; a lone 100 ends there too, because interim heads are
    // dropped first.
    const Case cases[] = {
        {"HTTP/1.1 202 Accepted\r\n\r\n  espera \r\n", "o servidor recusou a transmissão (HTTP 202): espera"},
        {"HTTP/1.1 204 No Content\r\n\r\n", "o servidor recusou a transmissão (HTTP 204): "},
        {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /whip/x\r\n\r\n",
         "o servidor recusou a transmissão (HTTP 307): "},
        {"HTTP/1.1 403 Forbidden\r\n\r\n\u00a0chave inválida\u3000\n",
         "o servidor recusou a transmissão (HTTP 403): chave inválida"},
        {"HTTP/1.1 500 Oops\r\n\r\n" + long_body,
         "o servidor recusou a transmissão (HTTP 500): " + std::string(159, 'a') + "é"},
        {"garbage\n\nbody", "o servidor recusou a transmissão (HTTP 0): body"},
        {"HTTP/1.1 -1 x\n\n", "o servidor recusou a transmissão (HTTP 0): "},
        {"HTTP/1.1 65536 x\n\n", "o servidor recusou a transmissão (HTTP 0): "},
        {"HTTP/1.1 + x\n\n", "o servidor recusou a transmissão (HTTP 0): "},
        {"\n\nbody", "o servidor recusou a transmissão (HTTP 0): body"},
        {"", "resposta WHIP inválida"},
        {"HTTP/1.1 201 Created\r\nLocation: /whip/x\r\n", "resposta WHIP inválida"},
        {"HTTP/1.1 100 Continue\r\n\r\n", "resposta WHIP inválida"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_whip_response(c.output, kUrl);
        ASSERT_FALSE(parsed.ok()) << c.output;
        EXPECT_EQ(parsed.error(), c.error) << c.output;
    }
}

TEST(WhipResponse, InvalidBytesAreReplacedNotRefused) {
    auto parsed = parse_whip_response("HTTP/1.1 201 Created\r\n\r\nv=\xff\r\n", kUrl);
    ASSERT_TRUE(parsed.ok());
    // The bytes EF BF BD are U+FFFD, the replacement character, standing in for the single invalid
    // byte FF.
    EXPECT_EQ(parsed->answer, "v=\xEF\xBF\xBD\n");
}

TEST(WhipResponse, RelativeLocationIsCutInThePathNeverInTheHost) {
    struct Case {
        const char* url;
        const char* location;
        const char* resource;
    };
    // With "/whip" in the path, the Location replaces everything from there on; without it, the
    // Location is appended to the whole URL, so "/live" plus "/r/1" gives "/live/r/1".
    const Case cases[] = {
        {"https://media.mirevalta.app/api/whip/live", "/whip/resource/7",
         "https://media.mirevalta.app/api/whip/resource/7"},
        // The host's own "/w" (after "//") is not a cut: the resource stays on the WHIP URL's host.
        {"https://www.mirevalta.app/api/whip/live", "/whip/r/1", "https://www.mirevalta.app/api/whip/r/1"},
        {"https://www.mirevalta.app/live", "/r/1", "https://www.mirevalta.app/live/r/1"},
        {"https://www.mirevalta.app", "/r/1", "https://www.mirevalta.app/r/1"},
        {"https://media.mirevalta.app:8443/whip", "/whip/r/1", "https://media.mirevalta.app:8443/whip/r/1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_location(std::string(c.location), c.url), std::optional<std::string>(c.resource))
            << c.url;
    }
    EXPECT_EQ(resolve_location(std::nullopt, kUrl), std::nullopt);
    // Without a leading slash the value comes back unchanged, not resolved against the URL.
    EXPECT_EQ(resolve_location(std::string("whip/r/1"), kUrl), std::optional<std::string>("whip/r/1"));
    EXPECT_EQ(resolve_location(std::string("https://x.example/r"), kUrl),
              std::optional<std::string>("https://x.example/r"));
}

TEST(WhipResponse, TokensThatWouldAddHeaderLinesAreRefused) {
    EXPECT_TRUE(bearer_token_acceptable("sk_live_abc.DEF-123"));
    EXPECT_FALSE(bearer_token_acceptable("abc\r\nX-Other: 1"));
    EXPECT_FALSE(bearer_token_acceptable("abc\n"));
    // The explicit length 3 keeps the NUL inside the string; built from the literal alone it would
    // end after "a".
    EXPECT_FALSE(bearer_token_acceptable(std::string("a\0b", 3)));
    auto refused = whip_post_offer("https://127.0.0.1:9/whip", "abc\r\nX: 1", "v=0\n");
    ASSERT_FALSE(refused.ok());
    // The text must be the token's own error, not a connection error, so the token has to be
    // checked before the request's outcome can matter.
    EXPECT_EQ(refused.error(), "chave de transmissão inválida");
}

}  // namespace
}  // namespace mv::whip
