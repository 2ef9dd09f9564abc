// Writing a record: the header with the start snapshot, a line per frame and the end line; and
// the tap that hears the window's focus and pause.
#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/app.h"
#include "app/recording.h"
#include "app/recording_internal.h"
#include "engine/file_read.h"
#include "engine/object.h"
#include "engine/prefs.h"
#include "engine/ui/ui_system.h"
#include "engine/world.h"
#include "game/game_random.h"

namespace ar::app {

namespace fs = std::filesystem;

using namespace recording_detail;

namespace {

// Files of the data directory the start snapshot leaves out: the preferences (taken key by key)
// and the append-only event records, which nothing reads back.
bool SnapshotSkips(const fs::path& p) {
  // The preferences match by prefix, so files that add a suffix to that name are skipped too.
  const std::string name = p.filename().string();
  return name.rfind(Prefs::kFileName, 0) == 0 || p.extension() == ".jsonl" || name.find(".corrupt-") != std::string::npos;
}
// Larger files are left out of the snapshot without an error; one of exactly 262144 bytes is still
// taken.
constexpr uintmax_t kMaxSnapshotFile = 256 * 1024;

}  // namespace

// ---- the tap for the window's application events ----

// Hears the window's focus and pause and writes them into the record.
class RecordTap final : public Component {
  AR_COMPONENT(RecordTap)
 public:
  Recorder* recorder = nullptr;
  void OnApplicationFocus(bool focused) override {
    if (recorder) recorder->Command(world(), {RecordCommand::Kind::Focus, {}, focused ? 1 : 0});
  }
  void OnApplicationPause(bool paused) override {
    if (recorder) recorder->Command(world(), {RecordCommand::Kind::Pause, {}, paused ? 1 : 0});
  }
};
// The tap has no fields to expose; its recorder pointer is set in code by InstallApplicationTap.
void RecordTap::Reflect(FieldTable<RecordTap>&) {}

void InstallApplicationTap(World& world, Recorder* recorder) {
  GameObject* g = world.CreateGameObject("Record_Tap");
  // Keeps the tap through scene changes, so focus and pause are heard for the whole run.
  world.DontDestroyOnLoad(g);
  // A replay has its own copy only so both worlds hold the same objects; it hears nothing.
  g->AddComponent<RecordTap>()->recorder = recorder;
}

// ---- recording ----

std::unique_ptr<Recorder> Recorder::Open(const fs::path& file, App& app, const RecordSetup& setup,
                                         std::string& error) {
  // The recorder is returned only after the header is written; each failure sets error and returns
  // null. Opening truncates the file first, so an older record at the same path is gone even if a
  // later step fails.
  std::unique_ptr<Recorder> r(new Recorder());
  r->file_ = file;
  r->out_.open(file, std::ios::binary | std::ios::trunc);
  if (!r->out_) {
    error = "cannot write the record file " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // The same seed goes into the header, so the record states what the game's random numbers
  // started from.
  SeedGameRandom(setup.seed);
  const RecordIdentity id = CurrentIdentity(app.config.assets);
  Json h;
  h["record"] = kRecordFormat;
  h["version"] = kRecordVersion;
  h["build"] = id.Id();
  h["program"] = id.program;
  h["program_hash"] = id.program_hash;
  h["assets_hash"] = id.assets_hash;
  h["mode"] = setup.mode;
  h["seed"] = setup.seed;
  h["game_session"] = setup.game_session;
  h["presenters"] = setup.presenters;
  h["app_events"] = setup.app_events;
  h["stages"] = Json::array({setup.first, setup.last});
  h["checksum_every"] = kChecksumEvery;
  // Taken here because SnapshotSkips leaves the preferences file out of the files below.
  h["prefs"] = app.prefs ? PrefsSnapshot(*app.prefs) : Json::array();
  Json files = Json::object();
  std::error_code ec;
  // Only the top level of the data directory is read, and only when preferences persist; otherwise
  // files stays an empty object.
  if (app.config.persistent_prefs && fs::is_directory(app.config.data_dir, ec)) {
    for (const auto& entry : fs::directory_iterator(app.config.data_dir, ec)) {
      if (!entry.is_regular_file(ec) || SnapshotSkips(entry.path()) || entry.file_size(ec) > kMaxSnapshotFile) continue;
      std::string bytes;
      // Hex lets any bytes fit into a JSON string. A file that cannot be read is passed over and
      // does not stop the recording.
      if (ReadWholeFile(entry.path(), bytes) == FileRead::kOk) files[entry.path().filename().string()] = ToHex(bytes);
    }
  }
  h["files"] = files;
  h["sdk_sim"] = nullptr;
  if (!app.config.sdk_sim.empty()) {
    std::string text;
    // Unlike the data files, a simulation file that was configured must be readable, or the
    // recording does not start.
    if (ReadWholeFile(app.config.sdk_sim, text) != FileRead::kOk) {
      error = "cannot read the SDK simulation file " + app.config.sdk_sim.string() + " to record it";
      return nullptr;
    }
    h["sdk_sim"] = ToHex(text);
  }
  r->out_ << Dump(h) << '\n';
  if (!r->out_) {
    error = "cannot write the record file " + file.string();
    return nullptr;
  }
  return r;
}

Recorder::~Recorder() = default;

// Commands wait in pending_ in the order they came, and go out with the next frame's line or, if
// no frame follows, with the end line.
void Recorder::Command(World& world, const RecordCommand& command) {
  pending_.push_back(EncodeCommand(command));
  // Remembered here so that BeforeFrame does not record the same size a second time.
  if (command.kind == RecordCommand::Kind::Screen) screen_ = command.size;
  watch_.Sync(world);
  CollectOutcomes(false);
}

void Recorder::BeforeFrame(World& world) {
  if (UiSystem* ui = world.Service<UiSystem>()) {
    // Catches size changes that did not come through Command, and records them ahead of the frame
    // that first runs with them.
    if (ui->screenSize() != screen_) Command(world, {RecordCommand::Kind::Screen, {}, 0, ui->screenSize()});
  }
  watch_.BeforeFrame(world);
}

void Recorder::AfterFrame(World& world, double dt) {
  // Raised before use, so frame numbers in the record start at 1.
  ++frames_;
  Json line;
  line["f"] = frames_;
  line["dt"] = dt;
  if (!pending_.empty()) {
    line["c"] = std::move(pending_);
    // The move gave the contents away, so pending_ is made an empty array again for the next
    // commands.
    pending_ = Json::array();
  }
  const auto& events = world.input().frameEvents();
  if (!events.empty()) {
    Json e = Json::array();
    for (const InputEvent& ev : events) e.push_back(EncodeEvent(ev));
    line["e"] = std::move(e);
  }
  if (frames_ % kChecksumEvery == 0) line["k"] = StateChecksum(world);
  // Taken every frame, though only some lines carry one, so that Finish has a final value when the
  // world is already gone.
  last_checksum_ = StateChecksum(world);
  out_ << Dump(line) << '\n';
  watch_.Sync(world);
  CollectOutcomes(false);
}

// Outcomes gather in lines_ during the run and reach the file only with the end line.
void Recorder::CollectOutcomes(bool finish) {
  if (finish) watch_.Finish();
  for (const StageOutcome& o : watch_.TakeFinished()) lines_.push_back(OutcomeLine(o));
}

bool Recorder::Finish(App& app, World* world, std::string& error) {
  CollectOutcomes(true);
  Json end;
  end["end"] = true;
  end["frames"] = frames_;
  // Commands given after the last frame have no frame line of their own, so they are kept here.
  end["c"] = pending_;
  end["k"] = world ? StateChecksum(*world) : last_checksum_;
  end["outcomes"] = lines_;
  end["prefs"] = app.prefs ? PrefsSnapshot(*app.prefs) : Json::array();
  out_ << Dump(end) << '\n';
  // Flushed before the stream is tested, so that a failure in writing buffered data shows in ok.
  out_.flush();
  const bool ok = static_cast<bool>(out_);
  out_.close();
  if (!ok) error = "cannot finish the record file " + file_.string() + " (disk full?)";
  return ok;
}

}  // namespace ar::app
