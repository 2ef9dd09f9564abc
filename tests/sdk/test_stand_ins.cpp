// The SDK stand-ins themselves: their clock and threads, their configuration file, the link
// opener, the records they keep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/case_name.h"
#include "engine/log.h"
#include "sdk/event.h"
#include "sdk/simulation.h"

namespace {

// Exercises the simulated SDK services and checks what their callbacks, the log and their files
// show. A test that needs services builds a simulation, calls one of them, then moves the hub's
// clock by hand; posted work runs on lane threads while Advance is pumping, so results are checked
// after it returns. Advance takes an absolute time, not a step, so successive values have to grow.
// Log lines land in the capture sink, which loops clear between cases so that counts belong to one
// case. Tests that write files end the simulation before they read those files directly.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override { log.SetEchoToStderr(false); }
  std::unique_ptr<sdk::Simulation> Make(const sdk::SimulationConfig& c = {}, std::filesystem::path dir = {}) {
    return std::make_unique<sdk::Simulation>(log, c, dir);
  }
  // Each call empties and recreates the same path for the running test, so a test that loops over
  // cases starts each one without the previous one's files. The earlier simulation must be gone by
  // then.
  std::filesystem::path TempDir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("ar-sdk-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
  }
  // The log is declared before the sink that is attached to it, so it is built first and destroyed
  // last.
  ar::Log log;
  ar::CaptureSink capture{log};
};

struct LinkCase {
  const char* url;
  bool openable;
};

class LinkTest : public ::testing::TestWithParam<LinkCase> {};

// The scheme is matched without regard to case, and a host is required: a port or a user name
// alone does not count as one. Shell characters are not what decides: "$(id)" opens, while the
// ";rm -rf ~" link contains spaces, which the "/x y" case shows are refused. Ordinary non-ASCII
// letters and dashes pass; the listed direction marks and C1 control do not.
TEST_P(LinkTest, OnlyHttpHttpsAndMarketLinksOpen) { EXPECT_EQ(sdk::IsOpenableLink(GetParam().url), GetParam().openable); }

// The index in the generated name keeps names unique even when two links reduce to the same text,
// since the test framework refuses duplicates.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTest,
    ::testing::Values(LinkCase{"https://play.google.com/store/apps/details?id=com.a", true},
                      LinkCase{"http://example.com", true}, LinkCase{"market://details?id=com.a", true},
                      LinkCase{"HTTPS://EXAMPLE.COM", true}, LinkCase{"file:///etc/passwd", false},
                      LinkCase{"javascript:alert(1)", false}, LinkCase{"https://a.com/x y", false},
                      LinkCase{"https://a.com/\n--help", false}, LinkCase{"https:", false},
                      LinkCase{"https://", false}, LinkCase{"-https://a.com", false}, LinkCase{"", false},
                      LinkCase{"https://a.com/;rm -rf ~", false}, LinkCase{"https://a.com/$(id)", true},
                      // No host.
                      LinkCase{"https:///", false}, LinkCase{"https:///a.com/x", false}, LinkCase{"market:///details?id=a", false},
                      LinkCase{"https://?id=a", false}, LinkCase{"https://user@/x", false}, LinkCase{"https://:443/x", false},
                      LinkCase{"https://a.com:443/x", true}, LinkCase{"https://[::1]:8080/", true},
                      // Characters that reorder or hide text, and C1 controls.
                      LinkCase{"https://a.com/\u202Etxt.exe", false}, LinkCase{"https://\u202Dmoc.a/", false},
                      LinkCase{"https://a.com/\u2066x\u2069", false}, LinkCase{"https://a.com/\u200Fx", false},
                      LinkCase{"https://a.com/\u061Cx", false}, LinkCase{"https://a.com/\u0085x", false},
                      LinkCase{"https://a.com/caf\u00E9-\u2014", true}),
    [](const auto& info) { return std::string(info.param.openable ? "Opens" : "Refused") + std::to_string(info.index) + "_" + test_support::CaseName(info.param.url); });

TEST_F(StandInTest, ARefusedLinkIsAWarningAndNeverOpened) {
  auto sim = Make();
  EXPECT_FALSE(sim->bridge().OpenUrl("file:///etc/passwd"));
  EXPECT_TRUE(sim->bridge().OpenUrl("https://example.com/?id=a"));
  EXPECT_EQ(sim->bridge().openedLinks(), std::vector<std::string>{"https://example.com/?id=a"});
  bool warned = false;
  for (const auto& l : capture.Lines()) {
    // The warning has to begin with this text, hence the comparison with 0; other log lines may
    // surround it because the flag is gathered over the whole log.
    warned |= l.channel == ar::LogChannel::Warning && l.text.find("Refused to open the link 'file:///etc/passwd'") == 0;
  }
  EXPECT_TRUE(warned);
}

