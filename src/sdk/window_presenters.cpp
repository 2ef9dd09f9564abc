/*
 * Draws the simulated SDKs' ads, banners, dialogs and logo on one overlay canvas. Each presenter
 * call packs its arguments into a closure and posts it to the overlay component, whose Update runs
 * the closures in order on the main thread. The closures find earlier banners, panels and logos by
 * object name, so those names act as keys. Results travel back through the callbacks that came
 * with the call, run from button clicks.
 */
#include "sdk/window_presenters.h"

#include <cmath>
#include <cstdio>

#include "engine/assets.h"
#include "engine/audio/audio_source.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/world.h"
#include "sdk/overlay_ui.h"
#include "sdk/simulation.h"

namespace sdk {

namespace {

using ar::Color;
using ar::Vec2;
using namespace overlay;

// Phone density points to canvas units: the canvas is 1080 units across a 360-point-wide phone.
constexpr float kUnitsPerPoint = 3.0f;

// Anchors of the nine screen positions, in the banner's numbering.
Vec2 BannerAnchor(BannerPosition p) {
  // Each pair is (x, y) with 0 at the left or bottom and 1 at the right or top. Index 3 is the
  // centre here and 4 the left edge.
  static const Vec2 kAnchors[9] = {{0, 1}, {0.5f, 1}, {1, 1}, {0.5f, 0.5f}, {0, 0.5f},
                                   {1, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}};
  const int i = static_cast<int>(p);
  // An out-of-range value falls back to 7, bottom centre.
  return kAnchors[i >= 0 && i < 9 ? i : 7];
}

// The audio logo numbers 3 and 4 the other way round.
Vec2 LogoAnchor(LogoPosition p) {
  static const Vec2 kAnchors[9] = {{0, 1}, {0.5f, 1}, {1, 1}, {0, 0.5f}, {0.5f, 0.5f},
                                   {1, 0.5f}, {0, 0}, {0.5f, 0}, {1, 0}};
  const int i = static_cast<int>(p);
  // An out-of-range value falls back to 0, the top left corner.
  return kAnchors[i >= 0 && i < 9 ? i : 0];
}

// SetBanner and RemoveBanner must build the same name, as it is the only link between an ad unit
// and its banner object.
std::string BannerName(const std::string& id) { return "Banner " + id; }

}  // namespace

// ---- overlay ----

void SimOverlay::Reflect(ar::FieldTable<SimOverlay>&) {}

void SimOverlay::Post(std::function<void(SimOverlay&)> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

void SimOverlay::Update() {
  // The queue is swapped out under the lock and run outside it. Work that posts more work would
  // otherwise lock the mutex twice on one thread; what it posts runs in the next Update.
  std::vector<std::function<void(SimOverlay&)>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(queue_);
  }
  for (auto& w : work) w(*this);
  // Runs after the queue, so an ad created in this Update gets its first countdown text at once.
  if (tick) tick(*this);
}

WindowPresenters::WindowPresenters(ar::World& world, Simulation& sim) : world_(world), sim_(sim) {
  ar::GameObject* g = world.CreateGameObject(kOverlayName);
  g->AddComponent<ar::RectTransform>();
  auto* canvas = g->AddComponent<ar::Canvas>();
  canvas->sortingOrder = kSortingOrder;
  overlay_component_ = g->AddComponent<SimOverlay>();
  // Keeps the overlay across scene loads, since overlay_component_ is set once and never looked up
  // again.
  world.DontDestroyOnLoad(g);
  overlay_ = g;
  // Registration comes last: from here on the SDKs may call in, and Post needs the component in
  // place.
  sim.mediation().SetPresenter(this);
  sim.review().SetPresenter(this);
  sim.audioLogo().SetPresenter(this);
}

WindowPresenters::~WindowPresenters() {
  sim_.mediation().SetPresenter(nullptr);
  sim_.review().SetPresenter(nullptr);
  sim_.audioLogo().SetPresenter(nullptr);
  // Cleared even if ShowConsentForms was never called, so no SDK keeps a pointer to this object.
  sim_.consent().SetPresenter(nullptr);
}

void WindowPresenters::ShowConsentForms() { sim_.consent().SetPresenter(this); }

// Callable from any thread. Without an overlay component the work is dropped, and any callback
// inside it never runs.
void WindowPresenters::Post(std::function<void(SimOverlay&)> work) {
  std::lock_guard lock(mutex_);
  if (overlay_component_) overlay_component_->Post(std::move(work));
}

// ---- full-screen test ad ----

void WindowPresenters::PresentFullscreen(const std::string& format, const std::string& adUnitId, double duration,
                                         std::function<void(bool)> closed) {
  // The closure captures the world and not `this`, so queued work doesn't touch the presenter when
  // it runs later.
  ar::World* world = &world_;
  Post([world, format, adUnitId, duration, closed = std::move(closed)](SimOverlay& overlay) {
    const bool rewarded = format == "REWARDED";
    ar::GameObject* ad = Fill(*world, &overlay.transform(), "Test Ad");
    Paint(ad, Color(0.05f, 0.06f, 0.1f, 0.96f));
    ar::GameObject* title = Node(*world, &ad->transform(), "Title", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                 {0, 260}, {1000, 140});
    Label(*world, title, rewarded ? "Test Rewarded Ad" : "Test Interstitial Ad", 84);
    ar::GameObject* unit = Node(*world, &ad->transform(), "Unit", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                {0, 150}, {1000, 70});
    Label(*world, unit, "ad unit " + adUnitId, 40, Color(0.7f, 0.75f, 0.85f, 1));
    ar::GameObject* count = Node(*world, &ad->transform(), "Countdown", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                 {0, -40}, {1000, 160});
    ar::Text* countdown = Label(*world, count, "", 120, Color(1, 0.85f, 0.3f, 1));

    const double start = world->time().realtimeSinceStartup();
    ar::Ref<ar::GameObject> ad_ref(ad);
    ar::Ref<ar::Text> countdown_ref(countdown);
    // Closes the ad at most once: the reference is cleared on the first run, and later runs return
    // early. The ad counts as watched when the real time since it appeared has reached the
    // duration, so with 5 seconds, closing at 3 reports false and at 5 reports true.
    auto finish = [world, ad_ref, closed, start, duration](SimOverlay& o) mutable {
      if (!ad_ref) return;
      const bool watched = world->time().realtimeSinceStartup() - start >= duration;
      world->Destroy(ad_ref.get());
      ad_ref = nullptr;
      o.tick = nullptr;
      closed(watched);
    };
    // Shared because the closure changes its own state: copies of the button's handler must all
    // see the cleared reference.
    auto shared_finish = std::make_shared<decltype(finish)>(finish);
    MakeButton(*world, &ad->transform(), "Close", "X", {1, 1}, {-90, -90}, {120, 120}, Color(0.3f, 0.32f, 0.4f, 1),
               [shared_finish, &overlay] { (*shared_finish)(overlay); });
    overlay.tick = [world, countdown_ref, start, duration, rewarded](SimOverlay&) {
      ar::Text* t = countdown_ref.get();
      if (!t) return;
      const double left = duration - (world->time().realtimeSinceStartup() - start);
      char buf[64];
      if (left > 0) {
        // Rounding up keeps the display from reaching 0 early: with 5 seconds and 0.8 elapsed, 4.2
        // remain and "5" is shown. The last second shows 1.
        std::snprintf(buf, sizeof buf, rewarded ? "Reward in %d" : "Ad ends in %d", static_cast<int>(std::ceil(left)));
      } else {
        std::snprintf(buf, sizeof buf, "%s", rewarded ? "Reward earned - close the ad" : "Close the ad");
      }
      t->text = buf;
    };
  });
}

// ---- banner ----

void WindowPresenters::SetBanner(const std::string& adUnitId, BannerPosition position, bool visible) {
  ar::World* world = &world_;
  Post([world, adUnitId, position, visible](SimOverlay& overlay) {
    ar::Transform* existing = overlay.transform().Find(BannerName(adUnitId));
    ar::GameObject* banner = existing ? &existing->gameObject() : nullptr;
    if (!banner) {
      // Using one point for both anchors and the pivot puts the banner flush with its edge or
      // corner. Its size is 960 by 150 canvas units.
      const Vec2 anchor = BannerAnchor(position);
      banner = Node(*world, &overlay.transform(), BannerName(adUnitId), anchor, anchor, anchor, {0, 0},
                    {320 * kUnitsPerPoint, 50 * kUnitsPerPoint});
      Paint(banner, Color(0.95f, 0.95f, 0.97f, 1));
      Label(*world, banner, "Test Banner 320 x 50", 48, Color(0.15f, 0.15f, 0.2f, 1));
    } else {
      auto* rt = banner->GetComponent<ar::RectTransform>();
      const Vec2 anchor = BannerAnchor(position);
      // A repeated call moves the existing banner instead of stacking a second one for the same ad
      // unit.
      rt->anchorMin = rt->anchorMax = rt->pivot = anchor;
    }
    banner->SetActive(visible);
  });
}

void WindowPresenters::RemoveBanner(const std::string& adUnitId) {
  ar::World* world = &world_;
  Post([world, adUnitId](SimOverlay& overlay) {
    if (ar::Transform* t = overlay.transform().Find(BannerName(adUnitId))) world->Destroy(&t->gameObject());
  });
}

// ---- debugger ----

void WindowPresenters::ShowDebugger(const std::vector<std::string>& lines) {
  ar::World* world = &world_;
  Post([world, lines](SimOverlay& overlay) {
    // Opening the debugger again replaces the old panel, so the listing shows the latest lines.
    if (ar::Transform* old = overlay.transform().Find("Mediation Debugger")) world->Destroy(&old->gameObject());
    ar::GameObject* panel = Node(*world, &overlay.transform(), "Mediation Debugger", {0.5f, 0.5f}, {0.5f, 0.5f},
                                 {0.5f, 0.5f}, {0, 0}, {1000, 1300});
    Paint(panel, Color(0.1f, 0.12f, 0.18f, 0.97f));
    std::string text = "Mediation Debugger\n";
    for (const auto& l : lines) text += "\n" + l;
    // Stretched across the panel and inset by 60 and 200, so the body is 940 by 1100 units, raised
    // by 40 to leave room for the button below.
    ar::GameObject* body = Node(*world, &panel->transform(), "Body", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 40}, {-60, -200});
    ar::Text* t = Label(*world, body, text, 34);
    t->alignment = ar::TextAnchor::UpperLeft;
    t->horizontalOverflow = ar::HorizontalWrapMode::Wrap;
    ar::Ref<ar::GameObject> panel_ref(panel);
    MakeButton(*world, &panel->transform(), "Close", "Close", {0.5f, 0}, {0, 90}, {360, 110}, Color(0.3f, 0.32f, 0.4f, 1),
               [world, panel_ref] {
                 // The panel may already be gone, replaced by a newer listing or closed by an
                 // earlier click.
                 if (panel_ref) world->Destroy(panel_ref.get());
               });
  });
}

