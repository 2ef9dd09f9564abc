// The cart-train benchmark's workload must do the work it is compared on: its trigger-enter count
// over a short run matches an exact double-precision model of the same motion and boxes (a float
// engine may be off by one or two at a touching corner).
#include <gtest/gtest.h>

#include <cstdlib>

#include "cart_train.h"

namespace {

TEST(CartTrainWorkload, EnterCountMatchesTheExactModel) {
  ar::bench::CartTrain train(50);
  const long long enters = train.Run(600);
  EXPECT_LE(std::llabs(enters - 1040), 2) << enters;
}

}  // namespace