TEST_F(StandInTest, ALinkWithoutAHostOrWithABidiControlIsRefusedLikeAnyOther) {
  auto sim = Make();
  for (const std::string url : {"https:///", "https://a.com/\u202Egnp.exe"}) {
    // Cleared for each link so that the single line asserted below belongs to this one.
    capture.Clear();
    EXPECT_FALSE(sim->bridge().OpenUrl(url)) << url;
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u) << url;
    EXPECT_EQ(lines[0].channel, ar::LogChannel::Warning);
    EXPECT_NE(lines[0].text.find("': only http, https and market links are opened"), std::string::npos) << lines[0].text;
    // The warning itself shows the control character escaped, so it cannot reorder the line.
    EXPECT_EQ(lines[0].text.find("\u202E"), std::string::npos) << lines[0].text;
  }
  EXPECT_TRUE(sim->bridge().openedLinks().empty());
}

TEST_F(StandInTest, TheLinkOpenerStartsWithoutKeysOrSecretsInItsEnvironment) {
  // A stand-in opener on the PATH writes the environment it was given.
  const auto dir = TempDir();
  const auto seen = dir / "env.txt";
  {
    std::ofstream script(dir / "xdg-open");
    // The script writes to env.tmp and then renames it, because the test polls for env.txt. A
    // rename within one directory shows the file complete, so the poll cannot catch it half
    // written.
    script << "#!/bin/sh\nenv > '" << (dir / "env.tmp").string() << "'\nmv '" << (dir / "env.tmp").string() << "' '"
           << seen.string() << "'\n";
  }
  // Without execute permission the search through PATH would pass this script over.
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // The temporary directory goes in front, so this xdg-open is found before an installed one.
  setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
  const std::vector<std::pair<const char*, bool>> vars = {
      {"LUMORA_MAX_KEY", false},   {"LUMORA_SINGULAR_API_KEY", false}, {"LUMORA_SINGULAR_SECRET_KEY", false},
      {"GITHUB_TOKEN", false},     {"AWS_SECRET_ACCESS_KEY", false},   {"DB_PASSWORD", false},
      {"AR_HARMLESS_SETTING", true}};
  // Set before the link is opened, since a child process receives the environment as it is when it
  // starts. AR_HARMLESS_SETTING is the control: it must arrive, which shows that variables are
  // filtered and not dropped wholesale.
  for (const auto& [name, _] : vars) setenv(name, "canary-value", 1);
  sdk::SimulationConfig config;
  config.bridge.open_links = true;
  auto sim = Make(config);
  EXPECT_TRUE(sim->bridge().OpenUrl("https://example.com/"));
  // The opener runs in its own time, so the test waits for its file, at most 1000 times 10 ms,
  // about ten seconds.
  for (int i = 0; i < 1000 && !std::filesystem::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(seen);
  const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The environment is restored before the assertions, because a failed ASSERT leaves the function
  // at once and later tests would inherit the changed PATH.
  setenv("PATH", old_path.c_str(), 1);
  for (const auto& [name, _] : vars) unsetenv(name);
  ASSERT_FALSE(env.empty()) << "the stand-in opener never ran";
  for (const auto& [name, kept] : vars) {
    // Name and value are searched together, so a mention of the name alone does not count as the
    // variable being passed on.
    EXPECT_EQ(env.find(std::string(name) + "=canary-value") != std::string::npos, kept) << name;
  }
  EXPECT_NE(env.find("PATH="), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST_F(StandInTest, WorkPostedDuringAFrameWaitsForTheNextPump) {
  auto sim = Make();
  sdk::Hub& hub = sim->hub();
  sdk::Lane& lane = hub.AddLane("test");
  std::atomic<int> ran{0};
  std::thread::id where;
  lane.Post(0, [&] {
    where = std::this_thread::get_id();
    ++ran;
  });
  // Gives the lane's thread time to run the task too early if it were going to; without the pause
  // the zero below could be mere luck.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ran.load(), 0);
  hub.Advance(0.1);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_NE(where, std::this_thread::get_id());
  // The delay counts from the hub's current time of 0.1, so the task is due at 1.1: advancing to
  // 1.05 leaves it waiting and 1.1 runs it.
  lane.Post(1.0, [&] { ++ran; });
  hub.Advance(1.05);
  EXPECT_EQ(ran.load(), 1);
  hub.Advance(1.1);
  EXPECT_EQ(ran.load(), 2);
}

TEST_F(StandInTest, ChainsAcrossLanesFinishWithinOnePump) {
  auto sim = Make();
  sdk::Hub& hub = sim->hub();
  sdk::Lane& a = hub.AddLane("a");
  sdk::Lane& b = hub.AddLane("b");
  std::vector<std::string> order;
  // The notes come from two lane threads, so the vector needs a lock.
  std::mutex m;
  auto note = [&](const char* s) {
    std::lock_guard lock(m);
    order.push_back(s);
  };
  // Each task posts the next one to the other lane while the pump is running. A pump that handled
  // just the work present at its start would stop after "a1". The lambdas refer to locals, which
  // is sound because the whole chain ends inside Advance.
  a.Post(0, [&] {
    note("a1");
    b.Post(0, [&] {
      note("b1");
      a.Post(0, [&] { note("a2"); });
    });
  });
  hub.Advance(0.5);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2"}));
}

TEST_F(StandInTest, TasksOfAnySizeRunInPostOrderOnceAndLetGoOfWhatTheyHeld) {
  auto sim = Make();
  sdk::Hub& hub = sim->hub();
  sdk::Lane& lane = hub.AddLane("test");
  auto held = std::make_shared<int>(0);
  std::array<char, 200> big{};  // too big to live inside the task
  big[0] = 1;
  std::vector<int> order;  // the lane's thread writes it while the pump waits
  // The later rounds run on the nodes of the earlier rounds' tasks.
  for (int round = 0; round < 3; ++round) {
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
      // Small and large captures alternate, so both ways of storing a task share one queue and
      // their order can be compared.
      if (i % 2) {
        lane.Post(0, [&order, held, i] { order.push_back(i); });
      } else {
        // big[0] is 1, so this pushes i again, but only if the array was carried over intact.
        lane.Post(0, [&order, held, big, i] { order.push_back(i + big[0] - 1); });
      }
    }
    // Each of the 40 waiting tasks holds a copy of the pointer and the local is one more: 41.
    EXPECT_EQ(held.use_count(), kTasks + 1);
    hub.Advance(0.1 * (round + 1));
    ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[i], i);
    // Back to 1 means that the finished tasks have destroyed their captures by the time Advance
    // returns, not at some later reuse.
    EXPECT_EQ(held.use_count(), 1);
    order.clear();
  }
  int seen = 0;
  // A unique_ptr capture makes the lambda move-only, so this also checks that posting a task does
  // not need to copy it.
  lane.Post(0, [&seen, owned = std::make_unique<int>(7)] { seen = *owned; });
  lane.Post(0, sdk::Work{});  // fails as an empty std::function did: logged, and the lane goes on
  lane.Post(0, [&seen] { ++seen; });
  hub.Advance(1);
  // The first task stores 7 and the last adds 1. Reaching 8 shows that the empty task between them
  // did not stop the lane.
  EXPECT_EQ(seen, 8);
  EXPECT_TRUE(capture.Contains("SDK stand-in 'test': a callback failed"));
}

TEST_F(StandInTest, TheSameSeedGivesTheSameFills) {
  sdk::SimulationConfig c;
  c.seed = 42;
  c.mediation.interstitial_fill_rate = 0.5;
  c.mediation.load_latency = 0;
  // Runs a new simulation from the given seed and returns its load results in order, true for a
  // fill and false for a failure.
  auto run = [&](uint64_t seed) {
    c.seed = seed;
    auto sim = Make(c);
    std::vector<bool> fills;
    std::mutex m;
    sim->mediation().Interstitial.OnAdLoadedEvent.Subscribe({nullptr, 0}, [&](const std::string&, const sdk::AdInfo&) {
      std::lock_guard lock(m);
      fills.push_back(true);
    });
    sim->mediation().Interstitial.OnAdLoadFailedEvent.Subscribe({nullptr, 1}, [&](const std::string&, const sdk::ErrorInfo&) {
      std::lock_guard lock(m);
      fills.push_back(false);
    });
    double t = 0;
    // Each round moves the clock by 200 seconds in two pumps, and the load latency is 0, so a load
    // has time to report before the next round asks whether the ad is ready.
    for (int i = 0; i < 200; ++i) {
      // A filled ad waits to be shown; show it so the next load is a real one.
      if (sim->mediation().IsInterstitialReady("u")) sim->mediation().ShowInterstitial("u", "", "");
      sim->mediation().LoadInterstitial("u");
      t += 100;
      sim->hub().Advance(t);
      t += 100;
      sim->hub().Advance(t);
    }
    // The handlers refer to fills and the mutex, which were declared after the simulation and so
    // are destroyed before it. The simulation is stopped first for that reason.
    sim->Stop();
    return fills;
  };
  const auto a = run(42);
  const auto b = run(42);
  ASSERT_EQ(a, b);
  const auto filled = std::count(a.begin(), a.end(), true);
  // The share of fills may lie between 0.35 and 0.65. An empty result would divide 0 by 0, and the
  // NaN fails this check too.
  EXPECT_NEAR(static_cast<double>(filled) / a.size(), 0.5, 0.15);
}

TEST_F(StandInTest, ShowingAnAdThatIsNotReadyFailsToDisplay) {
  auto sim = Make();
  std::atomic<int> code{0};
  sim->mediation().Rewarded.OnAdDisplayFailedEvent.Subscribe(
      {nullptr, 0}, [&](const std::string&, const sdk::ErrorInfo& e, const sdk::AdInfo&) { code = e.Code; });
  // No load came before this, so the ad cannot be ready. The call itself returns normally and the
  // failure arrives as an event during the next Advance.
  sim->mediation().ShowRewardedAd("r", "", "");
  sim->hub().Advance(1);
  EXPECT_EQ(code.load(), static_cast<int>(sdk::MediationErrorCode::FullscreenAdNotReady));
}

TEST_F(StandInTest, RecordsGoToTheFilesOneLineEachAndTheLatestStayInMemory) {
  // Leaving this block destroys the simulation, so the files are read after their writer is gone.
  const auto dir = TempDir();
  {
    auto sim = Make({}, dir);
    sim->analytics().LogEvent("Try", {{"Stage", std::string("Stage 001")}});
    sim->analytics().LogEvent("ad_impression", {{"value", 0.25}});
    sim->attribution().Initialize("key", "secret");
    sim->attribution().Event("Stage_10");
    EXPECT_EQ(sim->analytics().Events().size(), 2u);
    EXPECT_EQ(sim->attribution().Records().size(), 2u);
  }
  std::ifstream analytics(dir / "analytics.jsonl");
  std::string line;
  std::vector<nlohmann::json> lines;
  while (std::getline(analytics, line)) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "Try");
  EXPECT_EQ(lines[0]["params"][0]["value"], "Stage 001");
  EXPECT_DOUBLE_EQ(lines[1]["params"][0]["value"].get<double>(), 0.25);
  std::ifstream attribution(dir / "attribution.jsonl");
  std::string all((std::istreambuf_iterator<char>(attribution)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("\"Stage_10\""), std::string::npos);
  // "secret" was passed to Initialize above; the record of that call must not contain it.
  EXPECT_EQ(all.find("secret"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST_F(StandInTest, MemoryKeepsOnlyTheLatestRecordsAndTheFileKeepsThemAll) {
  const auto dir = TempDir();
  constexpr int kAppended = 5000;
  {
    auto sim = Make({}, dir);
    for (int i = 0; i < kAppended; ++i) sim->analytics().LogEvent("Try", {{"n", std::to_string(i)}});
    const auto kept = sim->analytics().Events();
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), 2000u);
    EXPECT_EQ(kept.back()["params"][0]["value"], std::to_string(kAppended - 1));
    // With the newest record at 4999, the oldest kept must be 5000 minus the number kept, so
    // nothing is missing in between. If 1000 were kept, the first would be 4000.
    EXPECT_EQ(kept.front()["params"][0]["value"], std::to_string(kAppended - static_cast<int>(kept.size())));
    // A reader that keeps up sees each record once; one that fell behind gets what is still kept.
    uint64_t cursor = 0;
    // RecordsSince advances the cursor it is given. Starting from 0 it returns just the records
    // still in memory, yet the cursor moves to 5000, the total appended, so the dropped records
    // are not asked for again.
    EXPECT_EQ(sim->analytics().lines().RecordsSince(cursor).size(), kept.size());
    EXPECT_EQ(cursor, static_cast<uint64_t>(kAppended));
    sim->analytics().LogEvent("Clear");
    const auto next = sim->analytics().lines().RecordsSince(cursor);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]["event"], "Clear");
    EXPECT_TRUE(sim->analytics().lines().RecordsSince(cursor).empty());
  }
  std::ifstream analytics(dir / "analytics.jsonl");
  int lines = 0;
  for (std::string line; std::getline(analytics, line);) ++lines;
  // The 5000 events of the loop and the final "Clear".
  EXPECT_EQ(lines, kAppended + 1);
  std::filesystem::remove_all(dir);
}

