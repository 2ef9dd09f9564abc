// A fresh "process" per test: a world on the fixed clock (1/8 s frames, so every toolkit delay is a
// whole number of frames), the SDK stand-ins, in-memory resources holding one settings asset, and
// the toolkit bound to them (to the world alone until Start()). Start() makes the SDKs and binds
// them; Launch() also loads a scene so the launch hooks run. Teardown order: SDK threads, toolkit
// state, SDKs, world.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/world.h"
#include "sdk/simulation.h"
#include "toolkit/LumoraSettings.h"
#include "toolkit/toolkit.h"

namespace toolkit_test {

class EmptyScenes final : public ar::SceneSource {
 public:
  std::function<void(ar::World&, const std::string&)> build;
  bool BuildScene(ar::World& world, const std::string& name) override {
    if (build) build(world, name);
    return true;
  }
  std::string SceneNameAt(int index) const override { return index == 0 ? "Main" : ""; }
};

inline nlohmann::json DefaultSettingsJson() {
  return {
      {"type", "LumoraSettings"},
      {"logLevel", "Debug"},
      {"adSettings",
       {{"AOS_IS_AdUnitID", "inter-unit"},
        {"AOS_RV_AdUnitID", "rewarded-unit"},
        {"AOS_BN_AdUnitID", "banner-unit"},
        {"AOS_PlayOnApiKey", "playon-key"},
        {"AOS_AdvertyApiKey", "adverty-key"}}},
  };
}

class ToolkitTest : public ::testing::Test {
 protected:
  static constexpr double kDt = 0.125;

  void SetUp() override {
    log.SetEchoToStderr(false);
    world = std::make_unique<ar::World>(log, std::make_unique<ar::FixedClock>(kDt));
    world->SetSceneSource(&scenes);
    // Bound from the start, so what a test sets before Start() belongs to this world.
    Tarvik::ToolkitHost host;
    host.world = world.get();
    Tarvik::Toolkit::Bind(host);
    settings = DefaultSettingsJson();
    // Quick, fixed SDK behaviour; tests change what they look at.
    config.mediation.init_delay = 1.0;
    config.mediation.load_latency = 0.5;
    config.mediation.callback_latency = 0.0;
    config.mediation.banner_refresh = 0;
    config.analytics.dependency_delay = 0.25;
    config.social.init_delay = 0.25;
    config.audio_logo.init_delay = 0.5;
    config.audio_logo.load_latency = 0.5;
    config.review.latency = 0;
  }

  void TearDown() override {
    if (sim) sim->Stop();
    Tarvik::Toolkit::Uninstall();
    sim.reset();
    world.reset();
  }

  // Settings whose only ad unit is the banner, made at once; info lines and above logged.
  void OnlyTheBanner() {
    settings["logLevel"] = "Info";
    settings["adSettings"]["adInitializationDelay"] = 0;
    settings["adSettings"]["AOS_IS_AdUnitID"] = "";
    settings["adSettings"]["AOS_RV_AdUnitID"] = "";
  }

  // Makes the SDKs, puts the settings asset in place and binds the toolkit (with launch hooks).
  void Start() {
    sim = std::make_unique<sdk::Simulation>(log, config, data_dir);
    sim->Attach(*world);
    if (!settings.is_null()) resources.Add(settings_path, settings);
    Tarvik::ToolkitHost host;
    host.world = world.get();
    host.resources = &resources;
    host.sdks = sim->sdks();
    Tarvik::Toolkit::Install(host);
  }

  // Start() and the first scene load: the launch hooks run.
  void Launch() {
    Start();
    ASSERT_TRUE(world->LoadSceneNow("Main"));
  }

  void Step(double seconds) {
    const int frames = static_cast<int>(seconds / kDt + 0.5);
    world->RunFrames(frames);
  }
  void Frames(int n) { world->RunFrames(n); }

  // Steps frames until `done` holds; false after `max_seconds` of game time.
  bool RunUntil(const std::function<bool()>& done, double max_seconds = 120) {
    for (double t = 0; t < max_seconds; t += kDt) {
      if (done()) return true;
      world->Frame();
    }
    return done();
  }

  double Now() const { return world->time().realtimeSinceStartup(); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& l : capture.Lines()) out.push_back(l.text);
    return out;
  }
  // The toolkit logger's lines ("[LUMORA]..."), in order.
  std::vector<std::string> ToolkitLines() const {
    std::vector<std::string> out;
    for (const auto& l : capture.Lines()) {
      if (l.text.rfind("[LUMORA]", 0) == 0) out.push_back(l.text);
    }
    return out;
  }
  bool Logged(const std::string& fragment) const { return capture.Contains(fragment); }
  int Count(const std::string& fragment) const {
    int n = 0;
    for (const auto& l : capture.Lines()) n += l.text.find(fragment) != std::string::npos ? 1 : 0;
    return n;
  }
  // Index of the first line containing `fragment`, or -1.
  int IndexOf(const std::string& fragment) const {
    const auto lines = capture.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text.find(fragment) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<std::string> AnalyticsEventNames() const {
    std::vector<std::string> out;
    for (const auto& e : sim->analytics().Events()) out.push_back(e["event"].get<std::string>());
    return out;
  }
  std::vector<std::string> AttributionEvents() const {
    std::vector<std::string> out;
    for (const auto& r : sim->attribution().Records()) {
      if (r["kind"] == "event") out.push_back(r["name"].get<std::string>());
    }
    return out;
  }

  ar::Log log;
  ar::CaptureSink capture{log};
  EmptyScenes scenes;
  std::unique_ptr<ar::World> world;
  Tarvik::MemoryResources resources;
  nlohmann::json settings;
  std::string settings_path = "LumoraSettings/LumoraSettings";
  sdk::SimulationConfig config;
  std::filesystem::path data_dir;
  std::unique_ptr<sdk::Simulation> sim;
};

}  // namespace toolkit_test
