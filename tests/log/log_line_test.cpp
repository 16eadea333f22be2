/*
 * Checks the pure text side of the log, with no file or clock involved: seconds since the epoch
 * become a fixed-width UTC time, and time, level, source and message become one line. The cleaning
 * of messages is tested both directly and through the finished line.
 */
#include "log/log_line.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

std::string time_text(std::int64_t s) {
    // The length is passed explicitly, so the result needs no terminating zero.
    const auto t = format_log_time(s);
    return std::string(t.data(), t.size());
}

TEST(LogTime, FormatsUtcCalendarTime) {
    EXPECT_EQ(time_text(1797262207), "2026-12-14 15:30:07Z");
    EXPECT_EQ(time_text(0), "1970-01-01 00:00:00Z");
    EXPECT_EQ(time_text(951782400), "2000-02-29 00:00:00Z");  // leap day of a century leap year
    EXPECT_EQ(time_text(-5), "1970-01-01 00:00:00Z");         // before the epoch
}

TEST(LogLine, HasTheFixedLayout) {
    EXPECT_EQ(format_log_line(1797262207, "info", "app", "início da versão 0.2.9"),
              "2026-12-14 15:30:07Z [info] app: início da versão 0.2.9\n");
    EXPECT_EQ(format_log_line(0, "info", "tela", ""), "1970-01-01 00:00:00Z [info] tela: \n");
}

TEST(LogLine, LineBreaksInMessageAndSourceBecomeSpaces) {
    // Carriage return and line feed are replaced one for one, hence two spaces.
    EXPECT_EQ(clean_log_message("um\r\ndois"), "um  dois");
    EXPECT_EQ(clean_log_message("tab\there"), "tab\there");
    // A source with a line feed would otherwise forge a line of its own.
    EXPECT_EQ(format_log_line(0, "info", "x\n1970-01-01 00:00:00Z [error] app", "m"),
              "1970-01-01 00:00:00Z [info] x 1970-01-01 00:00:00Z [error] app: m\n");
}

TEST(LogLine, MessageIsCutAt2000Characters) {
    EXPECT_EQ(clean_log_message(std::string(2500, 'a')), std::string(2000, 'a'));
    std::string multibyte;
    // These 2000 letters take 4000 bytes and still pass uncut, so the limit counts characters and
    // a cut cannot split one.
    for (int i = 0; i < 2000; ++i)
        multibyte += "é";
    EXPECT_EQ(clean_log_message(multibyte), multibyte);
    EXPECT_EQ(clean_log_message(multibyte + "x"), multibyte);
}

}  // namespace
}  // namespace mv
