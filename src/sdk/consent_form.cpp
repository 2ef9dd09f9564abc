// The consent platform's first-launch form as the window shows it: a card over the dimmed game
// with the platform's title and text, Accept all and Reject all side by side (as easy to reject
// as to accept), and Manage options, a second page where personalised ads and analytics are
// switched one by one and saved. Part of WindowPresenters (window_presenters.h).
#include <memory>

#include "engine/ui/rect_transform.h"
#include "engine/world.h"
#include "sdk/overlay_ui.h"
#include "sdk/window_presenters.h"

namespace sdk {

namespace {

using ar::Color;
using ar::Vec2;
using namespace overlay;

// The widest children are 860, so the 960 card keeps a margin of 50 on each side.
constexpr Vec2 kCardSize{960, 1160};
constexpr float kCardRadius = 44;
constexpr Vec2 kWideButton{860, 124};
// Two of these fill one wide button's width: centred at -221 and 221 they span -430 to -12 and 12
// to 430, which is 860 across with a gap of 24. Change the width and those centres together.
constexpr Vec2 kHalfButton{418, 124};
const Color kInk{0.09f, 0.10f, 0.14f, 1};
const Color kSoftInk{0.32f, 0.34f, 0.40f, 1};
const Color kBlue{0.13f, 0.40f, 0.93f, 1};
const Color kOn{0.16f, 0.66f, 0.36f, 1};
const Color kOff{0.74f, 0.76f, 0.80f, 1};
const Color kRule{0.88f, 0.89f, 0.92f, 1};

// One instance is shared by the button handlers of a form through a shared_ptr, so it outlives the
// function that builds the form. The two switch values live here rather than in the widgets, so
// they survive going back and forth between the pages.
struct FormState {
  // Nothing is switched on before the player says so.
  bool personalised_ads = false;
  bool analytics = false;
  ar::Ref<ar::GameObject> root;
  ar::Ref<ar::GameObject> main_page;
  ar::Ref<ar::GameObject> options_page;
  std::function<void(const ConsentChoice&)> answered;

