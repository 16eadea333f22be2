#include "shell/priority.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>

#include "media/process_tree.h"
#include "platform/fake/fake_process_table.h"
#include "platform/linux/nice_limit.h"
#include "platform/linux/proc_stat.h"
#include "platform/linux/realtime_kit.h"
#include "power_fake_bus.h"

extern char** environ;

namespace mv::shell {
namespace {

using platform::GpuPriorityClass;
using platform::PriorityClass;

TEST(MediaBoost, LevelTable) {
    const BoostPlan normal{false, PriorityClass::Normal, {GpuPriorityClass::Normal}};
    const BoostPlan unthrottled{true, PriorityClass::Normal, {GpuPriorityClass::Normal}};
    const BoostPlan raised{
        true, PriorityClass::AboveNormal, {GpuPriorityClass::High, GpuPriorityClass::AboveNormal}};
    EXPECT_EQ(boost_plan(0), normal);
    EXPECT_EQ(boost_plan(1), unthrottled);
    for (int level : {2, 7, 255})
        EXPECT_EQ(boost_plan(static_cast<std::uint8_t>(level)), raised) << level;
}

// Records what was done to which process.
class RecordingPriority final : public platform::ProcessPriority {
  public:
    struct Done {
        std::uint32_t pid;
        bool exempt;
        PriorityClass priority;
        std::vector<GpuPriorityClass> gpu_tries;
    };
    std::vector<std::uint32_t> unopenable;
    bool accept_high = false;
    std::vector<Done> done;

    std::unique_ptr<platform::ScheduledProcess> open(std::uint32_t pid) override {
        if (std::find(unopenable.begin(), unopenable.end(), pid) != unopenable.end()) return nullptr;
        done.push_back({pid, false, PriorityClass::Normal, {}});
        return std::make_unique<Process>(*this, done.size() - 1);
    }

  private:
    class Process final : public platform::ScheduledProcess {
      public:
        Process(RecordingPriority& owner, std::size_t at) : owner_(owner), at_(at) {}
        void set_power_throttling_exempt(bool exempt) override { owner_.done[at_].exempt = exempt; }
        void set_priority_class(PriorityClass p) override { owner_.done[at_].priority = p; }
        bool set_gpu_priority_class(GpuPriorityClass g) override {
            owner_.done[at_].gpu_tries.push_back(g);
            return g != GpuPriorityClass::High || owner_.accept_high;
        }

