// The game's screen interface: the start panel with its three upgrades, the heads-up display
// (level, progress, score), the settings drawer, the skin shop (skins unlocked by a rewarded video,
// the chosen one stocking the stages' product gates) and the result panel that counts the run's
// earnings up, advances the stage on a clear and saves the progress.
//
// It talks to the runner directly (`_player`) and to the game manager through its shared
// instance. The hierarchy below the panels is fixed by child index (see the scene
// assets/Scenes/Game.json): Ready_Panel children 0-2 are the upgrade buttons (price text at
// child 0, effect text at child 1) and child 7/child 1 the sliding hint; End_Panel children 0-4
// are shine, banner, result box, and the closing controls for a cleared and a failed stage, and
// child 5 the holder of the clear's confetti (its pieces are made here, once).
// Skin_Panel child 0 holds the four skin buttons, each with its picture (child 0), frame (child 1)
// and unlock-by-video button (child 2), and optionally a note (child 3) shown on a skin that no
// video unlocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/ref.h"
#include "engine/reflect.h"
#include "engine/routine.h"
#include "engine/tween.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/Interface_Link.h"

class Game_Manager;
class Player_Move;

class UI_Manager final : public Interface_Link {
  AR_COMPONENT(UI_Manager)
 public:
  // The interface `gm` holds (null for none).
  static UI_Manager* Of(const Game_Manager* gm);

  // Drawer rectangle offsets, in the canvas units of the authored layout.
  static constexpr ar::Vec2 kSettingOpenOffsetMin{94.5f, 1776.3f};
  static constexpr ar::Vec2 kSettingClosedOffsetMin{94.5f, 2034.0f};
  static constexpr ar::Vec2 kSettingOffsetMax{-1026.5f, -39.25f};
  // Where the banner and the result box wait before sliding in.
  static constexpr ar::Vec2 kBannerStart{-1300.0f, 526.0f};
  static constexpr ar::Vec2 kResultBoxStart{1300.0f, 0.0f};
  static constexpr int32_t kFeverMaxLevel = 5;
  static constexpr int32_t kMagnetMaxLevel = 10;
  // Eight skins, four to a page on two pages. From kFirstUnofferedSkin on a skin has a picture
  // and a model but no product kinds and no way to unlock it.
  static constexpr int32_t kSkinsPerPage = 4;
  static constexpr int32_t kFirstUnofferedSkin = 6;
  static constexpr ar::Color kLockedPicture{0, 0, 0, 1};
  static constexpr ar::Color kUnlockedPicture{1, 1, 1, 1};
  static constexpr ar::Color kFrame{189.0f / 255.0f, 222.0f / 255.0f, 1, 1};
  static constexpr ar::Color kChosenFrame{1, 1, 1, 1};
  // A purchase's answer: how far the card swells, the sound clip and the haptic pulse (medium).
  static constexpr float kPurchasePunch = 1.12f;
  static constexpr int32_t kPurchaseSound = 1;
  static constexpr int32_t kPurchasePulse = 2;
  // The clear's confetti: how many pieces, and how long one burst flies (it has fallen away
  // before the closing control has grown).
  static constexpr int32_t kConfettiPieces = 44;
  static constexpr float kConfettiSeconds = 2.4f;

  // ---- fields, in the order the scene authors them ----
  ar::Ref<ar::GameObject> Base_UI_Panel;
  ar::Ref<ar::GameObject> InGame_Panel;
  ar::Ref<ar::GameObject> Ready_Panel;
  ar::Ref<ar::GameObject> End_Panel;
  ar::Ref<ar::Image> Setting_Img;
  ar::Ref<ar::Button> Setting_Button;
  ar::Ref<ar::Button> Sound_Button;
  ar::Ref<ar::Button> Vib_Button;
  bool isSetting = false;
  ar::Ref<ar::Text> Ending_Money_Text;
  ar::Ref<ar::GameObject> Next_Button;
  ar::Ref<ar::GameObject> Skin_Panel;
  std::vector<ar::SpritePtr> Products_Sprite;
  std::vector<ar::Ref<ar::Button>> Skin_Button;
  int32_t Skin_Page = 0;
  ar::Ref<ar::Transform> Skin_Product_Group;
  std::vector<ar::Ref<ar::Button>> Page_Button;
  ar::Ref<ar::Slider> Fever_Slider;
  ar::Ref<ar::Slider> Race_Slider;
  ar::Ref<ar::Text> Level_Text;
  float Ending_Panel_Interval = 1.0f;
  ar::Ref<Player_Move> _player;
  int32_t Fever_Up_Price = 0;
  int32_t Magnet_Up_Price = 0;
  int32_t Money_Up_Price = 0;
  std::vector<ar::Ref<ar::Button>> UpgradeButton;
  ar::Ref<ar::Transform> _endingLine;
  bool isEnd = false;
  float _tempMoney = 0;

  // ---- heads-up display and settings ----
  ar::Routine Cor_Update();
  void SettingOnOff();
  void SoundOnOff();
  void VibOnOff();
  // Back to the start panel of a stage. Safe before this component's own set-up has run.
  void Resetting() override;