  // `root` doubles as the mark that the form is still open. The first answer clears it, so a
  // second press returns at the top and the callback runs at most once.
  void Answer(ar::World& world, const ConsentChoice& choice) {
    if (!root) return;
    world.Destroy(root.get());
    root = nullptr;
    // Moved out before the call, so the state is already closed and empty when the callback runs;
    // even a callback that led back here would find `root` null.
    auto done = std::move(answered);
    if (done) done(choice);
  }
  // Both pages exist from the start and exactly one is made active, so switching pages builds
  // nothing and loses nothing.
  void ShowOptions(bool options) {
    if (main_page) main_page->SetActive(!options);
    if (options_page) options_page->SetActive(options);
  }
};

// A text block of `size` at `top` units below the top of `parent`, `height` units tall.
ar::Text* Block(ar::World& world, ar::Transform* parent, const std::string& name, const std::string& text, int size,
                Color color, float top, float height, ar::TextAnchor align = ar::TextAnchor::UpperLeft) {
  // Anchor and pivot are both the parent's top centre, so the distance down becomes a negative y.
  // The title, with `top` 262 and `height` 90, covers 262 to 352 below the edge.
  ar::GameObject* g = Node(world, parent, name, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -top}, {kWideButton.x, height});
  ar::Text* t = Label(world, g, text, size, color);
  t->alignment = align;
  t->horizontalOverflow = ar::HorizontalWrapMode::Wrap;
  return t;
}

// `position` is the button's centre measured from `anchor`. On the card's bottom edge a 124 high
// button at y 230 covers 168 to 292, and one at y 90 covers 28 to 152, which leaves 16 between the
// rows.
ar::Button* Pill(ar::World& world, ar::Transform* parent, const std::string& name, const std::string& text, Vec2 anchor,
                 Vec2 position, Vec2 size, Color fill, Color ink, std::function<void()> onClick) {
  ar::GameObject* g = Node(world, parent, name, anchor, anchor, {0.5f, 0.5f}, position, size);
  // Half the height as radius makes the ends full half circles: 62 for a button 124 high.
  PaintRounded(g, size, size.y / 2, fill);
  auto* b = g->AddComponent<ar::Button>();
  b->onClick.AddListener(std::move(onClick));
  Label(world, g, text, 44, ink);
  return b;
}

// One switchable line of the options page: title, explanation and an on/off switch at the right.
// `field` null: a line that cannot be switched off.
void OptionRow(ar::World& world, ar::Transform* page, const std::string& name, const std::string& title,
               const std::string& detail, float top, const std::shared_ptr<FormState>& state, bool FormState::*field) {
  // The height of 185 is also the step between the callers' `top` values (270, 455, 640), so each
  // row's rule starts where the row above ends. The last row ends at 825, above the buttons, which
  // begin 868 below the card's top.
  ar::GameObject* row = Node(world, page, name, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -top}, {kWideButton.x, 185});
  // Anchored from the left edge to the right with no extra width, so the line follows the row's
  // width and is 3 high.
  ar::GameObject* rule = Node(world, &row->transform(), "Rule", {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 3});
  Paint(rule, kRule, false);
  ar::GameObject* head = Node(world, &row->transform(), "Title", {0, 1}, {0, 1}, {0, 1}, {0, -24}, {640, 64});
  ar::Text* t = Label(world, head, title, 46, kInk);
  t->alignment = ar::TextAnchor::MiddleLeft;
  ar::GameObject* body = Node(world, &row->transform(), "Detail", {0, 1}, {0, 1}, {0, 1}, {0, -92}, {640, 120});
  ar::Text* d = Label(world, body, detail, 32, kSoftInk);
  d->alignment = ar::TextAnchor::UpperLeft;
  d->horizontalOverflow = ar::HorizontalWrapMode::Wrap;
  if (!field) {
    ar::GameObject* fixed = Node(world, &row->transform(), "Always on", {1, 1}, {1, 1}, {1, 1}, {0, -24}, {200, 64});
    ar::Text* f = Label(world, fixed, "Always on", 34, kOn);
    f->alignment = ar::TextAnchor::MiddleRight;
    return;
  }
  constexpr Vec2 kTrack{150, 80};
  constexpr Vec2 kKnob{64, 64};
  ar::GameObject* sw = Node(world, &row->transform(), "Switch", {1, 1}, {1, 1}, {1, 1}, {0, -16}, kTrack);
  ar::Image* track = PaintRounded(sw, kTrack, kTrack.y / 2, kOff);
  ar::GameObject* knob = Node(world, &sw->transform(), "Knob", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, kKnob);
  PaintRounded(knob, kKnob, kKnob.x / 2, Color(1, 1, 1, 1), false);
  auto* knob_rect = knob->GetComponent<ar::RectTransform>();
  // The lambda below is copied into the click handler and runs long after this function returns,
  // so it holds Refs and tests them instead of keeping the raw pointers.
  ar::Ref<ar::Image> track_ref(track);
  ar::Ref<ar::RectTransform> knob_ref(knob_rect);
  auto show = [state, field, track_ref, knob_ref] {
    const bool on = (*state).*field;
    if (track_ref) track_ref->color = on ? kOn : kOff;
    // The track reaches 75 from its centre and the knob 32, so an offset of 35 puts the knob's
    // edge at 67 and leaves 8, the same margin as above and below it ((80 - 64) / 2).
    if (knob_ref) knob_ref->SetAnchoredPosition({on ? 35.0f : -35.0f, 0});
  };
  // The knob was created in the middle of the track; this first call moves it to the side that
  // matches the stored value.
  show();
  auto* button = sw->AddComponent<ar::Button>();
  button->onClick.AddListener([state, field, show] {
    (*state).*field = !((*state).*field);
    show();
  });
}

}  // namespace

