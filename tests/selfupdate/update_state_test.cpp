/*
 * Checks the small JSON record of update starts, from text to State, from State to text, and
 * through the file on disk. The text tests need no files; the file tests work in a scratch data
 * folder, where saving creates the update folder and loading falls back to the default State. The
 * last test runs several writers against one reader to show that a save replaces the file as a
 * whole.
 */
#include "selfupdate/update_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "selfupdate/update_paths.h"
#include "test_env.h"

namespace mv::selfupdate {
namespace {

const State kDefault{};

TEST(UpdateStateReader, AcceptedForms) {
    // failedStarts is the one field that must be present; the two versions may be null or absent,
    // and unknown keys are skipped. An array is read by position, in the order knownGood,
    // lastVersion, failedStarts. 4294967295 is the largest value 32 bits hold.
    struct Case {
        std::string text;
        State want;
    } cases[] = {
        {R"({"knownGood":"0.2.8","lastVersion":"0.2.9","failedStarts":3})", {"0.2.8", "0.2.9", 3}},
        {R"({"knownGood":"0.2.8","lastVersion":null,"failedStarts":2,"extra":[1,{"a":2}]})",
         {"0.2.8", {}, 2}},
        {R"({"failedStarts":7})", {{}, {}, 7}},
        {R"({"failedStarts":4294967295})", {{}, {}, 4294967295u}},
        {" \n\t{\"failedStarts\":1}\r\n ", {{}, {}, 1}},
        {R"(["0.2.8",null,3])", {"0.2.8", {}, 3}},
        {R"({"knownGood":"a\"b\\c","failedStarts":0})", {"a\"b\\c", {}, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_update_state(c.text), c.want) << c.text;
}

TEST(UpdateStateReader, EverythingElseIsTheDefault) {
    // A refused text yields the whole default, never the parts that were readable: the fourth row
    // has two good versions and loses both. 4294967296 is one past the range, 1.0 is refused
    // though it is a whole number, and a repeated key is refused rather than letting one value
    // win.
    const char* cases[] = {
        "",
        "null",
        "3",
        R"({"knownGood":"0.2.8","lastVersion":"0.2.9"})",
        R"({"failedStarts":-1})",
        R"({"failedStarts":4294967296})",
        R"({"failedStarts":1.5})",
        R"({"failedStarts":1.0})",
        R"({"failedStarts":"1"})",
        R"({"knownGood":5,"failedStarts":1})",
        R"({"failedStarts":1,"failedStarts":2})",
        R"({"knownGood":"a","knownGood":"b","failedStarts":1})",
        R"({"failedStarts":1} x)",
        R"({"failedStarts":1}{})",
        R"(["0.2.8",null])",
        R"(["0.2.8",null,3,4])",
        "\xEF\xBB\xBF{\"failedStarts\":1}",
        "{\"knownGood\":\"\xC3\",\"failedStarts\":1}",
    };
    for (const char* c : cases)
        EXPECT_EQ(parse_update_state(c), kDefault) << c;
}

TEST(UpdateStateWriter, GoldenText) {
    EXPECT_EQ(format_update_state({{}, "0.2.9", 1}),
              "{\n  \"knownGood\": null,\n  \"lastVersion\": \"0.2.9\",\n  \"failedStarts\": 1\n}");
    EXPECT_EQ(format_update_state({"q\"b\\\b\t\n\f\r\x01\x1f é", {}, 4294967295u}),
              "{\n  \"knownGood\": \"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f é\",\n"
              "  \"lastVersion\": null,\n  \"failedStarts\": 4294967295\n}");
}

TEST(UpdateStateFile, RoundTripsAndCreatesTheFolder) {
    test::ScratchAppData env;
    EXPECT_EQ(load_update_state(), kDefault);  // no folder yet
    const State s{"0.2.\"8", "0.2.9", 2};
    save_update_state(s);
    EXPECT_EQ(state_file_path(), env.product() / "update" / "state.json");
    EXPECT_EQ(load_update_state(), s);
    EXPECT_EQ(test::names_in(update_dir()), std::vector<std::string>{"state.json"});  // no temporary left
}

TEST(UpdateStateFile, ConcurrentWritersNeverLeaveATornFile) {
    // Starts that write the state at the same moment: each write must land whole or not at all, so a
    // reader sees one writer's complete text every time.
    test::ScratchAppData env;
    std::set<std::string> whole;
    std::vector<State> states;
    for (std::uint32_t w = 0; w < 4; ++w) {
        // Texts of different lengths, so that a mix of two shows.
        states.push_back({std::string(1 + 40 * w, 'k'), "0.2." + std::to_string(w), w});
        whole.insert(format_update_state(states.back()));
    }
    // The file must exist before the reader starts, or a read of a missing file would count as
    // torn.
    save_update_state(states[0]);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (const State& s : states) {
        // The reference stays good because states is not changed any more and the threads are
        // joined before it goes.
        writers.emplace_back([&s] {
            for (int i = 0; i < 300; ++i)
                save_update_state(s);
        });
    }
    // Plain integers are enough: the reader thread alone changes them, and they are looked at
    // after its join.
    int torn = 0;
    int reads = 0;
    std::thread reader([&] {
        while (!done.load()) {
            if (!whole.contains(test::read_file(state_file_path()))) ++torn;
            ++reads;
        }
    });
    for (auto& t : writers)
        t.join();
    // Must come before the join, since the reader loops until it sees this flag.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(test::names_in(update_dir()), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace mv::selfupdate
