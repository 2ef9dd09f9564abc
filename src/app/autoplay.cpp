/*
 * Plays stages with the autopilot, measures each one and reports the results as lines and an exit
 * code. RunAutoplayCommand checks the options, builds the session and the optional window and
 * recorder, and hands over to PlayStages, which brings up each stage and lets Autoplay play it.
 * Every step of the game goes through Autoplay::Frame, where the watch, the autopilot, the
 * recorder and the hooks take their turns around World::Frame in a fixed order. StageWatch alone
 * measures: it notices a change of runner or stage and files the outcome of the one left behind. A
 * signal only sets a flag, which the loops poll between frames.
 */
#include "app/autoplay.h"

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/app.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "app/recording.h"
#include "app/run_dir.h"
#include "app/window_view.h"
#include "engine/log.h"
#include "engine/reflect.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/Player_Move.h"

namespace ar::app {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
// `--speed max`: play this long between two shown frames.
constexpr auto kFastSlice = std::chrono::milliseconds(50);

namespace {

// An enum value beyond the name table gives "?" instead of reading past its end.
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

// The shipped stage templates; past them the stages repeat, so a longer range would only play
// the same templates again under other numbers.
constexpr int kAutoplayStages = 10;

}  // namespace

// ---- interruption ----

namespace {
// A signal handler may portably write little more than a volatile sig_atomic_t, so the handler
// stores this flag and leaves all other work to the loops that poll Interrupted().
volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_old_int, g_old_term;
int g_guards = 0;
extern "C" void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

InterruptGuard::InterruptGuard() {
  // Guards nest: only the outermost one saves the old handlers and installs its own. An inner one
  // doing so would save OnInterrupt as the handler to restore, and would wipe an interruption
  // already noted.
  if (g_guards++ > 0) return;
  // Cleared before the handlers go in, so a signal that arrives right after sigaction is not lost.
  g_interrupted = 0;
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &g_old_int);
  sigaction(SIGTERM, &sa, &g_old_term);
}

InterruptGuard::~InterruptGuard() {
  // The last guard to go puts the old handlers back. The flag is left as it is, so Interrupted()
  // still answers true afterwards.
  if (--g_guards > 0) return;
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

bool FreshRun::Begin(const Invocation& invocation, const std::string& prefix, const char* command) {
  if (std::string error; !run_dir_.Make(prefix, error)) {
    std::fprintf(stderr, "%s: %s\n", command, error.c_str());
    return false;
  }
  config_ = AppConfig::From(invocation);
  // Set after From, which would otherwise decide the directory; from here on the configuration
  // points into the new run directory.
  config_.data_dir = run_dir_.data();
  config_.echo_log = false;
  return true;
}

// ---- the stage watch ----

Player_Move* RunnerOf(World& world) {
  // The manager's own runner comes first; the tag search serves when there is no manager or it
  // holds no runner. The result can be null, and callers check for that.
  if (Game_Manager* gm = Game_Manager::instance.get()) {
    if (Player_Move* p = gm->player_move()) return p;
  }
  GameObject* p = world.FindWithTag("Player");
  return p ? p->GetComponent<Player_Move>() : nullptr;
}

void StageWatch::BeforeFrame(World& world) {
  if (!tracking_ || current_.ended || !runner_) return;
  (void)world;
  // Reads the state the previous frame left and counts only the change into Hit, so a runner that
  // stays in Hit for 30 frames adds one hit, not 30.
  const bool hit = runner_->state == Player_Move::State::Hit;
  if (hit && !was_hit_) ++current_.hits;
  was_hit_ = hit;
}

void StageWatch::Leave() {
  if (!tracking_) return;
  tracking_ = false;
  // A stage that neither ended nor left Ready is dropped without an outcome. This is what keeps a
  // stage that is replaced at once, as when Begin jumps to another one, out of the results.
  if (!current_.ended && !played_) return;
  if (!current_.ended && current_.problem.empty()) current_.problem = "left before the result panel opened";
  finished_.push_back(current_);
}

void StageWatch::Sync(World& world) {
  Player_Move* r = RunnerOf(world);
  GameObject* stage = r ? r->Current_Stage.get() : nullptr;
  // The same stage means the same runner and the same stage object, not the same number. A stage
  // rebuilt under an unchanged Stage_Level therefore starts a new outcome.
  const bool same = tracking_ && runner_ && r == runner_.get() && stage_ && stage == stage_.get();
  if (!same) {
    Leave();
    if (!r || !stage) return;
    tracking_ = true;
    played_ = false;
    was_hit_ = false;
    current_ = StageOutcome{};
    current_.stage = r->Stage_Level;
    runner_ = r;
    stage_ = stage;
    // Frames and seconds are counted from these two marks, so a stage's figures do not include
    // what the world ran before it.
    f0_ = world.time().frameCount();
    t0_ = world.time().time();
  }
  Player_Move& runner = *r;
  if (runner.state != Player_Move::State::Ready) played_ = true;
  if (current_.ended) {
    // The panel counts up after it opens; the score is what it shows when the stage is left.
    current_.score = runner.totalsell_money;
    return;
  }
  // A negative count means not yet taken. The train is counted once, at the first Sync that sees
  // Ending1, and later changes to the list do not alter it.
  if (current_.carts_at_goal < 0 && runner.state == Player_Move::State::Ending1) {
    current_.carts_at_goal = static_cast<int>(runner.Cart_List_cpi.size());
  }
  current_.frames = world.time().frameCount() - f0_;
  current_.seconds = world.time().time() - t0_;
  current_.score = runner.totalsell_money;
  // The frame that first sees the panel call is the last one to update frames and seconds; after
  // it the early return above lets only the score follow.
  if (runner.resultPanelCalls() > 0) {
    current_.ended = true;
    current_.cleared = runner.lastResultClear();
    played_ = true;
  }
}

std::vector<StageOutcome> StageWatch::TakeFinished() {
  std::vector<StageOutcome> out;
  // The swap hands the list over and leaves it empty, so each outcome is taken once.
  out.swap(finished_);
  return out;
}

void StageWatch::Finish() {
  // The text is set before Leave, which fills in its own only when the problem is still empty.
  if (tracking_ && !current_.ended && current_.problem.empty()) current_.problem = "the run ends before the result panel opened";
  Leave();
}

bool JumpToStage(World& world, int stage) {
  Player_Move* r = RunnerOf(world);
  if (!r) return false;
  // The level is set and saved before SetStage runs. Success is judged by the result alone: there
  // must be a stage object afterwards.
  r->Stage_Level = stage;
  r->SaveData();
  r->SetStage();
  return r->Current_Stage != nullptr;
}

// ---- the autoplay ----

Autoplay::Autoplay(GameSession& session, AutopilotTuning tuning)
    : session_(session), bot_(session.world(), session.input(), tuning) {}

Player_Move* Autoplay::runner() const { return RunnerOf(session_.world()); }

void Autoplay::Frame() {
  World& w = session_.world();
  // The watch must look before the world steps, because it reads the state the last frame left.
  // Its Sync comes last, so a stage that was changed within this frame is noticed before anyone
  // asks for the outcome.
  watch_.BeforeFrame(w);
  bot_.BeforeFrame();
  if (recorder_) recorder_->BeforeFrame(w);
  if (before_frame_) before_frame_();
  w.Frame();
  if (after_frame_) after_frame_();
  if (recorder_) recorder_->AfterFrame(w, session_.clock().delta());
  watch_.Sync(w);
}

bool Autoplay::JumpTo(int stage) {
  World& w = session_.world();
  const bool ok = JumpToStage(w, stage);
  // The command is recorded whether or not the stage could be built. Sync follows at once, so the
  // watch starts on the new stage without waiting for a frame.
  if (recorder_) recorder_->Command(w, RecordCommand::Stage(stage));
  watch_.Sync(w);
  return ok;
}

bool Autoplay::Begin(int stage, std::string& error) {
  if (!runner()) {
    if (!session_.LoadGameScene()) {
      error = std::string("the game scene '") + kGameScene + "' did not load (the log says why)";
      return false;
    }
    if (recorder_) recorder_->SceneLoaded(session_.world(), kGameScene);
  }
  watch_.Sync(session_.world());
  Player_Move* r = runner();
  if (!r) {
    error = std::string("the scene '") + kGameScene + "' has no runner (an object tagged Player with Player_Move)";
    return false;
  }
  // The scene's own first frame (every Start) before the stage is changed under it.
  Frame();
  // The frame may have replaced the runner, so it is looked up again. The jump is made only when
  // the scene did not already come up on the wanted stage.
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
  watch_.Sync(w);
  // Outcomes of earlier stages are thrown away here, so that what TakeFinished returns at the end
  // belongs to the stage played now.
  watch_.TakeFinished();
  const double t0 = w.time().time();
  Ref<Player_Move> ref(r);
  // The watch measures the stage; the loop only decides when it is over.
  auto measured = [&] {
    if (const StageOutcome* c = watch_.Current()) {
      // The watch's copy would overwrite the whole outcome, so a problem already noted here is put
      // back after it.
      std::string problem = o.problem;
      o = *c;
      o.problem = problem;
    }
  };

  while (true) {
    if (Interrupted()) {
      measured();
      o.problem = "interrupted";
      return o;
    }
    Frame();
    if (!ref) {
      measured();
      o.problem = "the scene was reloaded before the stage ended";
      return o;
    }
    const StageOutcome* c = watch_.Current();
    if (c && c->ended) break;
    // The limit is in game time, so a slow machine does not make a stage fail.
    if (w.time().time() - t0 > max_seconds) {
      measured();
      o.problem = Stuck(*ref, bot_, max_seconds);
      return o;
    }
  }
  measured();
  // Read before the panel is closed, since ReadStage sets the autopilot's wait count back to zero
  // for the next stage.
  o.wait_frames = bot_.waitFrames();

  // The panel counts up, then the closing control takes the game to the next stage.
  const double t1 = w.time().time();
  // The stage object changing is the sign that the panel was closed. An interruption also ends the
  // loop, and the figures measured above then stand.
  while (ref && ref->Current_Stage.get() == stage && !Interrupted()) {
    Frame();
    if (w.time().time() - t1 > 60) {
      measured();
      o.problem = "the result panel offered no closing control to tap within 60 s";
      return o;
    }
  }
  for (const StageOutcome& f : watch_.TakeFinished()) {
    if (f.ended) {
      // The filed outcome carries the final score of the panel. The watch does not fill in
      // wait_frames, so the value is carried across the assignment.
      const int64_t waits = o.wait_frames;
      o = f;
      o.wait_frames = waits;
    }
  }
  return o;
}

std::vector<StageOutcome> PlayStages(GameSession& session, const AutoplayOptions& options, std::FILE* report,
                                     Recorder* recorder) {
  std::vector<StageOutcome> out;
  Autoplay autoplay(session, options.tuning);
  autoplay.SetRecorder(recorder);
  autoplay.SetFrameHooks(options.before_frame, options.after_frame);
  std::string error;
  int first = options.first;
  if (!autoplay.Begin(options.first, error)) {
    // One stage that cannot be built must not hide the others (nor shrink the total): with a
    // runner the rest are played; without one each is reported as not played.
    const bool runner = autoplay.runner() != nullptr;
    // For stages 3-5 without a runner this reports 3, 4 and 5 as not played and returns. With a
    // runner it reports only 3, and play goes on from 4.
    for (int s = options.first; s <= (runner ? options.first : options.last); ++s) {
      StageOutcome o;
      o.stage = s;
      o.problem = error;
      if (report) PrintOutcome(report, o);
      out.push_back(o);
    }
    if (!runner) return out;
    first = options.first + 1;
  }
  for (int s = first; s <= options.last && !Interrupted(); ++s) {
    Player_Move* r = autoplay.runner();
    // After a cleared stage the game has normally moved on by itself, and no jump is needed.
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
    // The line carries the stage asked for, even when PlayStage returned early with no number of
    // its own.
    o.stage = s;
    if (report) {
      PrintOutcome(report, o);
      // Each line is pushed out at once, so a report sent to a file or pipe can be followed while
      // the next stage is played.
      std::fflush(report);
    }
    out.push_back(o);
  }
  return out;
}

void PrintOutcome(std::FILE* out, const StageOutcome& o) {
  char carts[16];
  // A negative count means the goal was not reached while the stage was watched; it is shown as
  // "-" so that it differs from arriving with 0 carts.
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
    // Digits only, and six at most, so atoi cannot overflow and a sign or a space is refused.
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
    // The text is split at the first dash. "3-5" gives 3 and 5; "3-5-7" fails because "5-7" is not
    // all digits, "-3" because its first half is empty, and "5-3" by the order check. On failure
    // first or last may already have been written.
    ok = number(text.substr(0, dash), first) && number(text.substr(dash + 1), last) && first <= last;
  }
  if (!ok) error = "--stages expects a stage N or a range A-B within 1-" + std::to_string(max) + ", got '" + text + "'";
  return ok;
}

int RunAutoplayCommand(const Invocation& inv, const ShotPlan& shots) {
  const bool watch = inv.Has("--watch");
  if (!inv.headless && shots.empty() && !watch) {
    std::fprintf(stderr, "aisle-rush play: --autoplay plays headless on the fixed clock; add --headless (or "
                         "--screenshot-at FRAMES to capture it in the window, or --watch to show it there)\n");
    return kExitUsage;
  }
  if (inv.headless && watch) {
    std::fprintf(stderr, "aisle-rush play: --watch shows the autopilot in the window; drop --headless\n");
    return kExitUsage;
  }
  bool fast = false;
  if (const std::string* speed = inv.Value("--speed")) {
    if (!watch || *speed != "max") {
      std::fprintf(stderr, "aisle-rush play: --speed takes 'max', with --watch\n");
      return kExitUsage;
    }
    fast = true;
  }
  const bool keep_progress = inv.Has("--keep-progress");
  AutoplayOptions options;
  if (const std::string* stages = inv.Value("--stages")) {
    std::string error;
    if (!ParseStageRange(*stages, kAutoplayStages, options.first, options.last, error)) {
      std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  int64_t seed = 1;
  // The upper bound is the largest value a uint32_t holds, so the casts below keep the seed whole.
  if (!inv.Int("--seed", seed, 0, 0xffffffffLL)) return kExitUsage;

  // Fresh progress, away from the player's own, unless --keep-progress asks for it.
  FreshRun run;
  // The run object is declared outside the block below, so it outlives the App that is set up from
  // its configuration.
  if (!run.Begin(inv, "aisle-rush-autoplay", "aisle-rush play")) return kExitFailure;
  int code = kExitFailure;
  {
    AppConfig config = run.config();
    // --keep-progress plays on the player's own saved progress and keeps it.
    if (keep_progress) config.data_dir = AppConfig::From(inv).data_dir;
    App app(config);
    // Collects the log from before the session exists, so errors from building it can be shown at
    // the end too.
    CaptureSink lines(app.log);
    GameSession session(app, {.seed = static_cast<uint32_t>(seed)});
    std::unique_ptr<Recorder> recorder;
    if (const std::string* file = inv.Value("--record")) {
      RecordSetup setup;
      setup.mode = "autoplay";
      setup.seed = static_cast<uint32_t>(seed);
      setup.first = options.first;
      setup.last = options.last;
      std::string error;
      // An empty name never reaches Open; the null recorder then leads to the message about the
      // missing file name.
      recorder = file->empty() ? nullptr : Recorder::Open(*file, app, setup, error);
      if (!recorder) {
        std::fprintf(stderr, "aisle-rush play: %s\n", file->empty() ? "--record needs a file name" : error.c_str());
        return kExitUsage;
      }
    }
    // In the window every frame is played as headless; only the listed ones are drawn and kept.
    std::unique_ptr<WindowView> view;
    int64_t frame = 0;
    bool shots_ok = true;
    // At full speed the frames between two shown ones go undrawn (the world runs them exactly the
    // same), so a slow display, such as a browser drawing in software, no longer holds the run
    // back; showing one after each slice still hands the browser its turn several times a second.
    bool drawn = true;
    SteadyClock::time_point last_shown = SteadyClock::now();
    if (!shots.empty() || watch) {
      std::string error;
      view = WindowView::Open(session.world(), 540, 960, error);
      if (!view) {
        std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
        return kExitFailure;
      }
      options.before_frame = [&] {
        // The counter holds the frames already finished, so the one about to run is frame + 1.
        // With a shot at 120, the counter reads 119 here and the frame is drawn; after_frame
        // raises it to 120 and captures that same picture.
        drawn = shots.Due(frame + 1) || (watch && (!fast || SteadyClock::now() - last_shown >= kFastSlice));
        view->BeforeFrame(session.world(), drawn);
      };
      options.after_frame = [&] {
        ++frame;
        // Shown as fast as it plays: the clock stays the fixed one, so it plays as headless does.
        if (watch && drawn) {
          view->Present();
          last_shown = SteadyClock::now();
        }
        if (!shots.Due(frame)) return;
        std::string error;
        if (!CaptureShot(*view, shots.PathFor(frame), frame, error)) {
          std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
          shots_ok = false;
        }
      };
    }
    std::printf("autoplay: stages %d-%d, seed %lld, fixed clock %.4f s per frame\n", options.first, options.last,
                static_cast<long long>(seed), session.clock().delta());
    const std::vector<StageOutcome> outcomes = PlayStages(session, options, stdout, recorder.get());
    // A shot planned beyond the end of the run was never taken, and that alone makes the command
    // fail.
    if (!shots.empty() && frame < shots.last()) {
      std::fprintf(stderr, "aisle-rush play: the run ended after %lld frames, before the screenshot at frame %lld\n",
                   static_cast<long long>(frame), static_cast<long long>(shots.last()));
      shots_ok = false;
    }
    view.reset();
    PrintTotal(stdout, outcomes);
    if (keep_progress) std::printf("saved progress: %s\n", SavedProgressLine(*app.prefs).c_str());
    bool recorded = true;
    if (recorder) {
      std::string error;
      // The recording is finished while the world is still up, since Finish is given it; Shutdown
      // comes after.
      recorded = recorder->Finish(app, &session.world(), error);
      if (!recorded) std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
      else std::printf("recorded: %s (%lld frames)\nsaved progress: %s\n", recorder->file().string().c_str(),
                       static_cast<long long>(recorder->frames()), SavedProgressLine(*app.prefs).c_str());
    }
    session.Shutdown();

    // An empty list counts as failure; otherwise the loop below would leave it as a success.
    bool all = !outcomes.empty();
    for (const auto& o : outcomes) all = all && o.ended && o.cleared;
    // An interruption between a cleared stage and the next leaves only cleared lines behind.
    const bool cut_short = Interrupted() && static_cast<int>(outcomes.size()) < options.last - options.first + 1;
    code = all && recorded && shots_ok && !cut_short ? kExitOk : kExitFailure;
    if (cut_short) std::fprintf(stderr, "aisle-rush play: interrupted; the stages after the last line were not played\n");
    // Whatever went wrong inside the game is worth seeing next to a failed stage.
    int shown = 0;
    for (const auto& l : lines.Lines()) {
      if (l.channel != LogChannel::Error && l.channel != LogChannel::Exception) continue;
      // The counter rises for every error line but only the first ten are printed; with 14 of them
      // the line below speaks of 4 more.
      if (shown++ < 10) std::fprintf(stderr, "[%s] %s\n", LogChannelName(l.channel), l.text.c_str());
    }
    if (shown > 10) std::fprintf(stderr, "... and %d more error lines\n", shown - 10);
  }
  return code;
}

}  // namespace ar::app
