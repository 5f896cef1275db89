#include "common/window_fit.hpp"

#include <gtest/gtest.h>

using namespace ardun;

TEST(FitWindowSize, ConfiguredSizeShrinksToTheWorkAreaButNotBelowTheMinimum) {
  const WindowSize configured{1440, 900};
  const WindowSize minimum{1120, 720};
  struct Case {
    WindowSize area;
    WindowSize expected;
  };
  const Case cases[] = {
      {{2560, 1400}, {1440, 900}},  // room to spare: as configured
      {{1366, 728}, {1366, 728}},   // a laptop screen under a panel: the work area
      {{1280, 1024}, {1280, 900}},  // only the width is short
      {{1024, 600}, {1120, 720}},   // smaller than the minimum: the minimum stays
      {{0, 0}, {1440, 900}},        // no work area known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_window_size(configured, minimum, c.area), c.expected)
        << c.area.width << "x" << c.area.height;
  }
  EXPECT_EQ(fit_window_size({800, 600}, {}, {640, 480}), (WindowSize{640, 480}));
}