// ---- review dialog ----

void WindowPresenters::ShowRatingDialog(std::function<void()> closed) {
  ar::World* world = &world_;
  Post([world, closed = std::move(closed)](SimOverlay& overlay) {
    ar::GameObject* dim = Fill(*world, &overlay.transform(), "Review");
    Paint(dim, Color(0, 0, 0, 0.55f));
    ar::GameObject* panel = Node(*world, &dim->transform(), "Dialog", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0},
                                 {900, 560});
    Paint(panel, Color(0.97f, 0.97f, 0.98f, 1));
    ar::GameObject* title = Node(*world, &panel->transform(), "Title", {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -40},
                                 {860, 100});
    Label(*world, title, "Enjoying Aisle Rush?", 56, Color(0.1f, 0.1f, 0.15f, 1));
    ar::Ref<ar::GameObject> dim_ref(dim);
    // All six buttons share this one function and its reference, so the first click closes the
    // dialog and later ones do nothing. The chosen star isn't passed on: a rating and "Not now"
    // look the same to the caller.
    auto done = std::make_shared<std::function<void()>>([world, dim_ref, closed]() mutable {
      if (!dim_ref) return;
      world->Destroy(dim_ref.get());
      dim_ref = nullptr;
      closed();
    });
    for (int star = 1; star <= 5; ++star) {
      MakeButton(*world, &panel->transform(), "Star " + std::to_string(star), std::to_string(star), {0.5f, 0.5f},
                 {(star - 3) * 160.0f, 0}, {140, 140}, Color(1, 0.78f, 0.2f, 1), [done] { (*done)(); });
    }
    MakeButton(*world, &panel->transform(), "Not now", "Not now", {0.5f, 0}, {0, 80}, {360, 100},
               Color(0.75f, 0.76f, 0.8f, 1), [done] { (*done)(); });
  });
}

