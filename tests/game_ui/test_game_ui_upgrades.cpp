// The three upgrades on the start panel of the shipped scene: prices, labels, caps, what a click
// buys and what is saved.
#include <gtest/gtest.h>

#include <string>

#include "game_ui_fixture.h"

namespace game_ui_test {
namespace {

enum class Kind { Money, Fever, Magnet };

const char* ButtonOf(Kind k) {
  switch (k) {
    case Kind::Money: return kMoneyButton;
    case Kind::Fever: return kFeverButton;
    case Kind::Magnet: return kMagnetButton;
  }
  return "";
}

int32_t& LevelOf(Player_Move& p, Kind k) {
  switch (k) {
    case Kind::Money: return p.Money_Level;
    case Kind::Fever: return p.Fever_Level;
    case Kind::Magnet: return p.Magnet_Level;
  }
  return p.Money_Level;
}

const char* SaveKeyOf(Kind k) {
  switch (k) {
    case Kind::Money: return "Money_Level";
    case Kind::Fever: return "Fever_Level";
    case Kind::Magnet: return "Magnet_Level";
  }
  return "";
}

class GameUiUpgrades : public GameUiScene {
 protected:
  void SetUp() override { Load(); }

  // Puts the runner at a level and a wallet and lets the interface catch up, as a fresh start
  // panel with that progress would show it.
  void Given(Kind k, int32_t level, float money) {
    LevelOf(Runner(), k) = level;
    Runner().Money = money;
    Ui().SetPrice();
    Ui().InteractableCheck();
  }
  std::string Price(Kind k) { return TextAt(std::string(ButtonOf(k)) + "/Price_Text"); }
  std::string Effect(Kind k) { return TextAt(std::string(ButtonOf(k)) + "/Effect_Text"); }
};

TEST_F(GameUiUpgrades, AFreshStartShowsLevelZeroPricesAndNothingIsAffordable) {
  EXPECT_EQ(Price(Kind::Money), "2000");
  EXPECT_EQ(Effect(Kind::Money), "+0%");
  EXPECT_EQ(Price(Kind::Fever), "5000");
  EXPECT_EQ(Effect(Kind::Fever), "+0s");
  EXPECT_EQ(Price(Kind::Magnet), "2000");
  EXPECT_EQ(Effect(Kind::Magnet), "+0");
  EXPECT_EQ(Ui().Money_Up_Price, 2000);
  EXPECT_EQ(Ui().Fever_Up_Price, 5000);
  EXPECT_EQ(Ui().Magnet_Up_Price, 2000);
  for (Kind k : {Kind::Money, Kind::Fever, Kind::Magnet}) EXPECT_FALSE(Interactable(ButtonOf(k)));
}

struct Purchase {
  const char* what;
  Kind kind;
  int32_t level;
  float money;
  // Expected before the click.
  const char* price;
  bool enabled;
  // Expected after it.
  int32_t level_after;
  float money_after;
  const char* price_after;
  const char* effect_after;
  bool enabled_after;
};

TEST_F(GameUiUpgrades, AClickBuysWhatTheWalletAndTheCapAllow) {
  const Purchase cases[] = {
      {"money, first level", Kind::Money, 0, 2500, "2000", true, 1, 500, "4000", "+5%", false},
      {"money has no cap", Kind::Money, 40, 1e6f, "82000", true, 41, 1e6f - 82000, "84000", "+205%", true},
      {"exactly the price buys", Kind::Money, 1, 4000, "4000", true, 2, 0, "6000", "+10%", false},
      {"fever, last level", Kind::Fever, 4, 1e6f, "25000", true, 5, 1e6f - 25000, "30000", "+5s", false},
      {"fever, early level", Kind::Fever, 0, 5000, "5000", true, 1, 0, "10000", "+1s", false},
      {"magnet, last level", Kind::Magnet, 9, 20000, "20000", true, 10, 0, "22000", "+10", false},
      {"magnet, middle level", Kind::Magnet, 3, 9000, "8000", true, 4, 1000, "10000", "+4", false},
  };
  for (const Purchase& c : cases) {
    SCOPED_TRACE(c.what);
    Given(c.kind, c.level, c.money);
    EXPECT_EQ(Price(c.kind), c.price);
    ASSERT_EQ(Interactable(ButtonOf(c.kind)), c.enabled);
    ASSERT_TRUE(Click(ButtonOf(c.kind))) << last_refusal;
    EXPECT_EQ(LevelOf(Runner(), c.kind), c.level_after);
    EXPECT_FLOAT_EQ(Runner().Money, c.money_after);
    EXPECT_EQ(Price(c.kind), c.price_after);
    EXPECT_EQ(Effect(c.kind), c.effect_after);
    EXPECT_EQ(Interactable(ButtonOf(c.kind)), c.enabled_after);
    // Every purchase is saved at once, the level included, so it survives a restart.
    EXPECT_EQ(prefs.GetInt(SaveKeyOf(c.kind)), c.level_after);
    EXPECT_FLOAT_EQ(prefs.GetFloat("Money"), c.money_after);
  }
}

TEST_F(GameUiUpgrades, CappedUpgradesStayDisabledWhateverTheMoney) {
  Given(Kind::Fever, 5, 1e9f);
  EXPECT_FALSE(Interactable(kFeverButton));
  Given(Kind::Magnet, 10, 1e9f);
  EXPECT_FALSE(Interactable(kMagnetButton));
  EXPECT_EQ(Effect(Kind::Magnet), "+10");
}

TEST_F(GameUiUpgrades, AStaleClickChangesNothingButTheEnabledStates) {
  // The button still looked enabled when the wallet had already gone below the price.
  Given(Kind::Money, 1, 4000);
  ASSERT_TRUE(Interactable(kMoneyButton));
  Runner().Money = 3999.5f;
  Ui().Money_Upgrade();
  EXPECT_EQ(Runner().Money_Level, 1);
  EXPECT_FLOAT_EQ(Runner().Money, 3999.5f);
  EXPECT_EQ(Price(Kind::Money), "4000");
  EXPECT_FALSE(Interactable(kMoneyButton));

  // At the cap the operation refuses even with the wallet full.
  Given(Kind::Fever, 5, 1e9f);
  Ui().Fever_Upgrade();
  EXPECT_EQ(Runner().Fever_Level, 5);
  EXPECT_FLOAT_EQ(Runner().Money, 1e9f);
}

TEST_F(GameUiUpgrades, OneMoneyPurchaseCanEnableOrDisableTheOthers) {
  // 7000: Money (2000) leaves 5000, which still affords Fever (5000) and Magnet (2000).
  Runner().Money = 7000;
  Ui().SetPrice();
  Ui().InteractableCheck();
  ASSERT_TRUE(Click(kMoneyButton));
  EXPECT_TRUE(Interactable(kFeverButton));
  ASSERT_TRUE(Click(kFeverButton));
  EXPECT_FLOAT_EQ(Runner().Money, 0);
  EXPECT_FALSE(Interactable(kMagnetButton));
  EXPECT_FALSE(Interactable(kMoneyButton));
}

TEST_F(GameUiUpgrades, AFingerOnAnAffordableButtonBuysWithoutStartingTheRun) {
  Given(Kind::Magnet, 0, 2000);
  Tap(kMagnetButton);
  EXPECT_EQ(Runner().Magnet_Level, 1);
  EXPECT_EQ(Runner().state, Player_Move::State::Ready);
  EXPECT_TRUE(ActiveSelf(kReady));
}

TEST_F(GameUiUpgrades, PricesStayInsideIntForAnAbsurdLevel) {
  Given(Kind::Money, 2'000'000'000, 0);
  EXPECT_EQ(Ui().Money_Up_Price, INT32_MAX);
  EXPECT_FALSE(Interactable(kMoneyButton));
}

// The cards follow the wallet the moment it changes (a payout, the capture keys), not only when
// the next stage resets the interface.
TEST_F(GameUiUpgrades, CardsFollowTheWalletAtOnce) {
  Given(Kind::Money, 0, 0);
  ASSERT_FALSE(Interactable(kMoneyButton));
  Runner().Money = 2500;
  Frames(2);
  EXPECT_TRUE(Interactable(kMoneyButton));
  EXPECT_FALSE(Interactable(kFeverButton));
  Runner().Money = 100;
  Frames(2);
  EXPECT_FALSE(Interactable(kMoneyButton));
}

TEST_F(GameUiUpgrades, APurchaseAnswersWithAPunchASoundAndAPulse) {
  Given(Kind::Magnet, 0, 2500);
  Seconds(0.5);  // clear of the sound's and the pulse's minimum intervals
  const int sounds = Manager().soundsPlayed();
  const int pulses = Manager().pulses();
  ASSERT_TRUE(Click(kMagnetButton)) << last_refusal;
  EXPECT_EQ(Manager().soundsPlayed(), sounds + 1);
  EXPECT_EQ(Manager().lastSound(), UI_Manager::kPurchaseSound);
  EXPECT_EQ(Manager().pulses(), pulses + 1);
  Frames(3);
  EXPECT_GT(At(kMagnetButton).transform().localScale().x, 1.02f) << "the card swells";
  Seconds(0.5);
  EXPECT_FLOAT_EQ(At(kMagnetButton).transform().localScale().x, 1.0f) << "and settles back";
  // A refused click stays quiet.
  ASSERT_TRUE(Interactable(kMoneyButton) == false);
  Ui().Money_Upgrade();
  EXPECT_EQ(Manager().soundsPlayed(), sounds + 1);
}

TEST_F(GameUiUpgrades, TheWalletIsAlwaysShownAndCountsUpToANewAmount) {
  constexpr const char* kWallet = "Canvas/Money_Plate/Money_Text";
  EXPECT_TRUE(Active(kWallet));
  EXPECT_EQ(TextAt(kWallet), "0");
  Runner().Money = 5000;
  Frames(6);
  const std::string midway = TextAt(kWallet);
  EXPECT_NE(midway, "0");
  EXPECT_NE(midway, "5,000") << "counts rather than jumps";
  Seconds(1);
  EXPECT_EQ(TextAt(kWallet), "5,000");
  // Still there once the run has started, climbing with what the run earns...
  ASSERT_TRUE(Click(kReady)) << last_refusal;
  Frames(2);
  EXPECT_TRUE(Active(kWallet));
  Runner().PopUp_Text(300);
  Seconds(1);
  EXPECT_EQ(TextAt(kWallet), "5,300");
  // ...which a failed run does not bank.
  Ui().Ending_Panel(false);
  Seconds(Ui().Ending_Panel_Interval + 1.5);
  EXPECT_EQ(TextAt(kWallet), "5,000");
  EXPECT_FLOAT_EQ(Runner().Money, 5000);
}

}  // namespace
}  // namespace game_ui_test