TEST_F(StandInTest, TheConfigurationReportsEachBrokenFieldByFileAndName) {
  const auto c = sdk::SimulationConfig::FromJson(nlohmann::json::parse(R"({
      "seed": 7,
      "mediation": {"init_delay": "soon", "interstitial_fill_rate": 2, "load_error": "NetworkError",
                    "reward_order": "after_hidden", "colour": "blue"},
      "review": {"launch_error": "Nope"},
      "bridge": {"shared_prefs_file": "../outside.json"},
      "extra": 1})"),
                                                 "sim.json", log);
  EXPECT_EQ(c.seed, 7u);
  // Compared with a default-constructed section, so the test keeps holding when a default changes.
  EXPECT_DOUBLE_EQ(c.mediation.init_delay, sdk::MediationSim{}.init_delay);
  // A number outside the range is handled differently from a value of the wrong type: the rate 2
  // is reported and clamped to 1, while the text given for init_delay leaves the default.
  EXPECT_DOUBLE_EQ(c.mediation.interstitial_fill_rate, 1.0);
  EXPECT_EQ(c.mediation.load_error_code, static_cast<int>(sdk::MediationErrorCode::NetworkError));
  EXPECT_EQ(c.mediation.reward_order, sdk::RewardOrder::AfterHidden);
  EXPECT_EQ(c.review.launch_error, sdk::ReviewErrorCode::NoError);
  // A path that climbs out of the directory is not shortened to its last part; the default name
  // stays.
  EXPECT_EQ(c.bridge.shared_prefs_file, "shared_prefs.json");
  for (const char* fragment :
       {"SDK simulation 'sim.json': mediation.init_delay: expected a number",
        "SDK simulation 'sim.json': mediation.interstitial_fill_rate: expected a rate from 0 to 1",
        "SDK simulation 'sim.json': mediation.colour: unknown field", "SDK simulation 'sim.json': review.launch_error",
        "SDK simulation 'sim.json': bridge.shared_prefs_file: expected a plain file name",
        "SDK simulation 'sim.json': extra: unknown field"}) {
    EXPECT_TRUE(capture.Contains(fragment)) << fragment;
  }
}

