// A failure on a reference that is not set (or whose object is gone) names the registered field
// it came from, in an update and in a routine alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reflect.h"
#include "engine/routine.h"
#include "engine/world.h"

namespace ar {
namespace {

class Holder final : public Component {
  AR_COMPONENT(Holder)
 public:
  Ref<GameObject> Target;
  std::vector<Ref<GameObject>> Targets;
  int mode = 0;

  // Each mode from 0 to 3 fails through a different route, and any other value does nothing.
  void Update() override {
    switch (mode) {
      case 0: (void)Target->name(); break;
      case 1: (void)Targets[1]->name(); break;
      // Leaving mode at -1 makes later updates idle, so just one routine is started. It fails
      // after its wait, outside Update, which is why the expected line begins with "routine on".
      case 2: StartCoroutine(Later()); mode = -1; break;
      case 3: {
        const Ref<GameObject> copy = Target;  // not a field: nothing to name
        (void)copy->name();
        break;
      }
      default: break;
    }
  }

 private:
  Routine Later() {
    co_await NextFrame();
    (void)Target->name();
  }
};

// The names given here are the ones the expected messages spell; an element of the list adds its
// index, as in Targets[1].
void Holder::Reflect(FieldTable<Holder>& t) {
  t.Field("Target", &Holder::Target);
  t.Field("Targets", &Holder::Targets);
}

TEST(MissingReference, TheFailureNamesTheComponentAndItsField) {
  struct Case {
    int mode;
    bool target_destroyed;
    const char* expected;  // in the exception line
  };
  const Case cases[] = {
      {0, false, "Holder.Update on 'Shelf': the reference is not set (Holder.Target is not set)"},
      {0, true, "the object behind this reference has been destroyed (Holder.Target names a destroyed object)"},
      {1, false, "(Holder.Targets[1] is not set)"},
      {2, false, "routine on 'Shelf' failed: the reference is not set (Holder.Target is not set)"},
      {3, false, "Holder.Update on 'Shelf': the reference is not set"},
  };
  for (const Case& c : cases) {
    Log log;
    log.SetEchoToStderr(false);
    CaptureSink capture(log);
    TypeRegistry types;
    types.Register<Holder>();
    // Locals are destroyed in reverse order, so the world goes before the registry and the log it
    // was given.
    World world(log);
    world.SetService<TypeRegistry>(&types);
    GameObject* shelf = world.CreateGameObject("Shelf");
    auto* h = shelf->AddComponent<Holder>();
    h->mode = c.mode;
    // Two unset elements make Targets[1] a valid index holding an unset reference, rather than a
    // read past the end.
    h->Targets.resize(2);
    if (c.target_destroyed) {
      h->Target = world.CreateGameObject("Gone");
      // Destroying at once means the object is already gone at the first Update, while Target
      // still refers to it.
      world.DestroyImmediate(h->Target.get());
    }
    // Mode 2 needs more than one frame: one to start the routine and a later one to resume it.
    world.RunFrames(3);
    std::string exceptions;
    for (const LogLine& l : capture.Lines()) {
      if (l.channel == LogChannel::Exception) exceptions += l.text + "\n";
    }
    EXPECT_NE(exceptions.find(c.expected), std::string::npos) << c.mode << ":\n" << exceptions;
    // The text expected for mode 3 is also the start of mode 0's message, so the search above
    // would pass even if a field were named. This check rules that out.
    if (c.mode == 3) {
      EXPECT_EQ(exceptions.find("(Holder."), std::string::npos) << exceptions;
    }
  }
}

}  // namespace
}  // namespace ar
