#pragma once
// Hand-offs to the GTK main loop, shared by the desktop host and the analytics sender.
#include <glib.h>

#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

namespace ardun::platform::linux_desktop {

// A function run once by a main-context source.
struct Posted {
  std::function<void()> fn;
};

inline gboolean run_posted(gpointer data) {
  static_cast<Posted*>(data)->fn();
  return G_SOURCE_REMOVE;
}

inline void delete_posted(gpointer data) { delete static_cast<Posted*>(data); }

// Queued for the loop thread and never run inline, so a caller on the loop returns first
// (g_main_context_invoke would run it on the calling thread whenever nobody owns the loop).
inline void post_later(std::function<void()> fn, int priority = G_PRIORITY_DEFAULT) {
  g_idle_add_full(priority, run_posted, new Posted{std::move(fn)}, delete_posted);
}

// Runs `f` on the loop thread through `post` and waits for its answer; on the loop itself
// it runs at once, since waiting there would never end.
template <class Post, class F>
auto call_on_loop(std::thread::id loop_thread, Post&& post, F&& f) -> decltype(f()) {
  if (std::this_thread::get_id() == loop_thread) return f();
  using R = decltype(f());
  std::promise<R> promise;
  auto future = promise.get_future();
  post([&] {
    if constexpr (std::is_void_v<R>) {
      f();
      promise.set_value();
    } else {
      promise.set_value(f());
    }
  });
  return future.get();
}

}  // namespace ardun::platform::linux_desktop
