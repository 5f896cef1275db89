#pragma once
// Expected failures travel as values: a Result holds a value or one error text.
// Throwing is reserved for unhandled failures (they poison the locks they cross).
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace ardun {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return e_->message; }
  Error take_error() && { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status ok_status() { return Status(); }

}  // namespace ardun

// Propagate an error from an expression returning Result<...>.
#define ARDUN_TRY(expr)                                 \
  do {                                                  \
    auto ardun_try_result_ = (expr);                    \
    if (!ardun_try_result_.ok())                        \
      return std::move(ardun_try_result_).take_error(); \
  } while (0)

#define ARDUN_CONCAT_INNER(a, b) a##b
#define ARDUN_CONCAT(a, b) ARDUN_CONCAT_INNER(a, b)
// Bind the value of a Result<...> expression or propagate its error.
#define ARDUN_ASSIGN(decl, expr) ARDUN_ASSIGN_IMPL(ARDUN_CONCAT(ardun_assign_, __LINE__), decl, expr)
#define ARDUN_ASSIGN_IMPL(tmp, decl, expr)  \
  auto tmp = (expr);                        \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  decl = std::move(tmp).value()
