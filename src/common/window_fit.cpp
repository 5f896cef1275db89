#include "common/window_fit.hpp"

#include <algorithm>

namespace ardun {

static int fit_one(int configured, int minimum, int available) {
  int size = available > 0 ? std::min(configured, available) : configured;
  return std::max(size, minimum);
}

WindowSize fit_window_size(WindowSize configured, WindowSize minimum, WindowSize work_area) {
  return {fit_one(configured.width, minimum.width, work_area.width),
          fit_one(configured.height, minimum.height, work_area.height)};
}

}  // namespace ardun
