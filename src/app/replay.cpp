// Playing a record back: reading and checking the whole file, preparing the data directory from
// its snapshot, and the frames compared one by one against the recording.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "app/app.h"
#include "app/cli.h"
#include "app/game_session.h"
#include "app/recording.h"
#include "app/recording_internal.h"
#include "app/toolkit_session.h"
#include "engine/json_read.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game/game_random.h"

namespace ar::app {

namespace fs = std::filesystem;

using namespace recording_detail;

// ---- replay ----

std::unique_ptr<Replay> Replay::Load(const fs::path& file, std::string& error) {
  const std::string name = file.string();
  std::error_code dir_ec;
  if (fs::is_directory(file, dir_ec)) {
    // A folder opens for reading and reads as nothing: it would be called an empty record.
    error = "cannot read the record file " + name + ": it is a folder";
    return nullptr;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read the record file " + name + ": " + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<Replay> r(new Replay());
  r->file_ = file;
  std::string text;
  int64_t line_no = 0;
  bool ended = false;
  while (std::getline(in, text)) {
    ++line_no;
    // Blank lines are skipped but counted, so the line numbers in messages match an editor's. The
    // header still has to be on the very first line.
    if (text.empty()) continue;
    const std::string at = name + ", line " + std::to_string(line_no);
    if (ended) {
      error = at + ": text after the end line (the file was edited or two records were joined)";
      return nullptr;
    }
    Json j;
    JsonReadError bad;
    const bool parsed = ReadJson(text, j, bad);
    if (!parsed && bad.kind != JsonReadError::Kind::Syntax) {
      error = at + ": " + bad.ToString();
      return nullptr;
    }
    if (!parsed || !j.is_object()) {
      error = line_no == 1 ? name + " is not an aisle-rush record (its first line is not a JSON header)"
                           : at + ": not a JSON object (the file is damaged)";
      return nullptr;
    }
    if (line_no == 1) {
      // Every field is type-checked before it is read: a hand-edited header must give a message
      // naming the file, never a JSON exception or an out-of-range conversion.
      if (!j.contains("record") || j["record"] != kRecordFormat) {
        error = name + " is not an aisle-rush record (its first line is not a record header)";
        return nullptr;
      }
      if (!j.contains("version") || !j["version"].is_number_integer() || j["version"] != kRecordVersion) {
        error = name + ": record format version " + j.value("version", Json(0)).dump() + ", this build reads version " +
                std::to_string(kRecordVersion);
        return nullptr;
      }
      static const char* const kNeeded[] = {"build", "program_hash", "assets_hash", "mode", "seed", "prefs", "files"};
      for (const char* k : kNeeded) {
        if (!j.contains(k)) {
          error = at + ": the header has no \"" + k + "\"";
          return nullptr;
        }
      }
      // A negative seed is refused by is_number_unsigned, one above 4294967295 by the comparison;
      // get<uint32_t>() further down would otherwise change the number silently.
      if (!j["seed"].is_number_unsigned() || j["seed"] > std::numeric_limits<uint32_t>::max() || !j["prefs"].is_array() || !j["files"].is_object() ||
          !std::all_of(j["prefs"].begin(), j["prefs"].end(), PrefEntryShape)) {
        error = at + ": the header's seed, prefs or files are malformed";
        return nullptr;
      }
      for (const char* k : {"build", "program_hash", "assets_hash", "program"}) {
        if (j.contains(k) && !j[k].is_string()) {
          error = at + ": the header's \"" + std::string(k) + "\" is not a string";
          return nullptr;
        }
      }
      for (const char* k : {"game_session", "presenters", "app_events"}) {
        if (j.contains(k) && !j[k].is_boolean()) {
          error = at + ": the header's \"" + std::string(k) + "\" is not true or false";
          return nullptr;
        }
      }
      const auto stage_number = [](const Json& n) {
        return n.is_number_integer() && n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
      };
      if (j.contains("stages") && !(j["stages"].is_array() && j["stages"].size() == 2 &&
                                    stage_number(j["stages"][0]) && stage_number(j["stages"][1]))) {
        error = at + ": the header's \"stages\" is not [first, last]";
        return nullptr;
      }
      RecordSetup& s = r->setup_;
      s.mode = j["mode"].is_string() ? j["mode"].get<std::string>() : "";
      if (s.mode != "autoplay" && s.mode != "play" && s.mode != "headless") {
        error = at + ": unknown mode " + j["mode"].dump();
        return nullptr;
      }
      s.seed = j["seed"].get<uint32_t>();
      // Optional fields fall back to the same values as RecordSetup's own initialisers; missing
      // "stages" leaves first and last at 0.
      s.game_session = j.value("game_session", true);
      s.presenters = j.value("presenters", false);
      s.app_events = j.value("app_events", false);
      if (j.contains("stages")) {
        s.first = j["stages"][0].get<int>();
        s.last = j["stages"][1].get<int>();
      }
      r->header_ = std::move(j);
      continue;
    }
    // Tested before the frame check, which would refuse a line without "f".
    if (j.contains("end")) {
      if (!j["end"].is_boolean() || !j.contains("frames") || !j["frames"].is_number_integer() ||
          !j.contains("outcomes") || !j["outcomes"].is_array() || !j.contains("prefs") || !j["prefs"].is_array() ||
          !std::all_of(j["prefs"].begin(), j["prefs"].end(), PrefEntryShape) ||
          (j.contains("k") && !j["k"].is_object())) {
        error = at + ": the end line is malformed";
        return nullptr;
      }
      // Every record ends on the final state's checksum; without it a replay could not tell a
      // different ending from the recorded one.
      if (!j.contains("k")) {
        error = at + ": the end line has no final state checksum \"k\" (the file was edited)";
        return nullptr;
      }
      // The numbering check below catches a gap in the middle; this count catches frames lost from
      // the tail. With 3 frames read, "frames": 4 fails.
      if (j["frames"].get<int64_t>() != r->frames()) {
        error = at + ": the end line counts " + j["frames"].dump() + " frames, the file holds " +
                std::to_string(r->frames()) + " (frames are missing)";
        return nullptr;
      }
      r->end_ = std::move(j);
      ended = true;
      continue;
    }
    Frame f;
    // Frames are numbered from 1, so after two stored frames the next must be 3. A deleted,
    // repeated or reordered line stops the load here.
    if (!j.contains("f") || !j["f"].is_number_integer() || j["f"].get<int64_t>() != r->frames() + 1) {
      error = at + ": expected the record of frame " + std::to_string(r->frames() + 1) + " (the file is damaged)";
      return nullptr;
    }
    // A step of 0 is allowed, since RecordingClock clamps to 0 at the low end.
    if (!j.contains("dt") || !j["dt"].is_number() || !(j["dt"].get<double>() >= 0) || j["dt"].get<double>() > 1) {
      error = at + ": frame " + j["f"].dump() + " has no clock step \"dt\" between 0 and 1 s";
      return nullptr;
    }
    f.dt = j["dt"].get<double>();
    f.commands = j.contains("c") ? j["c"] : Json::array();
    if (!f.commands.is_array() || !std::all_of(f.commands.begin(), f.commands.end(), ValidCommand)) {
      error = at + ": frame " + j["f"].dump() + " has a malformed command";
      return nullptr;
    }
    if (j.contains("e")) {
      if (!j["e"].is_array()) {
        error = at + ": frame " + j["f"].dump() + ": \"e\" is not a list of input events";
        return nullptr;
      }
      for (const Json& e : j["e"]) {
        InputEvent ev{InputEvent::Kind::PointerMove};
        std::string why;
        if (!DecodeEvent(e, ev, why)) {
          error = at + ": frame " + j["f"].dump() + ": " + why;
          return nullptr;
        }
        f.events.push_back(std::move(ev));
      }
    }
    // A frame without "k" keeps a null checksum, which AfterFrame takes as nothing to compare.
    if (j.contains("k")) {
      if (!j["k"].is_object()) {
        error = at + ": frame " + j["f"].dump() + ": the checksum \"k\" is not an object";
        return nullptr;
      }
      f.checksum = j["k"];
    }
    r->frames_.push_back(std::move(f));
  }
  // header_ stays null when nothing but blank lines was read, so the line count alone would not
  // do.
  if (line_no == 0 || r->header_.is_null()) {
    error = name + " is empty: not an aisle-rush record";
    return nullptr;
  }
  if (!ended) {
    error = name + ": the record stops after frame " + std::to_string(r->frames()) +
            " without its end line (the recording run did not finish, or the file was cut short)";
    return nullptr;
  }
  if (r->end_.contains("c") && (!r->end_["c"].is_array() || !std::all_of(r->end_["c"].begin(), r->end_["c"].end(), ValidCommand))) {
    error = name + ": the end line has a malformed command";
    return nullptr;
  }
  return r;
}

// The two hashes decide; the version string in "program" serves the message only. The combined id
// is looked at when both hashes match, which finds a header whose "build" disagrees with its own
// hashes.
std::string Replay::BuildProblem(const RecordIdentity& current) const {
  const std::string program = header_["program_hash"].is_string() ? header_["program_hash"].get<std::string>() : "";
  const std::string assets = header_["assets_hash"].is_string() ? header_["assets_hash"].get<std::string>() : "";
  const std::string build = header_["build"].is_string() ? header_["build"].get<std::string>() : "";
  std::string what;
  if (program != current.program_hash) {
    what = "the program differs (recorded by " + header_.value("program", std::string("an unknown version")) + " [" +
           program + "], this is " + current.program + " [" + current.program_hash + "])";
  }
  if (assets != current.assets_hash) {
    if (!what.empty()) what += " and ";
    what += "the assets differ (" + assets + " recorded, " + current.assets_hash + " here)";
  }
  if (what.empty() && build != current.Id()) what = "the build id " + build + " is not this build's " + current.Id();
  if (what.empty()) return {};
  return "recorded by another build: " + what;
}

// Writes the recorded files first, then opens the preferences on the same folder, sets each one
// and saves. `dir` has to exist already. A failure part way leaves in place what was written so
// far.
bool Replay::PrepareDataDir(const fs::path& dir, Log& log, std::string& error) const {
  for (auto it = header_["files"].begin(); it != header_["files"].end(); ++it) {
    const fs::path name = it.key();
    std::string bytes;
    // A key has to be a bare file name. "sub/x" fails because its filename() is "x"; "." and ".."
    // are listed separately because filename() returns them unchanged. Hex that does not decode is
    // refused before the file is created.
    if (name != name.filename() || name.empty() || name == "." || name == ".." || !it.value().is_string() || !FromHex(it.value().get<std::string>(), bytes)) {
      error = file_.string() + ": the header's data file '" + it.key() + "' is malformed";
      return false;
    }
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
      error = "cannot write " + (dir / name).string() + " for the replay";
      return false;
    }
  }
  Prefs prefs(log, dir);
  for (const Json& e : header_["prefs"]) {
    std::string key;
    if (!e.is_array() || e.size() != 3 || !DecodeBytes(e[0], key) || !e[1].is_string()) {
      error = file_.string() + ": a saved preference in the header is malformed";
      return false;
    }
    const std::string type = e[1].get<std::string>();
    bool ok = false;
    // Load checked the shape of the entry but not that the value fits its type, so that happens
    // here. An unknown type name or a mismatch, such as an Int with 2.5, matches no branch and
    // leaves `ok` false.
    if (type == PrefTypeName(PrefType::Int) && Int32Number(e[2])) {
      ok = prefs.SetInt(key, e[2].get<int32_t>());
    } else if (type == PrefTypeName(PrefType::Float) && FloatNumber(e[2])) {
      ok = prefs.SetFloat(key, e[2].get<float>());
    } else if (type == PrefTypeName(PrefType::String)) {
      std::string value;
      ok = DecodeBytes(e[2], value) && prefs.SetString(key, value);
    }
    if (!ok) {
      error = file_.string() + ": the saved preference '" + key + "' in the header is malformed";
      return false;
    }
  }
  // `error` stays empty when only this save fails; PrepareReplay then supplies its own message.
  return prefs.Save();
}

// No recorded simulation gives an empty path with `error` untouched, a malformed one an empty path
// with `error` set, and a failed write the path with `error` set. The caller therefore has to test
// `error`, not the path.
fs::path Replay::WriteSimulation(const fs::path& dir, std::string& error) const {
  if (!header_.contains("sdk_sim") || header_["sdk_sim"].is_null()) return {};
  std::string bytes;
  if (!header_["sdk_sim"].is_string() || !FromHex(header_["sdk_sim"].get<std::string>(), bytes)) {
    error = file_.string() + ": the recorded SDK simulation is malformed";
    return {};
  }
  const fs::path out = dir / "recorded-simulation.json";
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f << bytes;
  if (!f) error = "cannot write " + out.string() + " for the replay";
  return out;
}

// Commands run in recorded order, each followed by a Sync and a Collect, so the stage watch sees
// the world between two commands and not just after the last. A scene that does not load sets
// problem_, and BeforeFrame then refuses to go on.
bool Replay::Apply(App& app, const Json& commands, UiSystem* ui) {
  World& world = *app.world;
  for (const Json& c : commands) {
    if (c.contains("load")) {
      if (!app.LoadScene(c["load"].get<std::string>())) {
        problem_ = file_.string() + ": the scene '" + c["load"].get<std::string>() + "' did not load for frame " +
                   std::to_string(next_ + 1);
        return false;
      }
    } else if (c.contains("stage")) {
      JumpToStage(world, c["stage"].get<int>());
    } else if (c.contains("focus")) {
      world.SendApplicationFocus(c["focus"].get<bool>());
    } else if (c.contains("pause")) {
      world.SendApplicationPause(c["pause"].get<bool>());
    } else if (c.contains("screen")) {
      // Remembered even without a `ui`, because BeforeFrame sets it again for later frames.
      screen_ = Vec2(c["screen"][0].get<float>(), c["screen"][1].get<float>());
      if (ui) ui->SetScreenSize(screen_);
    }
    watch_.Sync(world);
    Collect(false);
  }
  return true;
}

// Sets up frame next_ without advancing it; AfterFrame does that, so the two have to alternate
// with World::Frame between them. Commands come first because they were given before the frame.
// False means either the end of the record or a failure, and problem() tells which.
bool Replay::BeforeFrame(App& app, ScriptedInput& input, FixedClock& clock, UiSystem* ui) {
  if (next_ >= frames() || !problem_.empty()) return false;
  const Frame& f = frames_[static_cast<size_t>(next_)];
  if (!Apply(app, f.commands, ui)) return false;
  // A window that draws the replay lays the interface out at its own size at the end of every
  // frame; the frame itself must see the recorded screen.
  if (ui && screen_.x > 0) ui->SetScreenSize(screen_);
  watch_.BeforeFrame(*app.world);
  clock.SetDelta(f.dt);
  for (const InputEvent& e : f.events) input.Push(e);
  return true;
}

// Compares in both directions: recorded keys against the current state, then current keys that the
// record lacks. If the recording had a runner at x 1.5 and the replay has none, the text includes
// "x is (none), recorded 1.5" and a part for "runner", recorded none. On a difference it fills
// problem_ and returns true, so callers treat true as failure.
bool Replay::Differs(int64_t frame, const Json& recorded, const Json& now, const char* what) {
  std::string diff;
  for (auto it = recorded.begin(); it != recorded.end(); ++it) {
    const Json mine = now.contains(it.key()) ? now[it.key()] : Json("(none)");
    if (mine != it.value()) {
      if (!diff.empty()) diff += "; ";
      diff += it.key() + " is " + (mine.is_string() ? mine.get<std::string>() : mine.dump()) + ", recorded " +
              (it.value().is_string() ? it.value().get<std::string>() : it.value().dump());
    }
  }
  for (auto it = now.begin(); it != now.end(); ++it) {
    if (!recorded.contains(it.key())) {
      if (!diff.empty()) diff += "; ";
      diff += it.key() + " is " + Dump(it.value()) + ", recorded none";
    }
  }
  if (diff.empty()) return false;
  problem_ = "replay " + file_.string() + ": " + what + " at frame " + std::to_string(frame) +
             " differs from the recording: " + diff;
  if (!foreign_.empty()) problem_ += " (" + foreign_ + ")";
  return true;
}

// Needs a preceding BeforeFrame that returned true, or next_ could be past the last frame. The
// index moves on before the comparison, so Differs gets the number the file uses: index 0 reports
// frame 1.
bool Replay::AfterFrame(World& world) {
  const Frame& f = frames_[static_cast<size_t>(next_)];
  ++next_;
  watch_.Sync(world);
  Collect(false);
  if (!f.checksum.is_null() && Differs(next_, f.checksum, StateChecksum(world), "the state")) return false;
  return true;
}

void Replay::Collect(bool finish) {
  if (finish) watch_.Finish();
  for (StageOutcome& o : watch_.TakeFinished()) {
    // Copied here, then moved: outcomes_ keeps the whole run for the total and for Finish, while
    // fresh_ is emptied by each TakeOutcomes call. Swapping the two lines would store a moved-from
    // outcome.
    outcomes_.push_back(o);
    fresh_.push_back(std::move(o));
  }
}

// Stops at the first check that fails. The trailing commands have to run before the checksum
// because they can change the state it describes. They act on the world, so this is to be called
// once, after the last frame.
bool Replay::Finish(App& app) {
  if (!problem_.empty()) return false;
  if (end_.contains("c") && !Apply(app, end_["c"], app.world ? app.world->Service<UiSystem>() : nullptr)) return false;
  if (app.world && Differs(frames(), end_["k"], StateChecksum(*app.world), "the final state")) return false;
  // The watch is finished only after the trailing commands, which Apply still feeds to it.
  Collect(true);
  std::vector<std::string> mine;
  for (const StageOutcome& o : outcomes_) mine.push_back(OutcomeLine(o));
  const Json& recorded = end_["outcomes"];
  // Running to the longer of the two lists makes a missing or an extra line count as a difference.
  // With 2 lines here and 3 recorded, the third pass compares "(no such stage line)" with the
  // recorded text.
  for (size_t i = 0; i < std::max(mine.size(), recorded.size()); ++i) {
    const std::string a = i < mine.size() ? mine[i] : "(no such stage line)";
    const std::string b = i < recorded.size() && recorded[i].is_string() ? recorded[i].get<std::string>() : "(no such stage line)";
    if (a != b) {
      problem_ = "replay " + file_.string() + ": stage line " + std::to_string(i + 1) +
                 " differs from the recording:\n  replay:   " + a + "\n  recorded: " + b;
      if (!foreign_.empty()) problem_ += "\n(" + foreign_ + ")";
      return false;
    }
  }
  const Json now = app.prefs ? PrefsSnapshot(*app.prefs) : Json::array();
  // Arrays compare element by element, so the order of the entries counts as well as their
  // content.
  if (now != end_["prefs"]) {
    problem_ = "replay " + file_.string() + ": the saved progress at the end differs from the recording:\n  replay:   " +
               PrefsText(now) + "\n  recorded: " + PrefsText(end_["prefs"]);
    if (!foreign_.empty()) problem_ += "\n(" + foreign_ + ")";
    return false;
  }
  return true;
}

// Prints what TakeOutcomes still holds, such as stages collected by Finish; lines already taken
// during the run are gone from it, so none appears twice. The total uses the full list. A recorded
// problem goes before the message about stopping early, which covers an interrupted run.
int ReportReplay(Replay& replay, bool played_to_end, std::FILE* out) {
  for (const StageOutcome& o : replay.TakeOutcomes()) PrintOutcome(out, o);
  if (!replay.outcomes().empty()) PrintTotal(out, replay.outcomes());
  std::fflush(out);
  if (!replay.problem().empty()) {
    std::fprintf(stderr, "aisle-rush play: %s\n", replay.problem().c_str());
    return kExitFailure;
  }
  if (!played_to_end) {
    std::fprintf(stderr, "aisle-rush play: replay %s stopped after frame %lld of %lld\n", replay.file().string().c_str(),
                 static_cast<long long>(replay.next()), static_cast<long long>(replay.frames()));
    return kExitFailure;
  }
  std::fprintf(out, "replay: %lld frames match the recording\n", static_cast<long long>(replay.frames()));
  return kExitOk;
}

// The record is loaded and its build compared before the temporary directory is made, so a refused
// record leaves no directory behind. The configuration starts from the command line, and the data
// directory in it is replaced at the end.
bool PrepareReplay(const Invocation& inv, const fs::path& file, ReplayStart& out) {
  std::string error;
  out.replay = Replay::Load(file, error);
  if (!out.replay) {
    std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
    return false;
  }
  out.config = AppConfig::From(inv);
  const std::string foreign = out.replay->BuildProblem(CurrentIdentity(out.config.assets));
  if (!foreign.empty()) {
    if (!inv.Has("--ignore-build")) {
      std::fprintf(stderr, "aisle-rush play: replay %s: %s; replay it with the build that made it (or add --ignore-build)\n",
                   file.string().c_str(), foreign.c_str());
      return false;
    }
    std::fprintf(stderr, "aisle-rush play: replay %s: %s; playing it anyway (--ignore-build)\n", file.string().c_str(),
                 foreign.c_str());
    // From here on each difference carries this note, as the other build may be the reason for it.
    out.replay->SetForeignBuild(foreign);
  }
  if (!out.run_dir.Make("aisle-rush-replay", error)) {
    std::fprintf(stderr, "aisle-rush play: %s\n", error.c_str());
    return false;
  }
  out.data_dir = out.run_dir.data();
  Log prep_log;
  prep_log.SetEchoToStderr(false);
  const fs::path sim = out.replay->WriteSimulation(out.data_dir, error);
  if (!error.empty() || !out.replay->PrepareDataDir(out.data_dir, prep_log, error)) {
    std::fprintf(stderr, "aisle-rush play: %s\n", error.empty() ? "cannot prepare the replay's data directory" : error.c_str());
    return false;
  }
  out.config.data_dir = out.data_dir;
  out.config.persistent_prefs = true;
  out.config.echo_log = false;
  if (!sim.empty()) out.config.sdk_sim = sim;
  return true;
}

void BeginReplayWorld(App& app, Replay& replay, bool headless) {
  // Seeding after the App and its session exist starts the sequence afresh, whatever building them
  // may have drawn.
  SeedGameRandom(replay.setup().seed);
  if (!headless) return;  // the window installs both itself, in the recorded order
  if (replay.presenters() && app.toolkit) app.toolkit->UseWindow();
  if (replay.appEvents()) InstallApplicationTap(*app.world, nullptr);
}

int RunReplayHeadless(const Invocation& inv, const fs::path& file) {
  const InterruptGuard interrupt_guard;
  // Declared outside the block so that it outlives the App: the temporary data directory goes with
  // `start`, and the App is configured to use it.
  ReplayStart start;
  if (!PrepareReplay(inv, file, start)) return kExitFailure;
  Replay& replay = *start.replay;
  int code = kExitFailure;
  {
    App app(start.config);
    CaptureSink lines(app.log);
    std::unique_ptr<GameSession> session;
    ScriptedInput own_input;
    if (replay.setup().game_session) {
      session = std::make_unique<GameSession>(app, GameSessionOptions{.seed = replay.setup().seed});
    } else {
      app.world->SetInputSource(&own_input);
    }
    BeginReplayWorld(app, replay, /*headless=*/true);
    ScriptedInput& input = session ? session->input() : own_input;
    // Null when the App's clock is not a FixedClock. The loop then does not start, and unless the
    // record has no frames the report says it stopped after frame 0.
    auto* clock = dynamic_cast<FixedClock*>(&app.world->time().clock());
    std::printf("replay: %s (%s, seed %u, %lld frames)\n", file.string().c_str(), replay.setup().mode.c_str(),
                replay.setup().seed, static_cast<long long>(replay.frames()));
    bool matched = true;
    // Interrupted() is asked before BeforeFrame, so an interrupt seen here does not leave a
    // frame's commands and input applied but unplayed.
    while (clock && !Interrupted() && replay.BeforeFrame(app, input, *clock, app.world->Service<UiSystem>())) {
      app.world->Frame();
      const bool ok = replay.AfterFrame(*app.world);
      for (const StageOutcome& o : replay.TakeOutcomes()) PrintOutcome(stdout, o);
      std::fflush(stdout);
      if (!ok) {
        matched = false;
        break;
      }
    }
    // Finish acts on the world, so it is called last and only if every frame was played and
    // matched. BeforeFrame also returns false when a scene fails to load; problem() tells that
    // from a normal end.
    const bool to_end = matched && replay.problem().empty() && replay.next() == replay.frames() && replay.Finish(app);
    code = ReportReplay(replay, to_end, stdout);
    if (code == kExitOk) std::printf("saved progress: %s\n", PrefsText(PrefsSnapshot(*app.prefs)).c_str());
    if (session) session->Shutdown();
    app.Shutdown();
    int shown = 0;
    for (const auto& l : lines.Lines()) {
      if (l.channel != LogChannel::Error && l.channel != LogChannel::Exception) continue;
      // The counter moves only for errors and exceptions, so the first ten of those are shown
      // however many other lines lie between them.
      if (shown++ < 10) std::fprintf(stderr, "[%s] %s\n", LogChannelName(l.channel), l.text.c_str());
    }
  }
  return code;
}

}  // namespace ar::app