// A time outside its range is refused by file and field and keeps its default. A banner refresh
// of 1e-300 rescheduled itself without end and filled the disk with analytics lines.
TEST_F(StandInTest, EveryTimeInTheFileHasARange) {
  struct Case {
    const char* json;
    const char* error;  // "" when the value is taken
  };
  // The cases sit around the limits. 86400 is accepted and 86400.5 is not; a latency may be as
  // small as 1e-300 because its range starts at 0. For banner_refresh 0 means never and the range
  // starts at 1, so 0.5 falls in the gap between them.
  const Case cases[] = {
      {R"({"mediation": {"banner_refresh": 1e-300}})",
       "SDK simulation 'sim.json': mediation.banner_refresh: expected a number of seconds from 1 to 86400, or 0 for never"},
      {R"({"mediation": {"banner_refresh": 0.5}})", "mediation.banner_refresh: expected"},
      {R"({"mediation": {"banner_refresh": 0}})", ""},
      {R"({"mediation": {"banner_refresh": 1}})", ""},
      {R"({"mediation": {"load_latency": -1}})",
       "SDK simulation 'sim.json': mediation.load_latency: expected a number of seconds from 0 to 86400"},
      {R"({"mediation": {"rewarded_duration": 1e300}})", "mediation.rewarded_duration: expected a number of seconds"},
      {R"({"header_bidding": {"latency": 86400.5}})", "header_bidding.latency: expected a number of seconds"},
      {R"({"analytics": {"dependency_delay": -0.001}})", "analytics.dependency_delay: expected a number of seconds"},
      {R"({"social": {"init_delay": 1e12}})", "social.init_delay: expected a number of seconds"},
      {R"({"review": {"latency": 1e300}})", "review.latency: expected a number of seconds"},
      {R"({"audio_logo": {"ad_duration": 86400, "init_delay": 0, "load_latency": 1e-300}})", ""},
      {R"({"audio_logo": {"load_latency": -5}})", "audio_logo.load_latency: expected a number of seconds"},
  };
  for (const Case& c : cases) {
    capture.Clear();
    const auto config = sdk::SimulationConfig::FromJson(nlohmann::json::parse(c.json), "sim.json", log);
    if (*c.error == '\0') {
      // The message reads the first log line, which does not exist when the check passes. That
      // works because the framework evaluates a streamed message just on failure.
      EXPECT_TRUE(capture.Lines().empty()) << c.json << ": " << capture.Lines().front().text;
    } else {
      // This must be an ASSERT, since the next line reads the first entry.
      ASSERT_EQ(capture.Lines().size(), 1u) << c.json;
      EXPECT_NE(capture.Lines().front().text.find(c.error), std::string::npos) << capture.Lines().front().text;
    }
    EXPECT_GE(config.mediation.banner_refresh, 0);
    // Checked for each case, whichever field it sets: a refused refresh must leave a value that
    // itself obeys the rule.
    EXPECT_TRUE(config.mediation.banner_refresh == 0 || config.mediation.banner_refresh >= 1) << c.json;
  }
}