      private:
        RecordingPriority& owner_;
        std::size_t at_;
    };
};

TEST(MediaBoost, CountsTheProcessesOfTheTreeThatCouldBeOpened) {
    platform::FakeProcessTable table;
    table.own = 10;
    table.processes = {
        {10, 1, "self"}, {20, 10, "webkit"}, {30, 20, "grandchild"}, {40, 99, "stranger"}, {50, 10, "ended"}};
    RecordingPriority priority;
    priority.unopenable = {50};
    EXPECT_EQ(media_boost(2, table, priority), 3u);
    ASSERT_EQ(priority.done.size(), 3u);
    EXPECT_EQ(priority.done[2].pid, 30u);
    for (const auto& d : priority.done) {
        EXPECT_TRUE(d.exempt);
        EXPECT_EQ(d.priority, PriorityClass::AboveNormal);
        // High refused, so above normal; nothing after an accepted class.
        EXPECT_EQ(d.gpu_tries, (std::vector{GpuPriorityClass::High, GpuPriorityClass::AboveNormal}));
    }
    priority.done.clear();
    priority.accept_high = true;
    EXPECT_EQ(media_boost(200, table, priority), 3u);
    EXPECT_EQ(priority.done[0].gpu_tries, std::vector{GpuPriorityClass::High});
}

TEST(MediaBoost, LevelZeroOnAProgramWithoutChildrenRestoresItsOwnProcess) {
    platform::FakeProcessTable table;
    table.own = 10;
    table.processes = {{10, 1, "self"}};
    RecordingPriority priority;
    EXPECT_EQ(media_boost(0, table, priority), 1u);
    ASSERT_EQ(priority.done.size(), 1u);
    EXPECT_FALSE(priority.done[0].exempt);
    EXPECT_EQ(priority.done[0].priority, PriorityClass::Normal);
    EXPECT_EQ(priority.done[0].gpu_tries, std::vector{GpuPriorityClass::Normal});
}

TEST(ProcStat, ReadsTheParentAfterTheLastParenthesis) {
    struct Case {
        const char* line;
        std::optional<std::pair<std::string, std::uint32_t>> parsed;
    };
    const std::vector<Case> cases = {
        {"1234 (bash) S 1200 1234 1234 34816", std::pair{std::string("bash"), 1200u}},
        {"77 (a) b (c)) R 5 77 77", std::pair{std::string("a) b (c)"), 5u}},
        {"9 (with space) S 0 0 0", std::pair{std::string("with space"), 0u}},
        {"9 () Z 3", std::pair{std::string(""), 3u}},
        {"9 (x) S", std::nullopt},
        {"9 (x) S -1 2", std::nullopt},
        {"9 (x) S 12a 2", std::nullopt},
        {"9 x S 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto stat = platform::parse_proc_stat(c.line);
        ASSERT_EQ(stat.has_value(), c.parsed.has_value()) << c.line;
        if (stat) {
            EXPECT_EQ(stat->comm, c.parsed->first) << c.line;
            EXPECT_EQ(stat->parent_pid, c.parsed->second) << c.line;
        }
    }
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

// The shell forks before it runs the program: until then the child still carries the shell's name.
std::optional<std::uint32_t> child_of(platform::ProcessTable& table, std::uint32_t parent,
                                      std::string_view name) {
    for (const auto& p : table.snapshot()) {
        if (p.parent_pid == parent && p.name == name) return p.pid;
    }
    return std::nullopt;
}

// The real process table: a child and a grandchild are reached, a process whose parent ended is not.
TEST(MediaBoost, ReachesChildrenAndGrandchildrenOfTheRunningProgram) {
    auto table = platform::make_process_table();
    auto priority = platform::make_process_priority();
    const pid_t child = spawn({"sh", "-c", "sleep 30 & wait"});
    // A shell that ends at once leaves its child without its parent.
    FILE* maker = ::popen("sleep 31 >/dev/null 2>&1 & echo $!", "r");
    ASSERT_NE(maker, nullptr);
    int orphan = -1;
    EXPECT_EQ(std::fscanf(maker, "%d", &orphan), 1);
    ::pclose(maker);
    std::optional<std::uint32_t> grandchild;
    for (int i = 0; i < 100 && !grandchild; ++i) {
        grandchild = child_of(*table, static_cast<std::uint32_t>(child), "sleep");
        if (!grandchild) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(grandchild);

    const auto snapshot = table->snapshot();
    const auto tree = media::collect_process_tree(table->own_pid(), snapshot);
    EXPECT_EQ(tree.front(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_NE(std::find(tree.begin(), tree.end(), static_cast<std::uint32_t>(child)), tree.end());
    EXPECT_NE(std::find(tree.begin(), tree.end(), *grandchild), tree.end());
    EXPECT_EQ(std::find(tree.begin(), tree.end(), static_cast<std::uint32_t>(orphan)), tree.end());
    for (const auto& p : snapshot) {
        if (p.pid == *grandchild) {
            EXPECT_EQ(p.name, "sleep");  // the executable's name
        }
    }

    EXPECT_EQ(media_boost(2, *table, *priority), tree.size());
    if (::geteuid() == 0) {  // only a privileged process may raise priorities
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(*grandchild)), -5);
    }
    EXPECT_EQ(media_boost(0, *table, *priority), tree.size());
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(*grandchild)), 0);

    ::kill(static_cast<pid_t>(*grandchild), SIGTERM);
    ::waitpid(child, nullptr, 0);
    if (orphan > 0) ::kill(orphan, SIGTERM);
}

TEST(RealtimeKit, AsksForTheBrokersFloorWhenItIsAboveTheWantedLevel) {
    EXPECT_EQ(platform::granted_nice(-5, -15), -5);
    EXPECT_EQ(platform::granted_nice(-5, -3), -3);
    EXPECT_EQ(platform::granted_nice(-5, 0), std::nullopt);  // a broker that raises nothing is not asked
    EXPECT_EQ(platform::granted_nice(-5, 4), std::nullopt);
}

constexpr const char* kRealtimeKitXml = R"(<node><interface name="org.freedesktop.RealtimeKit1">
  <method name="MakeThreadHighPriorityWithPID"><arg type="t" direction="in"/><arg type="t" direction="in"/>
   <arg type="i" direction="in"/></method>
  <method name="MakeThreadRealtimeWithPID"><arg type="t" direction="in"/><arg type="t" direction="in"/>
   <arg type="u" direction="in"/></method>
  <property name="MaxRealtimePriority" type="i" access="read"/>
  <property name="MinNiceLevel" type="i" access="read"/>
  <property name="RTTimeUSecMax" type="x" access="read"/>
</interface></node>)";

std::size_t thread_count(pid_t pid) {
    std::error_code ec;
    const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// A process of three threads, as the browser's processes have many.
pid_t spawn_threads() {
    const pid_t pid =
        spawn({"/usr/bin/python3", "-c",
               "import threading, time\n"
               "for _ in range(2): threading.Thread(target=time.sleep, args=(30,), daemon=True).start()\n"
               "time.sleep(30)\n"});
    for (int i = 0; i < 250 && thread_count(pid) < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pid;
}

std::vector<id_t> threads_of(pid_t pid) {
    std::vector<id_t> threads;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        threads.push_back(static_cast<id_t>(std::stoul(task.path().filename().string())));
    return threads;
}

TEST(MediaBoost, TheNiceLevelAnOrdinaryUsersLimitAllows) {
    EXPECT_EQ(platform::nice_within_limit(-5, 0), std::nullopt);  // the default: nothing above normal
    EXPECT_EQ(platform::nice_within_limit(-5, 20), std::nullopt);
    EXPECT_EQ(platform::nice_within_limit(-5, 21), -1);
    EXPECT_EQ(platform::nice_within_limit(-5, 23), -3);
    EXPECT_EQ(platform::nice_within_limit(-5, 25), -5);
    EXPECT_EQ(platform::nice_within_limit(-5, 95), -5);
    EXPECT_EQ(platform::nice_within_limit(-5, RLIM_INFINITY), -5);
}

// Without a broker, an ordinary user's threads are raised as far as their own RLIMIT_NICE lets them: a limit
// short of the wanted level still gets what it allows, a limit of none leaves them at normal, and neither
// fails. Each limit up to the hard one the user was given is tried (tests/integration/user_limits.sh runs
// this as an ordinary user, under a hard limit of 30 where the machine lets root grant one). Root has no
// such floor.
TEST(MediaBoost, AnOrdinaryUserIsRaisedAsFarAsTheirOwnLimitAllows) {
    if (::geteuid() == 0) GTEST_SKIP() << "root has no nice limit (tests/integration/user_limits.sh)";
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NICE, &own), 0);
    const pid_t child = spawn_threads();
    ASSERT_EQ(thread_count(child), 3u);
    // A bus where nothing listens: no broker, whatever the machine runs.
    auto priority = platform::make_process_priority(
        std::make_unique<platform::RealtimeKit>("unix:path=/nonexistent/mirevalta-no-broker"));
    auto process = priority->open(static_cast<std::uint32_t>(child));
    ASSERT_TRUE(process);
    const struct {
        rlim_t limit;
        int nice;
    } cases[] = {{0, 0}, {20, 0}, {23, -3}, {25, -5}, {30, -5}};
    for (const auto& c : cases) {
        if (own.rlim_max != RLIM_INFINITY && c.limit > own.rlim_max) continue;
        SCOPED_TRACE("RLIMIT_NICE " + std::to_string(c.limit));
        const rlimit soft{c.limit, own.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_NICE, &soft), 0);
        process->set_priority_class(PriorityClass::AboveNormal);
        for (const id_t tid : threads_of(child))
            EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), c.nice) << "thread " << tid;
        process->set_priority_class(PriorityClass::Normal);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(child)), 0);
    }
    ::setrlimit(RLIMIT_NICE, &own);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}

