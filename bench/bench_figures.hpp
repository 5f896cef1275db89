#pragma once
// The figure line every benchmark prints for scripts/bench: name, what it is, measured,
// goal and the number of runs behind the median, tab-separated after "FIGURE".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace ardun::bench {

template <class F>
double seconds_of(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// `op` is "<=" or ">=" for a goal, empty for a figure that is only reported.
inline void print_figure(const std::string& name, const std::string& what, double measured, const std::string& op,
                         double goal, std::size_t runs) {
  std::string verdict = "reported";
  if (op == "<=") verdict = measured <= goal ? "met" : "not met";
  if (op == ">=") verdict = measured >= goal ? "met" : "not met";
  std::string goal_text = op.empty() ? "-" : op + " " + std::to_string(goal);
  if (!op.empty()) goal_text.erase(goal_text.find_last_not_of('0') + 1);
  if (!goal_text.empty() && goal_text.back() == '.') goal_text.pop_back();
  std::printf("FIGURE\t%s\t%s\t%.3f\t%s\t%s\t%zu runs\n", name.c_str(), what.c_str(), measured, goal_text.c_str(),
              verdict.c_str(), runs);
  std::fflush(stdout);
}

}  // namespace ardun::bench