// The file is read like every outside JSON: too deep or with a key twice, it is refused whole.
TEST_F(StandInTest, AFileThatNestsTooDeepOrRepeatsAKeyIsOneErrorAndTheDefaults) {
  const auto dir = TempDir();
  const std::pair<std::string, const char*> cases[] = {
      {R"({"mediation": {"init_delay": 3, "init_delay": 4}})",
       "': /mediation/init_delay: the key \"init_delay\" appears twice"},
      {R"({"bridge": {"java_classes": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}}",
       "': /bridge/java_classes/0/0/0/0/0/0/0/0/0/0/0/0/0/0: values nested more than 200 levels deep"},
  };
  for (const auto& [text, error] : cases) {
    capture.Clear();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Load opens it.
    std::ofstream(dir / "sim.json", std::ios::binary | std::ios::trunc) << text;
    const auto c = sdk::SimulationConfig::Load(dir / "sim.json", log);
    EXPECT_DOUBLE_EQ(c.mediation.init_delay, sdk::MediationSim{}.init_delay);
    // A single line shows that reading stopped at the first error and did not go on to report
    // fields.
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_NE(capture.Lines().front().text.find(error), std::string::npos) << capture.Lines().front().text;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(StandInTest, TheShippedSimulationFileIsClean) {
  const auto c = sdk::SimulationConfig::Load(std::filesystem::path(AR_TEST_ASSETS) / "sdk" / "simulation.json", log);
  // Load reports a file that it cannot read, so an empty log also proves that the file was found.
  EXPECT_TRUE(capture.Lines().empty()) << capture.Lines().front().text;
  EXPECT_GT(c.mediation.rewarded_duration, 0);
}

TEST_F(StandInTest, AMissingFileIsOneErrorAndTheDefaults) {
  const auto c = sdk::SimulationConfig::Load("/nonexistent/simulation.json", log);
  EXPECT_TRUE(capture.Contains("SDK simulation '/nonexistent/simulation.json': cannot read the file"));
  EXPECT_DOUBLE_EQ(c.mediation.load_latency, sdk::MediationSim{}.load_latency);
}

TEST_F(StandInTest, TheSocialSdkCanFailOrThrow) {
  sdk::SimulationConfig c;
  c.social.mode = sdk::SocialMode::Fail;
  auto sim = Make(c);
  std::atomic<bool> done{false};
  sim->social().Init([&] { done = true; });
  sim->hub().Advance(1);
  // The completion callback runs even when initialisation fails, so being called does not mean
  // success; callers have to ask IsInitialized.
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(sim->social().IsInitialized());
  c.social.mode = sdk::SocialMode::Throw;
  sim->social().SetConfig(c.social);
  // In this mode the exception leaves Init itself, on the calling thread, with no pump needed.
  EXPECT_THROW(sim->social().Init([] {}), std::runtime_error);
}

TEST(EventTest, UnsubscribeRemovesOneAndAHandlerMayRemoveItselfWhileRaised) {
  sdk::Event<int> e;
  std::vector<std::string> calls;
  const sdk::HandlerKey a{nullptr, 1};
  const sdk::HandlerKey b{nullptr, 2};
  e.Subscribe(a, [&](int) {
    calls.push_back("a");
    e.Unsubscribe(a);
  });
  e.Subscribe(b, [&](int) { calls.push_back("b"); });
  // Subscribing again under the same key must leave one entry, neither zero nor two. The first
  // Raise then calls a, which removes itself, and b, which must not be skipped because of that;
  // the second calls b alone.
  e.Unsubscribe(b);
  e.Subscribe(b, [&](int) { calls.push_back("b"); });
  EXPECT_EQ(e.CountOf(b), 1u);
  e.Raise(1);
  e.Raise(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "b"}));
}

