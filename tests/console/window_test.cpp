// The window against the screen model: when it is too small, and what it
// shows then.
#include "console/window.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(Window, TwentyFourRowsAreEnoughButNothingLess) {
  EXPECT_TRUE(window_fits(80, 24));  // the model's 25th row is then not shown
  EXPECT_TRUE(window_fits(200, 60));
  EXPECT_FALSE(window_fits(79, 25));
  EXPECT_FALSE(window_fits(80, 23));
}

TEST(Window, NoticeSaysBothSizesAndNeverWraps) {
  EXPECT_EQ(too_small_notice(40, 10), "Too small: 40 x 10, needs 80 x 24");
  EXPECT_EQ(too_small_notice(12, 3), "Too small: 1");
  EXPECT_EQ(too_small_notice(0, 0), "");
}

}  // namespace
}  // namespace console
