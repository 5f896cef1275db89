#pragma once
// The analytics sender on this desktop: a hidden 1×1 GTK window holding a WebKitGTK view
// with a web context and data manager of its own, whose folders lie in the sender's
// profile folder. The sender's scheme is registered on that context alone; the view gets
// no script of ours and no message handler, so its page cannot reach a command. No GTK
// type appears here.
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace ardun::platform::linux_desktop {

class DesktopSender : public SenderHost {
 public:
  // Made on the loop thread, once GTK runs. Without a measurement id no sender is made:
  // nothing could be sent.
  explicit DesktopSender(std::string measurement_id);
  ~DesktopSender() override;
  DesktopSender(const DesktopSender&) = delete;
  DesktopSender& operator=(const DesktopSender&) = delete;

  void serve_scheme(const std::string& scheme, SchemeHandler handler) override;
  Status create(const SenderSpec& spec) override;
  Status evaluate(const std::string& script) override;
  // Waits (at most 10 s) for the data manager's answer, unless called on the loop.
  Status clear_data() override;
  Status destroy() override;
  bool exists() override;

  // The kinds of website data (cookies, local storage, disk cache...) that the sender's
  // data manager holds; waits at most 10 s. Called off the loop.
  Result<std::vector<std::string>> stored_data();
  // The address the sender's view shows; empty without a sender.
  std::string current_uri();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace ardun::platform::linux_desktop