// ---- the consent platform ----

namespace consent {

// The first bits of a TCF v2 core segment, read back from base64url.
struct Core {
  int version = 0, cmp_id = 0, cmp_version = 0, vendor_list_version = 0, policy_version = 0;
  // Bit p - 1 stands for purpose p, so purpose 1 is the lowest bit.
  uint32_t purposes = 0;
  std::string language, country;
  std::vector<int> vendors;
};

// Turns each character into six bits, highest first, then reads the fields in order from one
// running position. Fields that the tests do not compare must still be taken at their exact width,
// or each later field would be read from the wrong place.
Core Decode(const std::string& tc) {
  std::vector<bool> bits;
  for (char c : tc) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const size_t v = alphabet.find(c);
    EXPECT_NE(v, std::string::npos) << "not base64url: " << tc;
    for (int i = 5; i >= 0; --i) bits.push_back(((v >> i) & 1) != 0);
  }
  size_t at = 0;
  auto take = [&](int n) {
    uint64_t v = 0;
    // Past the end this yields zeros, so a string that is too short shows up as wrong values and
    // not as a read outside the vector.
    for (int i = 0; i < n; ++i) v = (v << 1) | (at < bits.size() && bits[at++] ? 1 : 0);
    return v;
  };
  auto letters = [&] {
    std::string s;
    // A letter takes six bits counted from A as 0, so 4 and 13 give "EN".
    for (int i = 0; i < 2; ++i) s += static_cast<char>('A' + take(6));
    return s;
  };
  Core c;
  c.version = static_cast<int>(take(6));
  take(36);
  take(36);
  c.cmp_id = static_cast<int>(take(12));
  c.cmp_version = static_cast<int>(take(12));
  take(6);
  c.language = letters();
  c.vendor_list_version = static_cast<int>(take(12));
  c.policy_version = static_cast<int>(take(6));
  take(1 + 1 + 12);
  for (int p = 1; p <= 24; ++p) c.purposes |= static_cast<uint32_t>(take(1)) << (p - 1);
  take(24 + 1);
  c.country = letters();
  const int max_vendor = static_cast<int>(take(16));
  // The vendor loop below reads one bit per vendor id, which is right just for the bit field form.
  EXPECT_EQ(take(1), 0u) << "a bit field, not ranges";
  for (int v = 1; v <= max_vendor; ++v) {
    if (take(1)) c.vendors.push_back(v);
  }
  return c;
}