// ---- audio logo ----

void WindowPresenters::StartAd(LogoPosition position, int32_t x, int32_t y, int32_t size, const ar::Component* rect) {
  ar::World* world = &world_;
  // Held by reference so a rectangle destroyed before the work runs reads as none.
  ar::Ref<ar::Component> linked(const_cast<ar::Component*>(rect));
  Post([world, position, x, y, size, linked](SimOverlay& overlay) {
    // Only one logo is kept, so a new start replaces the previous one.
    if (ar::Transform* old = overlay.transform().Find("Audio Logo")) world->Destroy(&old->gameObject());
    // A size of zero or less means 64 points, which gives a side of 192 units.
    const float side = static_cast<float>(size > 0 ? size : 64) * kUnitsPerPoint;
    ar::GameObject* logo = nullptr;
    // Null, a destroyed component or one that isn't a RectTransform all fall through to placement
    // by position.
    const auto* linked_rect = dynamic_cast<const ar::RectTransform*>(linked.get());
    if (linked_rect) {
      // Linked: drawn over the rectangle, wherever the layout puts it.
      const ar::Rect r = linked_rect->screenRect();
      auto* canvas = overlay.GetComponent<ar::Canvas>();
      // Falls back to 1 so that a missing canvas or a zero scale factor can't cause a division by
      // zero.
      const float scale = canvas && canvas->scaleFactor() > 0 ? canvas->scaleFactor() : 1.0f;
      // Converts screen pixels, with y growing downwards, to canvas units below the top left
      // anchor. At scale 2, a rectangle at (100, 200) sized 80 by 40 has its centre at (70, -110)
      // and is drawn 40 by 20.
      const Vec2 centre{(r.x + r.width * 0.5f) / scale, -(r.y + r.height * 0.5f) / scale};
      logo = Node(*world, &overlay.transform(), "Audio Logo", {0, 1}, {0, 1}, {0.5f, 0.5f}, centre,
                  {r.width / scale, r.height / scale});
    } else {
      const Vec2 anchor = LogoAnchor(position);
      // The y offset is negated because callers count downwards while the canvas counts upwards: y
      // = 10 becomes -30 units.
      logo = Node(*world, &overlay.transform(), "Audio Logo", anchor, anchor, anchor,
                  {static_cast<float>(x) * kUnitsPerPoint, -static_cast<float>(y) * kUnitsPerPoint}, {side, side});
    }
    Paint(logo, Color(0.55f, 0.25f, 0.85f, 0.95f), false);
    Label(*world, logo, "AUDIO AD", 28);
    // The sound is optional: without an asset store or the clip, the logo is shown silently.
    if (auto* store = world->Service<ar::AssetStore>()) {
      if (auto clip = store->Load<ar::AudioClip>("Audio/Sound_1")) {
        auto* source = logo->AddComponent<ar::AudioSource>();
        source->playOnAwake = false;
        source->PlayOneShot(clip);
      }
    }
  });
}

void WindowPresenters::StopAd() {
  ar::World* world = &world_;
  Post([world](SimOverlay& overlay) {
    if (ar::Transform* t = overlay.transform().Find("Audio Logo")) world->Destroy(&t->gameObject());
  });
}

}  // namespace sdk