  // ---- upgrades ----
  void SetPrice();
  // Throws (a missing reference) while the upgrade buttons are not built yet.
  void InteractableCheck();
  void Money_Upgrade();
  void Fever_Upgrade();
  void Magnet_Upgrade();

  // ---- skin shop ----
  // Opens or closes the shop; closing rebuilds the stage so its gates hand out the chosen family.
  void Skin_PanelOnOff();
  void Page_Change(int32_t _val);
  void CheckSkinButton();
  // Chooses the skin at button position _num of the page shown (the set-up passes isInit to
  // keep the saved choice and only show it).
  void SetSkinButton(int32_t _num, bool isInit);
  // Unlocks the skin at button position _num of the page shown now.
  void RV_Button(int32_t _num);
  // "Skin_{k}" holds 1.
  bool IsSkinUnlocked(int32_t skin);

  // ---- result panel ----
  // Runs once per stage; later calls (whatever their flag) are ignored until Resetting.
  void Ending_Panel(bool isClear) override;
  ar::Routine Cor_Panel(bool isClear);
  // What a running panel still owes the progress, done now: the stage raised and reported (a
  // clear), the earnings paid and the progress saved. For whatever cuts the panel short (a stage
  // rebuilt or the scene reloaded from the keyboard); the panel's own steps then do not repeat it.
  void SettleResult() override;
  void HideInGamePanel() override;

  // The money the wallet on screen shows: the bank, plus what the run in progress has earned
  // until the result banks it (a clear) or forfeits it (a failure).
  float ShownMoney();

  // ---- lifecycle ----
  void Start() override;

 private:
  Player_Move& Runner();
  // The start panel's press: the run begins (the runner waits for the finger).
  void OnReadyPress();
  void BuildClearedTimeline();
  void BuildFailedTimeline();
  // Common entrance steps of both timelines.
  void ShowBanner(bool isClear);
  void ShowResultBox();
  void ShowResultContent();
  void StartCount();
  ar::Tween& CountTween();
  void PopIn(int child);
  // The confetti's pieces, made once under the end panel's holder; each burst only moves them.
  void BuildConfetti();
  void BurstConfetti();
  // Every piece where it is `t` seconds into the burst.
  void PlaceConfetti(float t);
  // Step 2 of the panel: a clear raises the stage and reports it.
  void AdvanceStage();
  // The payout and the save at the end of a stage; once per panel.
  void BankResult();
  // The step where the result panel saves: a cleared stage first pays the run's earnings.
  void SaveResult(bool isClear);
  // Kills what a previous result panel left running (its timeline, the shine's spin, its routine).
  void StopPanel();
  void BuildSkinButtons();
  // The unlock control of skin button i: a rewarded video that pays with RV_Button(i).
  void WatchSkinVideo(int32_t i);
  ar::Image& SkinPart(int32_t i, int child, const char* what);
  ar::GameObject& SkinUnlock(int32_t i);
  void SwapSkinModel();

  // The running panel's flag, and which of its effects on the progress have happened. With no
  // panel running (none yet, or stopped by Resetting) nothing is owed.
  bool panel_clear_ = false;
  bool stage_advanced_ = true;
  bool result_banked_ = true;

  // Buys one level of the upgrade on `button` when it is below `cap` and affordable.
  void Buy(int button, int32_t& level, int32_t cap, int32_t price);
  // A bought upgrade answers at once: its card punches, a sound plays and the phone pulses.
  void PurchaseFeedback(int button);
  // The upgrade cards follow the wallet the moment it changes, not at the next stage.
  void RefreshUpgradesOnMoneyChange();
  // The note on a skin button that cannot be unlocked, saying so (skin button child 3).
  ar::GameObject* SkinNote(int32_t i);

  ar::RoutineHandle panel_routine_;
  float upgrades_money_ = -1;  // the wallet the upgrade cards last showed
  bool earnings_settled_ = false;  // this stage's result has banked or forfeited the run's earnings
  std::vector<ar::TweenHandle> card_punch_;
  ar::TweenHandle panel_timeline_;
  ar::TweenHandle shine_spin_;
  struct ConfettiPiece {
    ar::Ref<ar::RectTransform> rect;
    ar::Ref<ar::Image> image;
    ar::Vec2 velocity;  // canvas units per second at the burst
    float spin;         // degrees per second about the screen's normal
    float flip;         // turns per second of the tumble (a scale on x)
    float phase;
  };
  std::vector<ConfettiPiece> confetti_;
  ar::TweenHandle confetti_burst_;
  float confetti_time_ = 0;
  float count_from_ = 0;
  float count_to_ = 0;
  float count_progress_ = 0;
  // Reused every frame so rewriting the score text does not allocate.
  std::string score_text_;
  // One reward per skin button, made once: the ad keeps a copy until it pays or is replaced.
  std::vector<std::function<void()>> skin_rewards_;
  ar::TweenHandle skin_swap_;
};