// The form is built inside the posted function, which therefore owns a copy of the text and the
// callback. It is `mutable` so that `answered` can really be moved into the state; in a const
// lambda that move would be a copy.
void WindowPresenters::ShowConsentForm(const ConsentFormText& text, std::function<void(const ConsentChoice&)> answered) {
  ar::World* world = &world_;
  Post([world, text, answered = std::move(answered)](SimOverlay& overlay) mutable {
    auto state = std::make_shared<FormState>();
    state->answered = std::move(answered);
    ar::GameObject* dim = Fill(*world, &overlay.transform(), "Consent");
    Paint(dim, Color(0.03f, 0.04f, 0.07f, 0.66f));
    // The dimmer is the parent of the card and both pages, so destroying this one object takes
    // down the whole form.
    state->root = dim;
    ar::GameObject* card = Node(*world, &dim->transform(), "Card", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0},
                                kCardSize);
    PaintRounded(card, kCardSize, kCardRadius, Color(1, 1, 1, 1));

    // ---- the first page ----
    ar::GameObject* main = Fill(*world, &card->transform(), "Main");
    state->main_page = main;
    ar::Transform* m = &main->transform();
    ar::GameObject* badge = Node(*world, m, "Badge", {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -56}, {132, 132});
    PaintRounded(badge, {132, 132}, 32, Color(1.0f, 0.55f, 0.12f, 1), false);
    Label(*world, badge, "AR", 56);
    Block(*world, m, "App", "Aisle Rush", 34, kSoftInk, 200, 50, ar::TextAnchor::UpperCenter);
    Block(*world, m, "Title", text.title, 62, kInk, 262, 90, ar::TextAnchor::UpperCenter);
    Block(*world, m, "Body", text.body, 41, kSoftInk, 384, 420);
    Block(*world, m, "Partners", std::to_string(text.partners) + " partners can use your data", 34, kBlue, 745, 50,
          ar::TextAnchor::UpperCenter);
    Pill(*world, m, "Reject all", "Reject all", {0.5f, 0}, {-221, 230}, kHalfButton, kBlue, Color(1, 1, 1, 1),
         [world, state] { state->Answer(*world, ConsentChoice::RejectAll()); });
    Pill(*world, m, "Accept all", "Accept all", {0.5f, 0}, {221, 230}, kHalfButton, kBlue, Color(1, 1, 1, 1),
         [world, state] { state->Answer(*world, ConsentChoice::AcceptAll()); });
    Pill(*world, m, "Manage options", "Manage options", {0.5f, 0}, {0, 90}, kWideButton, Color(0.93f, 0.94f, 0.97f, 1),
         kBlue, [state] { state->ShowOptions(true); });

    // ---- manage options ----
    ar::GameObject* options = Fill(*world, &card->transform(), "Options");
    state->options_page = options;
    ar::Transform* o = &options->transform();
    Block(*world, o, "Title", "Manage your choices", 58, kInk, 60, 84, ar::TextAnchor::UpperCenter);
    Block(*world, o, "Intro", "Choose what the game and its partners may do with your data.", 36, kSoftInk, 150,
          100);
    OptionRow(*world, o, "Necessary", "Necessary", "Keeps the game, its saves and its ads working and secure.", 270,
              state, nullptr);
    OptionRow(*world, o, "Personalised ads", "Personalised ads",
              "Ads chosen from how you play, and measuring how they perform.", 455, state, &FormState::personalised_ads);
    OptionRow(*world, o, "Analytics", "Analytics", "Statistics on how the game is played, to make it better.", 640,
              state, &FormState::analytics);
    Pill(*world, o, "Save choices", "Save choices", {0.5f, 0}, {-221, 230}, kHalfButton, kBlue, Color(1, 1, 1, 1),
         [world, state] {
           // The switches are read at the press, not when the button is built. Ads alone gives
           // purposes 1 to 7, analytics alone gives 1, 8, 9 and 10, and both off gives none,
           // though the choice is still named "custom".
           state->Answer(*world, ConsentChoice::Custom(state->personalised_ads, state->analytics));
         });
    // Ignores the switches: both count as on, whatever the page shows.
    Pill(*world, o, "Accept all", "Accept all", {0.5f, 0}, {221, 230}, kHalfButton, kBlue, Color(1, 1, 1, 1),
         [world, state] { state->Answer(*world, ConsentChoice::AcceptAll()); });
    Pill(*world, o, "Back", "Back", {0.5f, 0}, {0, 90}, kWideButton, Color(0.93f, 0.94f, 0.97f, 1), kBlue,
         [state] { state->ShowOptions(false); });
    // Both pages now fill the same card, so one has to be hidden before the player sees them.
    state->ShowOptions(false);
  });
}

}  // namespace sdk
