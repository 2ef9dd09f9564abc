#include "app/autoplay.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

namespace ar::app {

namespace fs = std::filesystem;

namespace {

const char* StateName(Player_Move::State s) {
  const auto i = static_cast<size_t>(s);
  const auto& names = EnumNames<Player_Move::State>::names;
  return i < names.size() ? names[i] : "?";
}

std::string Stuck(const Player_Move& r, const Autopilot& bot, double seconds) {
  const Vec3 p = r.transform().position();
  char buf[200];
  std::snprintf(buf, sizeof buf, "stuck: no result after %.0f s; runner %s at (%.2f, %.2f, %.2f); autopilot ", seconds,
                StateName(r.state), p.x, p.y, p.z);
  return buf + bot.Explain();
}

}  // namespace

Autoplay::Autoplay(GameSession& session, AutopilotTuning tuning)
    : session_(session), bot_(session.world(), session.input(), tuning) {}

Player_Move* Autoplay::runner() const {
  if (Game_Manager* gm = Game_Manager::instance.get()) {
    if (Player_Move* p = gm->player_move()) return p;
  }
  GameObject* p = session_.world().FindWithTag("Player");
  return p ? p->GetComponent<Player_Move>() : nullptr;
}

void Autoplay::Frame() {
  bot_.BeforeFrame();
  session_.world().Frame();
}

bool Autoplay::JumpTo(int stage) {
  Player_Move* r = runner();
  if (!r) return false;
  r->Stage_Level = stage;
  r->SaveData();
  r->SetStage();
  return r->Current_Stage != nullptr;
}

bool Autoplay::Begin(int stage, std::string& error) {
  if (!runner() && !session_.LoadGameScene()) {
    error = std::string("the game scene '") + kGameScene + "' did not load (the log says why)";
    return false;
  }
  Player_Move* r = runner();
  if (!r) {
    error = std::string("the scene '") + kGameScene + "' has no runner (an object tagged Player with Player_Move)";
    return false;
  }
  // The scene's own first frame (every Start) before the stage is changed under it.
  Frame();
  r = runner();
  if (r && r->Stage_Level != stage && !JumpTo(stage)) {
    error = "stage " + std::to_string(stage) + " could not be built (the log says why)";
    return false;
  }
  if (r && !r->Current_Stage) {
    error = "stage " + std::to_string(stage) + " could not be built (the log says why)";
    return false;
  }
  return r != nullptr;
}

StageOutcome Autoplay::PlayStage(double max_seconds) {
  StageOutcome o;
  Player_Move* r = runner();
  if (!r) {
    o.problem = "no runner in the scene";
    return o;
  }
  o.stage = r->Stage_Level;
  GameObject* stage = r->Current_Stage.get();
  if (!stage) {
    o.problem = "the stage was not built (the log says why)";
    return o;
  }
  World& w = session_.world();
  const int64_t f0 = w.time().frameCount();
  const double t0 = w.time().time();
  Ref<Player_Move> ref(r);

  while (true) {
    Frame();
    if (!ref) {
      o.problem = "the scene was reloaded before the stage ended";
      return o;
    }
    if (o.carts_at_goal < 0 && ref->state == Player_Move::State::Ending1) {
      o.carts_at_goal = static_cast<int>(ref->Cart_List_cpi.size());
    }
    if (ref->resultPanelCalls() > 0) {
      o.ended = true;
      o.cleared = ref->lastResultClear();
      break;
    }
    if (w.time().time() - t0 > max_seconds) {
      o.problem = Stuck(*ref, bot_, max_seconds);
      break;
    }
  }
  o.frames = w.time().frameCount() - f0;
  o.seconds = w.time().time() - t0;
  o.hits = bot_.hits();
  o.wait_frames = bot_.waitFrames();
  o.score = ref->totalsell_money;
  if (!o.ended) return o;

  // The panel counts up, then the closing control takes the game to the next stage.
  const double t1 = w.time().time();
  while (ref && ref->Current_Stage.get() == stage) {
    o.score = ref->totalsell_money;
    Frame();
    if (w.time().time() - t1 > 60) {
      o.problem = "the result panel offered no closing control to tap within 60 s";
      break;
    }
  }
  return o;
}

std::vector<StageOutcome> PlayStages(GameSession& session, const AutoplayOptions& options, std::FILE* report) {
  std::vector<StageOutcome> out;
  Autoplay autoplay(session, options.tuning);
  std::string error;
  if (!autoplay.Begin(options.first, error)) {
    StageOutcome o;
    o.stage = options.first;
    o.problem = error;
    if (report) PrintOutcome(report, o);
    out.push_back(o);
    return out;
  }
  for (int s = options.first; s <= options.last; ++s) {
    Player_Move* r = autoplay.runner();
    if (!r || r->Stage_Level != s || !r->Current_Stage) {
      // After a failure (or a stage that never ended) the progress is moved on by hand.
      if (!autoplay.JumpTo(s)) {
        StageOutcome o;
        o.stage = s;
        o.problem = "stage " + std::to_string(s) + " could not be built (the log says why)";
        if (report) PrintOutcome(report, o);
        out.push_back(o);
        continue;
      }
    }
    StageOutcome o = autoplay.PlayStage(options.max_stage_seconds);
    o.stage = s;
    if (report) {
      PrintOutcome(report, o);
      std::fflush(report);
    }
    out.push_back(o);
  }
  return out;
}

void PrintOutcome(std::FILE* out, const StageOutcome& o) {
  char carts[16];
  if (o.carts_at_goal >= 0) {
    std::snprintf(carts, sizeof carts, "%d", o.carts_at_goal);
  } else {
    std::snprintf(carts, sizeof carts, "-");
  }
  const char* result = o.ended ? (o.cleared ? "cleared" : "failed") : "failed";
  std::fprintf(out, "stage %2d  %-7s  score %7.0f  carts at goal %3s  frames %6lld  game seconds %7.2f  hits %d%s%s\n",
               o.stage, result, static_cast<double>(o.score), carts, static_cast<long long>(o.frames), o.seconds, o.hits,
               o.problem.empty() ? "" : "  -- ", o.problem.c_str());
}

void PrintTotal(std::FILE* out, const std::vector<StageOutcome>& outcomes) {
  int cleared = 0, hits = 0;
  double score = 0, seconds = 0;
  long long frames = 0;
  for (const auto& o : outcomes) {
    cleared += o.ended && o.cleared ? 1 : 0;
    score += o.score;
    frames += o.frames;
    seconds += o.seconds;
    hits += o.hits;
  }
  std::fprintf(out, "total     %d/%zu cleared  score %7.0f  frames %lld  game seconds %.2f  hits %d\n", cleared,
               outcomes.size(), score, frames, seconds, hits);
}

bool ParseStageRange(const std::string& text, int max, int& first, int& last, std::string& error) {
  auto number = [&](const std::string& s, int& v) {
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos || s.size() > 6) return false;
    v = std::atoi(s.c_str());
    return v >= 1 && v <= max;
  };
  const size_t dash = text.find('-');
  bool ok = false;
  if (dash == std::string::npos) {
    ok = number(text, first);
    last = first;
  } else {
    ok = number(text.substr(0, dash), first) && number(text.substr(dash + 1), last) && first <= last;
  }
  if (!ok) error = "--stages expects a stage N or a range A-B within 1-" + std::to_string(max) + ", got '" + text + "'";
  return ok;
}