// No RealtimeKit daemon runs in the test session (it lives on the system bus and needs the system's policy
// to grant anything), so a service that answers as it does stands on the session's private bus, and the
// program is pointed there. What the broker does to the thread is its own; the test sees what was asked.
TEST(RealtimeKit, RaisedPriorityIsAskedOfTheBrokerThreadByThreadAndFallsBackWhenItRefuses) {
    if (!test::FakeBusService::bus_available()) GTEST_SKIP() << "no session bus";
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const pid_t child = spawn_threads();
    ASSERT_EQ(thread_count(child), 3u);
    const std::string pid_text = std::to_string(child);
    struct Case {
        const char* what;
        std::string min_nice;            // the broker's property; empty: no broker on the bus
        std::string reply;               // its answer to each request
        std::vector<std::string> asked;  // the nice level of each request, in order
    };
    const std::vector<Case> cases = {
        {"granted", "-15", "", {"-5", "-5", "-5"}},
        {"a floor above the wanted level", "-3", "", {"-3", "-3", "-3"}},
        {"refused: asked once for the process",
         "-15",
         "error:org.freedesktop.DBus.Error.AccessDenied",
         {"-5"}},
        {"a broker that raises nothing", "0", "", {}},
        {"no broker", "", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<test::FakeBusService> broker;
        if (!c.min_nice.empty()) {
            broker.emplace("org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", kRealtimeKitXml,
                           std::map<std::string, std::string>{{"MakeThreadHighPriorityWithPID", c.reply}},
                           std::map<std::string, std::string>{{"MinNiceLevel", "int32 " + c.min_nice},
                                                              {"MaxRealtimePriority", "int32 20"},
                                                              {"RTTimeUSecMax", "int64 200000"}});
            ASSERT_TRUE(broker->running());
        }
        auto priority = platform::make_process_priority(std::make_unique<platform::RealtimeKit>(bus));
        auto process = priority->open(static_cast<std::uint32_t>(child));
        ASSERT_TRUE(process);
        process->set_priority_class(PriorityClass::AboveNormal);
        if (broker) {
            std::vector<std::string> asked;
            std::vector<std::string> threads;
            for (const auto& call : broker->calls()) {
                ASSERT_EQ(call.method, "MakeThreadHighPriorityWithPID");
                // "(uint64 PID, uint64 TID, NICE)"
                std::string args = call.args;
                for (const char* word : {"(", ")", "uint64 ", ","})
                    for (auto at = args.find(word); at != std::string::npos; at = args.find(word))
                        args.erase(at, std::string_view(word).size());
                std::istringstream in(args);
                std::string pid, tid, nice;
                in >> pid >> tid >> nice;
                EXPECT_EQ(pid, pid_text);
                threads.push_back(tid);
                asked.push_back(nice);
            }
            EXPECT_EQ(asked, c.asked);
            if (!threads.empty()) {
                EXPECT_EQ(threads.front(), pid_text) << "the main thread first";
            }
            std::sort(threads.begin(), threads.end());
            EXPECT_EQ(std::unique(threads.begin(), threads.end()), threads.end()) << "each thread once";
        }
        // Where the broker did not do it, the program set the level itself, which only a privileged
        // process may.
        if (::geteuid() == 0 && (c.asked.empty() || !c.reply.empty())) {
            EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(child)), -5);
        }
        // Back to normal needs no broker: a process may lower its own threads.
        const std::size_t before = broker ? broker->calls().size() : 0;
        process->set_priority_class(PriorityClass::Normal);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(child)), 0);
        if (broker) {
            EXPECT_EQ(broker->calls().size(), before);
        }
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace mv::shell
