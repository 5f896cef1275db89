#pragma once
// The size a window opens at: its configured size where the screen's work area allows,
// else the work area, never below the window's minimum.

namespace ardun {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// A zero or negative dimension of `work_area` (not known) leaves that dimension as
// configured; a zero minimum is no minimum.
WindowSize fit_window_size(WindowSize configured, WindowSize minimum, WindowSize work_area);

}  // namespace ardun