int RunAutoplayCommand(const Invocation& inv) {
  if (!inv.headless) {
    std::fprintf(stderr, "aisle-rush play: --autoplay plays headless on the fixed clock; add --headless\n");
    return kExitUsage;
  }
  AutoplayOptions options;
  if (const std::string* stages = inv.Value("--stages")) {
    std::string error;
    if (!ParseStageRange(*stages, 1000, options.first, options.last, error)) {
      std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  int64_t seed = 1;
  if (!inv.Int("--seed", seed, 0, 0xffffffffLL)) return kExitUsage;

  // Fresh progress every time, away from the player's own.
  std::string pattern = (fs::temp_directory_path() / "aisle-rush-autoplay-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "aisle-rush play: cannot make a temporary data directory: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  const fs::path data_dir = pattern;

  int code = kExitFailure;
  {
    AppConfig config = AppConfig::From(inv);
    config.data_dir = data_dir;
    config.echo_log = false;
    App app(config);
    CaptureSink lines(app.log);
    GameSession session(app, {.seed = static_cast<uint32_t>(seed)});
    std::printf("autoplay: stages %d-%d, seed %lld, fixed clock %.4f s per frame\n", options.first, options.last,
                static_cast<long long>(seed), session.clock().delta());
    const std::vector<StageOutcome> outcomes = PlayStages(session, options, stdout);
    PrintTotal(stdout, outcomes);
    session.Shutdown();

    bool all = !outcomes.empty();
    for (const auto& o : outcomes) all = all && o.ended && o.cleared;
    code = all ? kExitOk : kExitFailure;
    // Whatever went wrong inside the game is worth seeing next to a failed stage.
    int shown = 0;
    for (const auto& l : lines.Lines()) {
      if (l.channel != LogChannel::Error && l.channel != LogChannel::Exception) continue;
      if (shown++ < 10) std::fprintf(stderr, "[%s] %s\n", LogChannelName(l.channel), l.text.c_str());
    }
    if (shown > 10) std::fprintf(stderr, "... and %d more error lines\n", shown - 10);
  }
  std::error_code ec;
  fs::remove_all(data_dir, ec);
  return code;
}

}  // namespace ar::app
