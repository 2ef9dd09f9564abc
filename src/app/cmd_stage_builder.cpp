// `aisle-rush stage-builder --template FILE --seed S [--floors N] [--products N] [--enemies N]
// --out FILE`: lays out a stage template with its StageManager and writes the laid-out template.
#include <cstdio>
#include <limits>

#include "app/cli.h"
#include "app/stage_builder_layout.h"

namespace ar::app {
namespace {

// Turns the command line into a StageLayoutRequest, lets LayOutStage do the work and reports the
// counts it returns. Options are checked first, so a usage error ends the command before any
// layout starts. A layout that fails prints its own error and gives kExitFailure instead of
// kExitUsage.
int StageBuilder(const Invocation& inv) {
  // The later dereferences of --template and --out rely on this loop having found both options.
  for (const char* required : {"--template", "--seed", "--out"}) {
    if (!inv.Has(required)) {
      std::fprintf(stderr, "aisle-rush stage-builder: %s is required\n", required);
      return kExitUsage;
    }
  }
  int64_t seed = 0;
  // The upper bound is the largest uint32_t, so the cast into request.seed below cannot change the
  // number: 4294967295 passes and 4294967296 is refused.
  if (!inv.Int("--seed", seed, 0, std::numeric_limits<uint32_t>::max())) return kExitUsage;

  StageLayoutRequest request;
  request.assets = inv.assets;
  request.source = *inv.Value("--template");
  request.seed = static_cast<uint32_t>(seed);
  request.out = *inv.Value("--out");
  // Each row ties an option to the request field it fills and the largest count it accepts, so a
  // new count needs only another row.
  const struct {
    const char* option;
    std::optional<int32_t>* into;
    int64_t max;
  } counts[] = {{"--floors", &request.floors, 1000}, {"--products", &request.products, 10000},
                {"--enemies", &request.enemies, 10000}};
  for (const auto& c : counts) {
    // An option left out keeps its field empty, which leaves the template's own count in force.
    // That differs from an explicit zero: --enemies 0 stores 0 and asks for no obstacles.
    if (!inv.Has(c.option)) continue;
    int64_t n = 0;
    if (!inv.Int(c.option, n, 0, c.max)) return kExitUsage;
    *c.into = static_cast<int32_t>(n);
  }
  // The loop at the top only proves that --out was given; an empty value gets past it and is
  // stopped here, before the layout runs.
  if (request.out.empty()) {
    std::fprintf(stderr, "aisle-rush stage-builder: --out needs a file name\n");
    return kExitUsage;
  }

  const StageLayoutResult result = LayOutStage(request);
  if (!result.ok) {
    std::fprintf(stderr, "aisle-rush stage-builder: %s\n", result.error.c_str());
    return kExitFailure;
  }
  std::printf("wrote %s: %d floor objects, %d product displays, %d obstacles (seed %u)\n",
              request.out.string().c_str(), result.floor_objects, result.product_objects, result.enemy_objects,
              request.seed);
  return kExitOk;
}

const CommandRegistration kStageBuilder{{
    .name = "stage-builder",
    .usage = "stage-builder --template FILE --seed S [--floors N] [--products N] [--enemies N] --out FILE",
    .summary = "lays out a stage template with its StageManager and writes the laid-out template",
    .options = {{"--template", "FILE", "the stage template: a file in the assets folder, or its resource path"},
                {"--seed", "S", "the random seed (0 ... 4294967295); one seed gives one layout"},
                {"--floors", "N", "floor pieces to lay (default: the template's Floor_Piece_Count)"},
                {"--products", "N", "product displays to place (default: the template's Product_Count)"},
                {"--enemies", "N", "obstacles to place (default: the template's Enemy_Count)"},
                {"--out", "FILE", "where to write the laid-out template"}},
    .run = StageBuilder,
}};

}  // namespace
}  // namespace ar::app
