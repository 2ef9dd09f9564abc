// TEMPORARY probe (content authoring): plays stages with the autopilot and prints outcomes.
#include <cstdlib>
#include "app/autoplay.h"
#include "content_fixture.h"

namespace content_test {
TEST_F(ContentTest, DISABLED_ProbeAutoplay) {
  const char* env = std::getenv("PROBE_STAGES");
  int first = 1, last = 10;
  if (env) sscanf(env, "%d-%d", &first, &last);
  app::AutoplayOptions o;
  o.first = first;
  o.last = last;
  auto out = app::PlayStages(*session, o, stdout);
  app::PrintTotal(stdout, out);
  std::string errs = Errors();
  printf("errors:\n%s\n", errs.substr(0, 4000).c_str());
}
}  // namespace content_test
