#include "ui/UI_Manager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_tween.h"
#include "engine/world.h"
#include "game/Game_Manager.h"
#include "game/number_format.h"
#include "game/Player_Move.h"
#include "toolkit/ads/AdsManager.h"
#include "toolkit/EventTracker.h"

using ar::Ease;
using ar::MissingReferenceError;

namespace {

// A missing piece of the authored hierarchy is a missing reference: the engine logs it with the
// object's name and the step that needed it stops there, like any other unset scene reference.
template <typename T>
T& Need(T* p, const char* what) {
  if (!p) throw MissingReferenceError(std::string("UI_Manager: missing ") + what);
  return *p;
}

ar::Transform& ChildOf(const ar::Transform& parent, int index, const char* what) {
  return Need(parent.GetChild(index), what);
}

ar::Text& LabelOf(const ar::Button& button, int child) {
  ar::Transform& t = ChildOf(button.transform(), child, "upgrade label");
  return Need(t.gameObject().GetComponent<ar::Text>(), "upgrade label text");
}

ar::RectTransform& RectOf(ar::Transform& t) {
  return Need(t.gameObject().GetComponent<ar::RectTransform>(), "layout rectangle");
}

std::string General(int64_t v) { return FormatGeneral(static_cast<double>(v)); }

// Prices grow with levels that nothing bounds (Money); stay inside int instead of overflowing.
int32_t Price(int64_t unit, int32_t level) {
  const int64_t p = unit * (static_cast<int64_t>(level) + 1);
  return static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

// Whether an ad was shown does not matter: the panel's timeline goes on under it.
void RequestInterstitial() { Tarvik::AdsManager::ShowInterstitial(); }

}  // namespace

void UI_Manager::Reflect(ar::FieldTable<UI_Manager>& t) {
  t.Field("Base_UI_Panel", &UI_Manager::Base_UI_Panel)
      .Field("InGame_Panel", &UI_Manager::InGame_Panel)
      .Field("Ready_Panel", &UI_Manager::Ready_Panel)
      .Field("End_Panel", &UI_Manager::End_Panel)
      .Field("Setting_Img", &UI_Manager::Setting_Img)
      .Field("Setting_Button", &UI_Manager::Setting_Button)
      .Field("Sound_Button", &UI_Manager::Sound_Button)
      .Field("Vib_Button", &UI_Manager::Vib_Button)
      .Field("isSetting", &UI_Manager::isSetting)
      .Field("Ending_Money_Text", &UI_Manager::Ending_Money_Text)
      .Field("Next_Button", &UI_Manager::Next_Button)
      .Field("Skin_Panel", &UI_Manager::Skin_Panel)
      .Field("Products_Sprite", &UI_Manager::Products_Sprite)
      .Field("Skin_Button", &UI_Manager::Skin_Button)
      .Field("Skin_Page", &UI_Manager::Skin_Page)
      .Field("Skin_Product_Group", &UI_Manager::Skin_Product_Group)
      .Field("Page_Button", &UI_Manager::Page_Button)
      .Field("Fever_Slider", &UI_Manager::Fever_Slider)
      .Field("Race_Slider", &UI_Manager::Race_Slider)
      .Field("Level_Text", &UI_Manager::Level_Text)
      .Field("Ending_Panel_Interval", &UI_Manager::Ending_Panel_Interval)
      .Field("_player", &UI_Manager::_player)
      .Field("Fever_Up_Price", &UI_Manager::Fever_Up_Price)
      .Field("Magnet_Up_Price", &UI_Manager::Magnet_Up_Price)
      .Field("Money_Up_Price", &UI_Manager::Money_Up_Price)
      .Field("UpgradeButton", &UI_Manager::UpgradeButton)
      .Field("_endingLine", &UI_Manager::_endingLine)
      .Field("isEnd", &UI_Manager::isEnd)
      .Field("_tempMoney", &UI_Manager::_tempMoney);
  t.Method("SettingOnOff", &UI_Manager::SettingOnOff)
      .Method("SoundOnOff", &UI_Manager::SoundOnOff)
      .Method("VibOnOff", &UI_Manager::VibOnOff)
      .Method("Resetting", &UI_Manager::Resetting)
      .Method("SetPrice", &UI_Manager::SetPrice)
      .Method("InteractableCheck", &UI_Manager::InteractableCheck)
      .Method("Money_Upgrade", &UI_Manager::Money_Upgrade)
      .Method("Fever_Upgrade", &UI_Manager::Fever_Upgrade)
      .Method("Magnet_Upgrade", &UI_Manager::Magnet_Upgrade)
      .Method("Ending_Panel", &UI_Manager::Ending_Panel)
      .Method("Skin_PanelOnOff", &UI_Manager::Skin_PanelOnOff)
      .Method("Page_Change", &UI_Manager::Page_Change)
      .Method("CheckSkinButton", &UI_Manager::CheckSkinButton)
      .Method("SetSkinButton", &UI_Manager::SetSkinButton)
      .Method("RV_Button", &UI_Manager::RV_Button);
}

UI_Manager* UI_Manager::Of(const Game_Manager* gm) {
  return gm ? dynamic_cast<UI_Manager*>(gm->_uiManager.get()) : nullptr;
}

Player_Move& UI_Manager::Runner() { return *_player; }

// ---- set-up ----

void UI_Manager::Start() {
  // The heads-up display runs for the component's whole life.
  StartCoroutine(Cor_Update());

  // The goal line, for the progress slider; a stage without one simply has no progress.
  if (!_endingLine) {
    if (ar::GameObject* goal = world().FindWithTag("GoalCart")) _endingLine = &goal->transform();
  }

  // A press anywhere on the start panel begins the run. Listeners hold a Ref, not `this`:
  // the panel could outlive this component.
  ar::Ref<UI_Manager> self(this);
  ar::GameObject& ready = *Ready_Panel;
  ar::EventTrigger* trigger = ready.GetComponent<ar::EventTrigger>();
  if (!trigger) trigger = ready.AddComponent<ar::EventTrigger>();
  trigger->AddListener(ar::EventTriggerType::PointerDown, [self](const ar::PointerEventData&) {
    if (self) self->OnReadyPress();
  });

  // Upgrade buttons from the start panel's first three children, and the drawer's toggles.
  UpgradeButton.clear();
  for (int i = 0; i < 3; ++i) {
    ar::Transform& child = ChildOf(ready.transform(), i, "upgrade button (start panel child)");
    UpgradeButton.emplace_back(&Need(child.gameObject().GetComponent<ar::Button>(), "upgrade button"));
  }
  UpgradeButton[0]->onClick.AddListener([self] { if (self) self->Money_Upgrade(); });
  UpgradeButton[1]->onClick.AddListener([self] { if (self) self->Fever_Upgrade(); });
  UpgradeButton[2]->onClick.AddListener([self] { if (self) self->Magnet_Upgrade(); });
  Setting_Button->onClick.AddListener([self] { if (self) self->SettingOnOff(); });
  Sound_Button->onClick.AddListener([self] { if (self) self->SoundOnOff(); });
  Vib_Button->onClick.AddListener([self] { if (self) self->VibOnOff(); });

  // The skin shop: its four buttons, the saved choice shown, the first page.
  BuildSkinButtons();
  SetSkinButton(0, true);
  Page_Change(0);

  BuildConfetti();

  // Endless decorative motions: the skin model bobs, the start hint slides.
  ar::Transform& skin = *Skin_Product_Group;
  ar::Sequence& bob = ar::NewSequence(world());
  bob.Append(ar::DOMoveY(skin, 0.5f, 1.0f).SetEase(Ease::Linear));
  bob.SetLoops(-1, ar::LoopType::Yoyo);
  ar::Transform& hint = ChildOf(ChildOf(ready.transform(), 7, "hint (start panel child 7)"), 1, "hint graphic");
  ar::DOLocalMoveX(hint, 250.0f, 1.5f).SetEase(Ease::Linear).SetLoops(-1, ar::LoopType::Yoyo);

  Resetting();
  SetPrice();
  InteractableCheck();
}

void UI_Manager::OnReadyPress() {
  Ready_Panel->SetActive(false);
  InGame_Panel->SetActive(true);
  Runner().state = Player_Move::State::Wait;
}

// ---- heads-up display ----

ar::Routine UI_Manager::Cor_Update() {
  for (;;) {
    // "Wait one frame's time": on the engine's double clock a float wait of deltaTime lands a
    // hair after the next frame and would refresh only every other frame, so wait the frame.
    co_await ar::NextFrame();
    score_text_.assign("Score : ");
    score_text_ += FormatN0(_tempMoney);
    ar::Text& money = *Ending_Money_Text;
    if (money.text != score_text_) money.text = score_text_;
    RefreshUpgradesOnMoneyChange();
    // The goal line goes with its stage; until a new one is set the slider stays where it is.
    if (ar::Transform* line = _endingLine.get()) {
      Race_Slider->SetValue(Runner().transform().position().z / line->position().z);
    }
  }
}

// ---- settings drawer ----

void UI_Manager::SettingOnOff() {
  isSetting = !isSetting;
  ar::RectTransform& rect = RectOf(Setting_Img->transform());
  rect.SetOffsetMin(isSetting ? kSettingOpenOffsetMin : kSettingClosedOffsetMin);
  rect.SetOffsetMax(kSettingOffsetMax);
  Sound_Button->gameObject().SetActive(isSetting);
  Vib_Button->gameObject().SetActive(isSetting);
}

void UI_Manager::SoundOnOff() {
  Game_Manager& gm = *Game_Manager::instance;
  gm.SoundOn = !gm.SoundOn;
  ChildOf(Sound_Button->transform(), 0, "sound indicator").gameObject().SetActive(gm.SoundOn);
}

void UI_Manager::VibOnOff() {
  Game_Manager& gm = *Game_Manager::instance;
  gm.VibOn = !gm.VibOn;
  ChildOf(Vib_Button->transform(), 0, "vibration indicator").gameObject().SetActive(gm.VibOn);
}

// ---- back to the start of a stage ----

void UI_Manager::Resetting() {
  if (!_player) _player = Game_Manager::instance->Player->GetComponent<Player_Move>();

  // A panel still playing from the previous stage must not pop up over this one.
  StopPanel();
  earnings_settled_ = false;

  Base_UI_Panel->SetActive(true);
  InGame_Panel->SetActive(false);
  Ready_Panel->SetActive(true);
  Next_Button->SetActive(false);
  ar::GameObject& end = *End_Panel;
  end.SetActive(false);
  for (ar::Transform* child : end.transform().children()) child->gameObject().SetActive(false);

  // The runner builds its first stage before this component's set-up has built the buttons.
  try {
    InteractableCheck();
  } catch (const std::exception&) {
  }

  // Every rebuild of the stage comes through here (the shop closing, the capture keys). The old
  // stage's goal cart is only switched off until the end of the frame, so its reference still
  // reads as live: look the line up again, where only the new stage's goal is active.
  ar::GameObject* goal = world().FindWithTag("GoalCart");
  _endingLine = goal ? &goal->transform() : nullptr;

  isEnd = false;
  Fever_Slider->SetValue(0);
  Race_Slider->SetValue(0);
  Level_Text->text = "Level : " + General(Runner().Stage_Level);
  _tempMoney = 0;
  Ending_Money_Text->text = "X " + General(0);
}

// ---- upgrades ----

void UI_Manager::SetPrice() {
  const Player_Move& p = Runner();
  Money_Up_Price = Price(2000, p.Money_Level);
  Fever_Up_Price = Price(5000, p.Fever_Level);
  Magnet_Up_Price = Price(2000, p.Magnet_Level);
  if (UpgradeButton.size() < 3) throw MissingReferenceError("UI_Manager: the upgrade buttons are not built yet");
  const ar::Button& money = *UpgradeButton[0];
  const ar::Button& fever = *UpgradeButton[1];
  const ar::Button& magnet = *UpgradeButton[2];
  LabelOf(money, 0).text = General(Money_Up_Price);
  LabelOf(money, 1).text = "+" + General(5 * static_cast<int64_t>(p.Money_Level)) + "%";
  LabelOf(fever, 0).text = General(Fever_Up_Price);
  LabelOf(fever, 1).text = "+" + General(p.Fever_Level) + "s";
  LabelOf(magnet, 0).text = General(Magnet_Up_Price);
  LabelOf(magnet, 1).text = "+" + General(p.Magnet_Level);
}

void UI_Manager::InteractableCheck() {
  if (UpgradeButton.size() < 3) throw MissingReferenceError("UI_Manager: the upgrade buttons are not built yet");
  const Player_Move& p = Runner();
  // Money is a float compared against the whole-number price: "at least" the price buys.
  UpgradeButton[0]->interactable = p.Money >= static_cast<float>(Money_Up_Price);
  UpgradeButton[1]->interactable = p.Fever_Level < kFeverMaxLevel && p.Money >= static_cast<float>(Fever_Up_Price);
  UpgradeButton[2]->interactable =
      p.Magnet_Level < kMagnetMaxLevel && p.Money >= static_cast<float>(Magnet_Up_Price);
}

void UI_Manager::Money_Upgrade() { Buy(0, Runner().Money_Level, INT32_MAX, Money_Up_Price); }
void UI_Manager::Fever_Upgrade() { Buy(1, Runner().Fever_Level, kFeverMaxLevel, Fever_Up_Price); }
void UI_Manager::Magnet_Upgrade() { Buy(2, Runner().Magnet_Level, kMagnetMaxLevel, Magnet_Up_Price); }

void UI_Manager::Buy(int button, int32_t& level, int32_t cap, int32_t price) {
  Player_Move& p = Runner();
  if (level < cap && p.Money >= static_cast<float>(price)) {
    p.Money -= static_cast<float>(price);
    ++level;
    p.SaveData();
    SetPrice();
    PurchaseFeedback(button);
  }
  InteractableCheck();
  upgrades_money_ = p.Money;
}

void UI_Manager::PurchaseFeedback(int button) {
  ar::Transform& card = UpgradeButton.at(static_cast<size_t>(button))->transform();
  card_punch_.resize(UpgradeButton.size());
  ar::TweenHandle& punch = card_punch_[static_cast<size_t>(button)];
  // A quick second purchase restarts the punch from rest instead of growing on the first.
  if (ar::Tween* t = punch.get()) t->Kill();
  card.SetLocalScale({1, 1, 1});
  punch = &ar::DOScale(card, kPurchasePunch, 0.08f).SetEase(Ease::OutQuad).SetLoops(2, ar::LoopType::Yoyo);
  Game_Manager& gm = *Game_Manager::instance;
  gm.Sound(kPurchaseSound);
  gm.Vibe(kPurchasePulse);
}

void UI_Manager::RefreshUpgradesOnMoneyChange() {
  if (UpgradeButton.size() < 3 || !_player) return;
  const float money = Runner().Money;
  if (money == upgrades_money_) return;
  upgrades_money_ = money;
  SetPrice();
  InteractableCheck();
}

// ---- result panel ----

void UI_Manager::Ending_Panel(bool isClear) {
  if (isEnd) return;
  isEnd = true;
  panel_clear_ = isClear;
  stage_advanced_ = false;
  result_banked_ = false;
  panel_routine_ = StartCoroutine(Cor_Panel(isClear));
}

ar::Routine UI_Manager::Cor_Panel(bool isClear) {
  co_await ar::WaitForSeconds(Ending_Panel_Interval);
  Player_Move& p = Runner();
  AdvanceStage();
  InGame_Panel->SetActive(false);
  End_Panel->SetActive(true);
  if (isClear) {
    // The next stage is read now, while the panel counts up, not in the reload that builds it.
    p.PreloadStage();
    Game_Manager::instance->Sound(2);
    BuildClearedTimeline();
  } else {
    // A failed run banks nothing: the wallet lets go of its earnings as the panel comes in.
    earnings_settled_ = true;
    Game_Manager::instance->Sound(3);
    BuildFailedTimeline();
  }
}

void UI_Manager::ShowBanner(bool isClear) {
  ar::Transform& banner = ChildOf(End_Panel->transform(), 1, "result banner (end panel child 1)");
  banner.gameObject().SetActive(true);
  RectOf(banner).SetAnchoredPosition(kBannerStart);
  ChildOf(banner, 0, "cleared title").gameObject().SetActive(isClear);
  ChildOf(banner, 1, "failed title").gameObject().SetActive(!isClear);
}

void UI_Manager::ShowResultBox() {
  ar::Transform& box = ChildOf(End_Panel->transform(), 2, "result box (end panel child 2)");
  box.gameObject().SetActive(true);
  RectOf(box).SetAnchoredPosition(kResultBoxStart);
}

void UI_Manager::ShowResultContent() {
  ar::Transform& box = ChildOf(End_Panel->transform(), 2, "result box (end panel child 2)");
  ChildOf(box, 0, "result box content").gameObject().SetActive(true);
}

void UI_Manager::StartCount() {
  Game_Manager::instance->Sound(1);
  // The earnings are read when the count starts, not when the panel opened: the finale may
  // still be paying out while the banner slides in.
  count_from_ = _tempMoney;
  count_to_ = Runner().totalsell_money;
  count_progress_ = 0;
}

ar::Tween& UI_Manager::CountTween() {
  ar::Ref<UI_Manager> self(this);
  // Eases a 0..1 progress (default ease) and maps it onto from..to, which eases the money the
  // same way a value tween from the current score to the earnings would.
  return ar::DOTo(
      world(), [self] { return self ? self->count_progress_ : 0.0f; },
      [self](float v) {
        if (!self) return;
        self->count_progress_ = v;
        self->_tempMoney = self->count_from_ + (self->count_to_ - self->count_from_) * v;
      },
      1.0f, 0.5f, this);
}

void UI_Manager::PopIn(int child) {
  ar::Transform& t = ChildOf(End_Panel->transform(), child, "closing control");
  t.gameObject().SetActive(true);
  t.SetLocalScale({0, 0, 0});
}

void UI_Manager::AdvanceStage() {
  if (stage_advanced_) return;
  stage_advanced_ = true;
  if (!panel_clear_) return;
  Player_Move& p = Runner();
  p.Stage_Level += 1;
  Tarvik::EventTracker::ClearStage(p.Stage_Level, "Stage");
}

float UI_Manager::ShownMoney() {
  if (!_player) return 0;
  const Player_Move& p = Runner();
  const bool running = p.state != Player_Move::State::Ready;
  return p.Money + (running && !earnings_settled_ ? std::max(0.0f, p.totalsell_money) : 0.0f);
}

void UI_Manager::BankResult() {
  if (result_banked_) return;
  result_banked_ = true;
  Player_Move& p = Runner();
  earnings_settled_ = true;
  // Without this payout the upgrades could never be bought in play: a cleared stage banks what
  // the run earned, a failed one banks nothing.
  if (panel_clear_ && p.totalsell_money > 0) p.Money += p.totalsell_money;
  // The end of a stage: worth a disk sync, so a power cut after the panel keeps the stage too.
  p.Checkpoint();
}

void UI_Manager::HideInGamePanel() {
  if (InGame_Panel) InGame_Panel->SetActive(false);
}

void UI_Manager::SettleResult() {
  if (result_banked_) return;
  AdvanceStage();
  BankResult();
}

void UI_Manager::SaveResult(bool isClear) {
  BankResult();
  if (isClear) RequestInterstitial();
}

// Each step starts when the one before it has finished; the comments give the times in seconds
// from the timeline's start.
void UI_Manager::BuildClearedTimeline() {
  ar::Ref<UI_Manager> self(this);
  ar::Transform& panel = End_Panel->transform();
  ar::Transform& shine = ChildOf(panel, 0, "shine (end panel child 0)");
  ar::Transform& banner = ChildOf(panel, 1, "result banner (end panel child 1)");
  ar::Transform& box = ChildOf(panel, 2, "result box (end panel child 2)");
  ar::Transform& close = ChildOf(panel, 3, "closing control (end panel child 3)");

  ar::Sequence& s = ar::NewSequence(world());
  s.SetTarget(this);
  s.AppendCallback([self] { if (self) self->ShowBanner(true); });                    // 0
  s.Append(ar::DOAnchorPosX(RectOf(banner), 0.0f, 0.3f).SetEase(Ease::OutCubic));    // 0 - 0.3
  s.AppendCallback([self] { if (self) self->BurstConfetti(); });                     // 0.3
  s.AppendInterval(0.2f);                                                             // 0.3 - 0.5
  s.AppendCallback([self, &shine] {                                                   // 0.5
    if (!self) return;
    shine.gameObject().SetActive(true);
    shine.SetLocalScale({0, 0, 0});
    self->shine_spin_ = &ar::DOLocalRotate(shine, {0, 0, 360}, 4.0f, ar::RotateMode::FastBeyond360)
                             .SetRelative()
                             .SetEase(Ease::Linear)
                             .SetLoops(-1, ar::LoopType::Restart);
  });
  s.Append(ar::DOScale(shine, 1.0f, 0.5f).SetEase(Ease::OutBack));                    // 0.5 - 1.0
  s.AppendCallback([self] { if (self) self->ShowResultBox(); });                      // 1.0
  s.Append(ar::DOAnchorPosX(RectOf(box), 0.0f, 0.3f).SetEase(Ease::OutCubic));       // 1.0 - 1.3
  s.AppendInterval(0.3f);                                                             // 1.3 - 1.6
  s.AppendCallback([self] { if (self) self->ShowResultContent(); });                  // 1.6
  s.AppendInterval(0.2f);                                                             // 1.6 - 1.8
  s.AppendCallback([self] { if (self) self->StartCount(); });                         // 1.8
  s.Append(CountTween());                                                             // 1.8 - 2.3
  s.AppendCallback([self] { if (self) self->SaveResult(true); });                     // 2.3
  s.AppendInterval(0.3f);                                                             // 2.3 - 2.6
  s.AppendCallback([self] { if (self) self->PopIn(3); });                             // 2.6
  s.Append(ar::DOScale(close, 1.0f, 0.5f).SetEase(Ease::OutBack));                    // 2.6 - 3.1
  panel_timeline_ = &s;
}

void UI_Manager::BuildFailedTimeline() {
  ar::Ref<UI_Manager> self(this);
  ar::Transform& panel = End_Panel->transform();
  ar::Transform& banner = ChildOf(panel, 1, "result banner (end panel child 1)");
  ar::Transform& box = ChildOf(panel, 2, "result box (end panel child 2)");
  ar::Transform& close = ChildOf(panel, 4, "closing control (end panel child 4)");

  ar::Sequence& s = ar::NewSequence(world());
  s.SetTarget(this);
  s.AppendCallback([self] { if (self) self->ShowBanner(false); });                   // 0
  s.Append(ar::DOAnchorPosX(RectOf(banner), 0.0f, 0.3f).SetEase(Ease::OutCubic));    // 0 - 0.3
  s.AppendInterval(0.2f);                                                             // 0.3 - 0.5
  s.AppendCallback([self] { if (self) self->ShowResultBox(); });                      // 0.5
  s.Append(ar::DOAnchorPosX(RectOf(box), 0.0f, 0.3f).SetEase(Ease::OutCubic));       // 0.5 - 0.8
  s.AppendInterval(0.3f);                                                             // 0.8 - 1.1
  s.AppendCallback([self] { if (self) self->ShowResultContent(); });                  // 1.1
  s.AppendInterval(0.2f);                                                             // 1.1 - 1.3
  s.AppendCallback([self] { if (self) self->StartCount(); });                         // 1.3
  s.Append(CountTween());                                                             // 1.3 - 1.8
  s.AppendCallback([self] { if (self) self->SaveResult(false); });                    // 1.8
  s.AppendInterval(0.3f);                                                             // 1.8 - 2.1
  s.AppendCallback([self] { if (self) self->PopIn(4); });                             // 2.1
  s.Append(ar::DOScale(close, 1.0f, 0.5f).SetEase(Ease::OutBack));                    // 2.1 - 2.6
  panel_timeline_ = &s;
}

void UI_Manager::StopPanel() {
  stage_advanced_ = true;
  result_banked_ = true;
  if (panel_routine_) {
    StopCoroutine(panel_routine_);
    panel_routine_ = {};
  }
  if (ar::Tween* t = panel_timeline_.get()) t->Kill();
  if (ar::Tween* t = shine_spin_.get()) t->Kill();
  if (ar::Tween* t = confetti_burst_.get()) t->Kill();
  panel_timeline_ = nullptr;
  shine_spin_ = nullptr;
  confetti_burst_ = nullptr;
}

// ---- the clear's confetti ----

namespace {

// Fixed per-piece scatter, the same on every run: the confetti must not draw from the game's
// random stream, which the runs' outcomes depend on.
float Scatter(uint32_t piece, uint32_t salt) {
  uint32_t h = piece * 0x9E3779B1u ^ salt * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

constexpr ar::Color kConfettiColours[] = {
    {1.0f, 0.84f, 0.2f, 1}, {0.95f, 0.3f, 0.35f, 1}, {0.25f, 0.7f, 1.0f, 1},
    {0.35f, 0.85f, 0.4f, 1}, {1.0f, 0.55f, 0.15f, 1}, {0.8f, 0.45f, 1.0f, 1},
};
// Where the burst starts (the banner's centre), its pull down and the air's drag on the sideways
// speed, in canvas units and seconds.
constexpr ar::Vec2 kConfettiOrigin{0, 526};
constexpr float kConfettiGravity = 1150;
constexpr float kConfettiDrag = 1.6f;
constexpr float kConfettiFade = 0.5f;

}  // namespace

void UI_Manager::BuildConfetti() {
  confetti_.clear();
  // Decoration only: a panel authored without the holder simply clears without confetti.
  if (End_Panel->transform().childCount() <= 5) return;
  ar::Transform& holder = ChildOf(End_Panel->transform(), 5, "confetti (end panel child 5)");
  confetti_.reserve(kConfettiPieces);
  constexpr float kPi = 3.14159265f;
  for (int32_t i = 0; i < kConfettiPieces; ++i) {
    const auto n = static_cast<uint32_t>(i);
    ar::GameObject* g = world().CreateGameObject("Piece", &holder);
    auto* rect = g->AddComponent<ar::RectTransform>();
    rect->sizeDelta = {26 + 16 * Scatter(n, 1), 40 + 24 * Scatter(n, 2)};
    auto* image = g->AddComponent<ar::Image>();
    image->color = kConfettiColours[i % std::size(kConfettiColours)];
    image->raycastTarget = false;
    // A fan opening upwards, from 20 degrees either side of straight up to near level.
    const float side = (i % 2 == 0) ? 1.0f : -1.0f;
    const float angle = kPi / 2 - side * (0.15f + 1.2f * Scatter(n, 3));
    const float speed = 900 + 1100 * Scatter(n, 4);
    confetti_.push_back({rect, image, {std::cos(angle) * speed, std::sin(angle) * speed},
                         (Scatter(n, 5) - 0.5f) * 1440, 0.8f + 2.0f * Scatter(n, 6), Scatter(n, 7) * 2 * kPi});
  }
}

void UI_Manager::PlaceConfetti(float t) {
  constexpr float kTwoPi = 6.2831853f;
  const float drift = (1 - std::exp(-kConfettiDrag * t)) / kConfettiDrag;
  const float alpha = std::clamp((kConfettiSeconds - t) / kConfettiFade, 0.0f, 1.0f);
  for (ConfettiPiece& piece : confetti_) {
    ar::RectTransform* rect = piece.rect.get();
    ar::Image* image = piece.image.get();
    if (!rect || !image) continue;
    const ar::Vec2 at{kConfettiOrigin.x + piece.velocity.x * drift,
                      kConfettiOrigin.y + piece.velocity.y * drift - 0.5f * kConfettiGravity * t * t};
    rect->SetAnchoredPosition(at);
    ar::Transform& tf = rect->transform();
    tf.SetLocalEulerAngles({0, 0, piece.spin * t});
    tf.SetLocalScale({std::cos(piece.phase + kTwoPi * piece.flip * t), 1, 1});
    image->color.a = alpha;
  }
}

void UI_Manager::BurstConfetti() {
  if (confetti_.empty()) return;
  ar::Transform& holder = ChildOf(End_Panel->transform(), 5, "confetti (end panel child 5)");
  holder.gameObject().SetActive(true);
  if (ar::Tween* t = confetti_burst_.get()) t->Kill();
  confetti_time_ = 0;
  PlaceConfetti(0);
  ar::Ref<UI_Manager> self(this);
  ar::Ref<ar::GameObject> shown(&holder.gameObject());
  confetti_burst_ = &ar::DOTo(
                         world(), [self] { return self ? self->confetti_time_ : 0.0f; },
                         [self](float v) {
                           if (!self) return;
                           self->confetti_time_ = v;
                           self->PlaceConfetti(v);
                         },
                         kConfettiSeconds, kConfettiSeconds, this)
                         .SetEase(Ease::Linear)
                         .OnComplete([shown] {
                           if (shown) shown->SetActive(false);
                         });
}

// ---- skin shop ----

void UI_Manager::BuildSkinButtons() {
  ar::Ref<UI_Manager> self(this);
  ar::Transform& holder = ChildOf(Skin_Panel->transform(), 0, "skin buttons (skin panel child 0)");
  Skin_Button.resize(kSkinsPerPage);
  skin_rewards_.clear();
  for (int32_t i = 0; i < kSkinsPerPage; ++i) {
    ar::Transform& slot = ChildOf(holder, i, "skin button");
    Skin_Button[static_cast<size_t>(i)] = &Need(slot.gameObject().GetComponent<ar::Button>(), "skin button");
    Skin_Button[static_cast<size_t>(i)]->onClick.AddListener([self, i] {
      if (self) self->SetSkinButton(i, false);
    });
    // The reward names the button position, not the skin: it unlocks whatever that position
    // shows when the reward arrives.
    skin_rewards_.emplace_back([self, i] {
      if (self) self->RV_Button(i);
    });
    ar::Button& video = Need(ChildOf(slot, 2, "unlock control (skin button child 2)").gameObject().GetComponent<ar::Button>(),
                             "unlock control button");
    video.onClick.AddListener([self, i] {
      if (self) self->WatchSkinVideo(i);
    });
  }
}

// Whether an ad was shown does not matter: without one the callback never runs and the skin
// stays locked.
void UI_Manager::WatchSkinVideo(int32_t i) { Tarvik::AdsManager::ShowRewarded(skin_rewards_.at(static_cast<size_t>(i))); }

ar::Image& UI_Manager::SkinPart(int32_t i, int child, const char* what) {
  ar::Button& button = *Skin_Button.at(static_cast<size_t>(i));
  return Need(ChildOf(button.transform(), child, what).gameObject().GetComponent<ar::Image>(), what);
}

ar::GameObject& UI_Manager::SkinUnlock(int32_t i) {
  return ChildOf(Skin_Button.at(static_cast<size_t>(i))->transform(), 2, "unlock control (skin button child 2)")
      .gameObject();
}

ar::GameObject* UI_Manager::SkinNote(int32_t i) {
  ar::Transform* note = Skin_Button.at(static_cast<size_t>(i))->transform().GetChild(3);
  return note ? &note->gameObject() : nullptr;
}

bool UI_Manager::IsSkinUnlocked(int32_t skin) {
  ar::Prefs* prefs = world().Service<ar::Prefs>();
  return prefs && prefs->GetInt("Skin_" + std::to_string(skin)) == 1;
}

void UI_Manager::Skin_PanelOnOff() {
  ar::GameObject& panel = *Skin_Panel;
  const bool open = !panel.activeSelf();
  panel.SetActive(open);
  // The display models stand in the window the shop leaves open below its buttons, where the
  // start panel's upgrades would otherwise show through.
  Ready_Panel->SetActive(!open);
  Skin_Product_Group->gameObject().SetActive(open);
  if (open) return;
  Runner().SetStage();
}

void UI_Manager::Page_Change(int32_t _val) {
  Skin_Page += _val;
  ar::GameObject& prev = Page_Button.at(0)->gameObject();
  ar::GameObject& next = Page_Button.at(1)->gameObject();
  if (Skin_Page == 0) {
    prev.SetActive(false);
    next.SetActive(true);
  } else if (Skin_Page == 1) {
    prev.SetActive(true);
    next.SetActive(false);
  }
  CheckSkinButton();
}

void UI_Manager::CheckSkinButton() {
  const int32_t chosen = Game_Manager::instance->Product_Group_Num;
  for (int32_t i = 0; i < kSkinsPerPage; ++i) {
    const int32_t k = i + kSkinsPerPage * Skin_Page;
    ar::Image& picture = SkinPart(i, 0, "skin picture (skin button child 0)");
    ar::Image& frame = SkinPart(i, 1, "skin frame (skin button child 1)");
    ar::GameObject& unlock = SkinUnlock(i);
    ar::Button& button = *Skin_Button[static_cast<size_t>(i)];
    // A page past the authored pictures shows none rather than stopping the refresh.
    picture.sprite = k >= 0 && k < static_cast<int32_t>(Products_Sprite.size()) ? Products_Sprite[static_cast<size_t>(k)]
                                                                                 : nullptr;
    picture.color = kLockedPicture;
    frame.color = kFrame;
    unlock.SetActive(true);
    button.interactable = false;
    if (k >= kFirstUnofferedSkin) unlock.SetActive(false);
    ar::GameObject* note = SkinNote(i);
    if (note) note->SetActive(k >= kFirstUnofferedSkin);
    if (IsSkinUnlocked(k)) {
      picture.color = kUnlockedPicture;
      unlock.SetActive(false);
      if (note) note->SetActive(false);
      if (k == chosen) frame.color = kChosenFrame;
      button.interactable = true;
    }
  }
}

void UI_Manager::SetSkinButton(int32_t _num, bool isInit) {
  Game_Manager& gm = *Game_Manager::instance;
  if (!isInit) gm.Product_Group_Num = _num + kSkinsPerPage * Skin_Page;
  gm.SetProductGroup();
  for (int32_t i = 0; i < kSkinsPerPage; ++i) {
    ar::Image& frame = SkinPart(i, 1, "skin frame (skin button child 1)");
    frame.color = kFrame;
    if (i + kSkinsPerPage * Skin_Page == gm.Product_Group_Num) {
      frame.color = kChosenFrame;
      SwapSkinModel();
    }
  }
  Runner().SaveData();
}

void UI_Manager::SwapSkinModel() {
  ar::Ref<UI_Manager> self(this);
  ar::Transform& group = *Skin_Product_Group;
  // A quick second choice takes over from the first swap instead of racing it.
  if (ar::Tween* t = skin_swap_.get()) t->Kill();
  ar::Sequence& s = ar::NewSequence(world());
  s.SetTarget(this);
  s.Append(ar::DOScale(group, 0.0f, 0.1f).SetEase(Ease::Linear));
  s.AppendCallback([self] {
    if (!self || !self->Skin_Product_Group) return;
    const int32_t shown = Game_Manager::instance ? Game_Manager::instance->Product_Group_Num : -1;
    ar::Transform& g = *self->Skin_Product_Group;
    for (int32_t c = 0; c < g.childCount(); ++c) g.GetChild(c)->gameObject().SetActive(c == shown);
  });
  s.Append(ar::DOScale(group, 1.0f, 0.1f).SetEase(Ease::OutBack));
  skin_swap_ = &s;
}

void UI_Manager::RV_Button(int32_t _num) {
  const int32_t k = _num + kSkinsPerPage * Skin_Page;
  Need(world().Service<ar::Prefs>(), "saved-preferences store").SetInt("Skin_" + std::to_string(k), 1);
  CheckSkinButton();
}
