// What the automation and autopilot tests share: the whole program in-process (the App with the
// shipped assets and the game scene, preferences in memory, a headless GameSession), and the
// built binary as a child process spoken to through pipes, line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/automation.h"
#include "app/autoplay.h"
#include "app/game_session.h"
#include "common/temp_dir.h"
#include "engine/ui/ui_system.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

namespace app_test {

namespace fs = std::filesystem;
using ar::Json;

using ScratchDir = test_support::TempDir;

// The game as the player gets it, on the fixed clock, with the automation interface on top.
class GameAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ar::app::AppConfig config;
    config.assets = AR_TEST_ASSETS;
    config.persistent_prefs = false;
    config.echo_log = false;
    app = std::make_unique<ar::app::App>(config);
    session = std::make_unique<ar::app::GameSession>(*app, ar::app::GameSessionOptions{.seed = 7});
    ar::app::Automation::Hooks hooks;
    hooks.click = [](ar::World& world, const std::string& path, std::string& error) {
      return ar::UiSystem::ClickPath(world, path, &error);
    };
    hooks.take_events = [this] { return session->TakeEvents(); };
    automation = std::make_unique<ar::app::Automation>(*app->world, *app->assets, *app->prefs, app->log,
                                                      session->clock(), session->input(), hooks);
  }

  void TearDown() override {
    automation.reset();
    session->Shutdown();
    session.reset();
    app.reset();
  }

  void LoadGame() { ASSERT_TRUE(session->LoadGameScene()) << Errors(); }

  // Sends one command and returns the answer.
  Json Send(const std::string& line) { return automation->Handle(line); }
  // Sends a command that must succeed.
  Json Must(const std::string& line) {
    Json answer = Send(line);
    EXPECT_TRUE(answer.value("ok", false)) << line << " -> " << answer.dump();
    return answer;
  }
  Json Value(const std::string& line) { return Must(line)["value"]; }

  Player_Move* Runner() const {
    Game_Manager* gm = Game_Manager::instance.get();
    return gm ? gm->player_move() : nullptr;
  }

  std::string Errors() {
    std::string out;
    const Json lines = automation->Handle(std::string(R"({"cmd": "log"})"))["lines"];
    for (const auto& l : lines) {
      if (l["channel"] == "error" || l["channel"] == "exception") out += l["text"].get<std::string>() + "\n";
    }
    return out;
  }

  std::unique_ptr<ar::app::App> app;
  std::unique_ptr<ar::app::GameSession> session;
  std::unique_ptr<ar::app::Automation> automation;
};

// The autopilot on top of the game session, as `play --headless --autoplay` drives it.
class AutoplayTest : public GameAppTest {
 protected:
  void SetUp() override {
    GameAppTest::SetUp();
    autoplay = std::make_unique<ar::app::Autoplay>(*session);
  }
  void TearDown() override {
    autoplay.reset();
    GameAppTest::TearDown();
  }
  std::unique_ptr<ar::app::Autoplay> autoplay;
};

// The built program as a child process with its standard input and output on pipes.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    CloseInput();
    if (pid_ > 0) {
      // A test that failed half way must not leave the program running.
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) close(out_);
  }

  bool Start(const std::vector<std::string>& args) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(in_pipe[0], STDIN_FILENO);
      dup2(out_pipe[1], STDOUT_FILENO);
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) dup2(devnull, STDERR_FILENO);
      close(in_pipe[1]);
      close(out_pipe[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(AR_TEST_BINARY));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(AR_TEST_BINARY, argv.data());
      _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_ = in_pipe[1];
    out_ = out_pipe[0];
    return true;
  }

  bool WriteLine(const std::string& line) {
    const std::string s = line + "\n";
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = write(in_, s.data() + done, s.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // One line of output; false at end of output or after `timeout_s` seconds without one.
  bool ReadLine(std::string& line, double timeout_s = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Sends a command line and parses the answer line (null when none came).
  Json Ask(const std::string& line) {
    std::string answer;
    if (!WriteLine(line) || !ReadLine(answer)) return Json();
    return Json::parse(answer, nullptr, false);
  }

  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // The exit code once the program has ended; -1 when it was killed or ended abnormally.
  int Wait() {
    CloseInput();
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace app_test