// Stands in for the window: it records that a form was asked for and keeps the callback, so the
// test decides when the user answers.
class FakeForm final : public sdk::ConsentPresenter {
 public:
  void ShowConsentForm(const sdk::ConsentFormText& text, std::function<void(const sdk::ConsentChoice&)> answered) override {
    shown.push_back(text.title);
    answer = std::move(answered);
  }
  std::vector<std::string> shown;
  std::function<void(const sdk::ConsentChoice&)> answer;
};

nlohmann::json ReadPrefs(const std::filesystem::path& file) {
  std::ifstream in(file);
  // Exceptions are switched off, so a missing or broken file gives a discarded value.
  return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace consent

// What each answer stores, read the way the toolkit reads it (through the bridge), and the consent
// string decoded bit by bit.
TEST_F(StandInTest, TheConsentFormsAnswerIsStoredAsTcfKeysTheBridgeReads) {
  struct Case {
    sdk::ConsentChoice choice;
    const char* purposes;  // IABTCF_PurposeConsents, purpose 1 first
    bool vendors;
  };
  // Purpose 1 and the vendors are granted as soon as either custom group is accepted. With both
  // refused, the stored result equals that of rejecting everything.
  const Case cases[] = {
      {sdk::ConsentChoice::AcceptAll(), "1111111111", true},
      {sdk::ConsentChoice::RejectAll(), "0000000000", false},
      {sdk::ConsentChoice::Custom(true, false), "1111111000", true},
      {sdk::ConsentChoice::Custom(false, true), "1000000111", true},
      {sdk::ConsentChoice::Custom(false, false), "0000000000", false},
  };
  for (const Case& c : cases) {
    const auto dir = TempDir();
    sdk::SimulationConfig config;
    config.consent.vendors = {2, 7};
    auto sim = Make(config, dir);
    ASSERT_TRUE(sim->consent().Store(c.choice));
    EXPECT_EQ(sim->bridge().GetSharedPreferenceInt("IABTCF_gdprApplies", 0), 1);
    const std::string tc = sim->bridge().GetSharedPreferenceString("IABTCF_TCString", "");
    EXPECT_EQ(sim->bridge().GetSharedPreferenceString("IABTCF_PurposeConsents", ""), c.purposes) << c.choice.Name();
    // The string has one digit per vendor id up to the highest configured, so ids 2 and 7 give
    // seven digits with the second and seventh set.
    EXPECT_EQ(sim->bridge().GetSharedPreferenceString("IABTCF_VendorConsents", ""), c.vendors ? "0100001" : "0000000");
    const consent::Core core = consent::Decode(tc);
    EXPECT_EQ(core.version, 2);
    EXPECT_EQ(core.cmp_id, config.consent.cmp_id);
    EXPECT_EQ(core.cmp_version, config.consent.cmp_version);
    EXPECT_EQ(core.vendor_list_version, config.consent.vendor_list_version);
    EXPECT_EQ(core.policy_version, 4);
    EXPECT_EQ(core.language, "EN");
    EXPECT_EQ(core.country, "DE");
    std::string purposes;
    // Rebuilds the ten digits from the decoded bits, purpose 1 first, so the consent string and
    // the separately stored key can be held against the same expectation.
    for (int p = 1; p <= 10; ++p) purposes += (core.purposes >> (p - 1)) & 1 ? '1' : '0';
    EXPECT_EQ(purposes, c.purposes) << c.choice.Name();
    EXPECT_EQ(core.vendors, c.vendors ? std::vector<int>({2, 7}) : std::vector<int>{}) << c.choice.Name();
  }
}

// The ad SDK's initialisation waits for the form; the answer keeps whatever else the store held;
// a stored answer means no form on the next launch.
TEST_F(StandInTest, TheAdSdkStartsOnlyOnceTheFirstLaunchFormIsAnswered) {
  const auto dir = TempDir();
  const auto prefs = dir / "shared_prefs.json";
  std::ofstream(prefs) << R"({"other_tool": "kept"})";
  consent::FakeForm form;
  {
    auto sim = Make({}, dir);
    sim->consent().SetPresenter(&form);
    sim->mediation().InitializeSdk();
    // Five seconds pass with the form unanswered. The checks that follow show that it was asked
    // for once and that initialisation is still waiting.
    sim->hub().Advance(5);
    ASSERT_EQ(form.shown, std::vector<std::string>{"We value your privacy"});
    EXPECT_FALSE(sim->mediation().IsInitialized()) << "initialised behind the form";
    form.answer(sdk::ConsentChoice::RejectAll());
    // The clock continues from 5, giving the initialisation released by the answer time to finish.
    sim->hub().Advance(5.5);
    sim->hub().Advance(7);
    EXPECT_TRUE(sim->mediation().IsInitialized());
    EXPECT_TRUE(sim->consent().HasAnswer());
    sim->consent().SetPresenter(nullptr);
  }
  const nlohmann::json stored = consent::ReadPrefs(prefs);
  EXPECT_EQ(stored.value("other_tool", ""), "kept");
  EXPECT_EQ(stored[sdk::SimConsentPlatform::kAnswerKey].value("choice", ""), "reject_all");

  // A second simulation on the same directory plays the next launch. Its clock starts afresh, and
  // the answer can reach it just through the stored file.
  auto again = Make({}, dir);
  consent::FakeForm second;
  again->consent().SetPresenter(&second);
  again->mediation().InitializeSdk();
  again->hub().Advance(2);
  EXPECT_TRUE(second.shown.empty()) << "asked again after an answer";
  EXPECT_TRUE(again->mediation().IsInitialized());
  again->consent().SetPresenter(nullptr);
}

// Without a window (headless, tests, automation) or with the form switched off in the simulation
// file, nothing is shown, nothing waits and nothing is written.
TEST_F(StandInTest, WithoutAWindowOrWithTheFormOffNothingWaitsForConsent) {
  for (bool presenter : {false, true}) {
    const auto dir = TempDir();
    sdk::SimulationConfig config;
    // Each round leaves one reason to skip the form: first the setting is on but no presenter
    // exists, then a presenter exists but the setting is off.
    config.consent.show_form = !presenter;  // with a presenter, the setting is what skips it
    auto sim = Make(config, dir);
    consent::FakeForm form;
    if (presenter) sim->consent().SetPresenter(&form);
    sim->mediation().InitializeSdk();
    // Just past the configured delay, so an extra wait for consent would show as a failure.
    sim->hub().Advance(config.mediation.init_delay + 0.1);
    EXPECT_TRUE(sim->mediation().IsInitialized()) << presenter;
    EXPECT_TRUE(form.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "shared_prefs.json"));
    // The form was declared after the simulation and is destroyed first, so the pointer to it is
    // withdrawn here.
    sim->consent().SetPresenter(nullptr);
  }
}

TEST_F(StandInTest, ABrokenConsentSectionNamesTheFieldAndKeepsTheDefault) {
  const auto c = sdk::SimulationConfig::FromJson(
      nlohmann::json::parse(R"({"consent": {"cmp_id": 5000, "language": "english", "vendors": [1, 0], "show_form": "no"}})"),
      "sim.json", log);
  const sdk::ConsentSim defaults;
  EXPECT_EQ(c.consent.cmp_id, defaults.cmp_id);
  EXPECT_EQ(c.consent.language, defaults.language);
  EXPECT_EQ(c.consent.vendors, defaults.vendors);
  EXPECT_EQ(c.consent.show_form, defaults.show_form);
  std::string said;
  for (const auto& l : capture.Lines()) said += l.text + "\n";
  for (const char* field : {"consent.cmp_id", "consent.language", "consent.vendors", "consent.show_form"}) {
    EXPECT_NE(said.find(std::string("'sim.json': ") + field), std::string::npos) << field << "\n" << said;
  }
}

}  // namespace
