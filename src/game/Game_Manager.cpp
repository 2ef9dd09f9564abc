#include "game/Game_Manager.h"

#include "engine/audio/audio_source.h"
#include "engine/audio/haptics.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/world.h"
#include "game/Interface_Link.h"
#include "game/Player_Move.h"

using namespace ar;

Ref<Game_Manager> Game_Manager::instance;

namespace {
// The timers are sums of float frame times, and those fall an ulp short of the interval: five
// frames of 1/50 s add up to 0.099999994. A request a whole interval after the last one must
// still play, so the comparison forgives far less than any frame lasts.
constexpr float kIntervalMargin = 1e-4f;

bool TooSoon(float since_last, float interval) { return since_last + kIntervalMargin < interval; }
}  // namespace

void Game_Manager::Reflect(FieldTable<Game_Manager>& t) {
  t.Field("_uiManager", &Game_Manager::_uiManager)
      .Field("Player", &Game_Manager::Player)
      .Field("Tiling_Mat", &Game_Manager::Tiling_Mat)
      .Field("_tile", &Game_Manager::_tile)
      .Field("Vibe_Time", &Game_Manager::Vibe_Time)
      .Field("Vibe_Interval", &Game_Manager::Vibe_Interval)
      .Field("Sound_Time", &Game_Manager::Sound_Time)
      .Field("Sound_Interval", &Game_Manager::Sound_Interval)
      .Field("_audiosource", &Game_Manager::_audiosource)
      .Field("_clip", &Game_Manager::_clip)
      .Field("SoundOn", &Game_Manager::SoundOn)
      .Field("VibOn", &Game_Manager::VibOn)
      .Field("Product_Group_Num", &Game_Manager::Product_Group_Num)
      .Field("Product_Group", &Game_Manager::Product_Group)
      .Method("Vibe", &Game_Manager::Vibe)
      .Method("Sound", &Game_Manager::Sound)
      .Method("Retry", &Game_Manager::Retry)
      .Method("Resetting", &Game_Manager::Resetting)
      .Method("SetProductGroup", &Game_Manager::SetProductGroup);
}

void Game_Manager::Awake() {
  time().SetTargetFrameRate(60);
  if (!instance) instance = this;
  if (!_uiManager) _uiManager = GetComponent<Interface_Link>();
  if (!Player) Player = world().FindWithTag("Player");
  _audiosource = GetComponent<AudioSource>();
}

Player_Move* Game_Manager::player_move() {
  if (!Player) Player = world().FindWithTag("Player");
  return Player ? Player->GetComponent<Player_Move>() : nullptr;
}

Player_Move& Game_Manager::Runner() {
  Player_Move* p = player_move();
  if (!p) throw MissingReferenceError("the game manager has no runner on its Player object");
  return *p;
}

void Game_Manager::Update() {
  const float dt = time().deltaTime();
  // Not wrapped: the offset only grows more negative, one texture repeat per second.
  _tile -= dt;
  if (Tiling_Mat) Tiling_Mat->SetTextureOffset("_MainTex", Vec2(0, _tile));
  Vibe_Time += dt;
  Sound_Time += dt;
  if (input().GetKeyDown(Key::X)) {
    log().Info("Press X");
    log().Info("Print X");
  }
}

void Game_Manager::Vibe(int32_t n) {
  if (TooSoon(Vibe_Time, Vibe_Interval) || !VibOn) return;
  // A number without a pulse still restarts the interval.
  Vibe_Time = 0;
  HapticImpact kind;
  switch (n) {
    case 1: kind = HapticImpact::Light; break;
    case 2: kind = HapticImpact::Medium; break;
    case 3: kind = HapticImpact::Heavy; break;
    default: return;
  }
  ++pulses_;
  last_pulse_ = n;
  if (Haptics* haptics = world().Service<Haptics>()) haptics->Impact(kind, false);
}

void Game_Manager::Sound(int32_t n) {
  if (TooSoon(Sound_Time, Sound_Interval) || !SoundOn) return;
  AudioSource& source = *_audiosource;
  if (n > 0) source.pitch = 1;
  Sound_Time = 0;
  source.clip = _clip.at(static_cast<size_t>(n));
  source.Play();
  ++sounds_;
  last_sound_ = n;
}

void Game_Manager::Retry() { world().LoadScene(world().activeSceneName()); }

void Game_Manager::Resetting() {
  if (_uiManager) _uiManager->Resetting();
}

void Game_Manager::SetProductGroup() {
  Product_Group.resize(3);
  // Only the first six groups have product kinds (and load templates). A saved choice beyond them
  // (the two skins without kinds, or a damaged store) stocks the first family instead of leaving
  // every gate of every stage without its load; the choice itself is kept.
  int32_t group = Product_Group_Num;
  if (group < 0 || group >= kProductGroups) {
    log().Warning("SetProductGroup: product group " + std::to_string(group) +
                  " has no product kinds; the gates hand out group 0's");
    group = 0;
  }
  for (int i = 0; i < 3; ++i) Product_Group[static_cast<size_t>(i)] = group * 3 + i;
}
