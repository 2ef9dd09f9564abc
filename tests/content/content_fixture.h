// The shipped game scene with the shipped assets, preferences in memory: the stage templates are
// built by the runner's own SetStage, as the player gets them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/game_session.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/world.h"
#include "game/Player_Move.h"

namespace content_test {

using namespace ar;

inline constexpr int kStages = 10;

class ContentTest : public ::testing::Test {
 protected:
  ContentTest() {
    app::AppConfig config;
    config.assets = AR_TEST_ASSETS;
    config.persistent_prefs = false;
    config.echo_log = false;
    app = std::make_unique<app::App>(config);
    capture = std::make_unique<CaptureSink>(app->log);
    session = std::make_unique<app::GameSession>(*app, app::GameSessionOptions{.seed = 3});
  }
  ~ContentTest() override {
    session->Shutdown();
    session.reset();
    capture.reset();
    app.reset();
  }

  World& world() { return *app->world; }

  Player_Move* Runner() {
    if (!runner_) {
      EXPECT_TRUE(session->LoadGameScene()) << Errors();
      for (GameObject* g : world().FindGameObjectsWithTag("Player")) {
        if (auto* p = g->GetComponent<Player_Move>()) runner_ = p;
      }
      EXPECT_NE(runner_, nullptr) << "the game scene has no runner";
    }
    return runner_;
  }

  // Builds stage n in place and runs a frame, so every Start has run.
  GameObject* Stage(int n) {
    Player_Move* p = Runner();
    if (!p) return nullptr;
    p->Stage_Level = n;
    p->SetStage();
    world().Frame();
    return p->Current_Stage.get();
  }

  std::string Errors() const {
    std::string out;
    for (const auto& line : capture->Lines()) {
      if (line.channel == LogChannel::Error || line.channel == LogChannel::Exception) out += line.text + "\n";
    }
    return out;
  }

  std::unique_ptr<app::App> app;
  std::unique_ptr<CaptureSink> capture;
  std::unique_ptr<app::GameSession> session;

 private:
  Player_Move* runner_ = nullptr;
};

}  // namespace content_test
