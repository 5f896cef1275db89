#pragma once
// The analytics sender as a record: the settings it was made with, the scripts it accepted,
// how often its data was cleared. The page never runs; a test sets its title.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_shell.hpp"
#include "platform/platform.hpp"

namespace ardun::platform::headless {

class HeadlessSender : public SenderHost {
 public:
  Status create(const SenderSpec& spec) override;
  Status evaluate(const std::string& script) override;
  Status clear_data() override;
  Status destroy() override;
  bool exists() override;

  // "create", "evaluate", "clear" or "destroy" fails its next call with this text.
  void fail_next(const std::string& operation, std::string message);

  struct State {
    SenderSpec spec;
    std::vector<std::string> scripts;
    int cleared = 0;
    std::string title;  // the page's document title
  };
  std::optional<State> state() const;

  // As the page would: a new title, heard by the sender's handler before this returns.
  // False when no sender exists.
  bool set_title(const std::string& title);
  // Whether the sender's navigation filter lets it go to `url` (false without a sender).
  bool navigation_allowed(const std::string& url) const;

 private:
  mutable std::mutex m_;
  std::optional<State> state_;
  FailurePlan failures_;
};

}  // namespace ardun::platform::headless
