// Error values with identity, wrapping and joining; Result on std::expected.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// Sentinel is an error identity, compared by address. Declare one as an inline constexpr
// global; it converts to an Error that carries it. Thread-safe (immutable).
class Sentinel {
 public:
  constexpr explicit Sentinel(std::string_view text) : text_(text) {}
  Sentinel(const Sentinel&) = delete;  // a copy would lose the identity
  Sentinel& operator=(const Sentinel&) = delete;
  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

// Error is a cheap immutable value: empty means no error. An error has a text, an optional
// identity and the errors it wraps (one for a wrap, several for a join). Thread-safe.
class [[nodiscard]] Error {
 public:
  Error() = default;
  // An error with the sentinel's identity and text.
  Error(const Sentinel& sentinel);  // NOLINT(google-explicit-constructor)

  // New gives an error with the text and no identity (beyond its own value).
  static Error New(std::string text);

  explicit operator bool() const { return node_ != nullptr; }
  bool Ok() const { return node_ == nullptr; }
  // Text is the whole message; empty for no error.
  const std::string& Text() const;
  const Sentinel* Identity() const { return node_ ? node_->identity : nullptr; }
  const std::vector<Error>& Causes() const;
  // Same tells whether both are the very same error value.
  bool Same(const Error& other) const { return node_ == other.node_; }

  // Wrap gives an error with the text that wraps the causes (they stay testable with Is).
  static Error Wrap(std::string text, std::vector<Error> causes);

 private:
  struct Node {
    const Sentinel* identity = nullptr;
    std::string text;
    std::vector<Error> causes;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// Is tells whether err, or any error that it wraps or joins at any depth, has the identity.
bool Is(const Error& err, const Sentinel& target);
// Is tells whether err is, or wraps or joins at any depth, the very error value target.
bool Is(const Error& err, const Error& target);

// Join gives one error whose text is the non-empty errors' texts one per line, each staying
// testable with Is; empty when every error is empty.
Error Join(const std::vector<Error>& errs);
template <typename... E>
Error Join(const E&... errs) {
  return Join(std::vector<Error>{Error(errs)...});
}

namespace detail {
inline void CollectCauses(std::vector<Error>&) {}
template <typename T, typename... Rest>
void CollectCauses(std::vector<Error>& causes, const T& arg, const Rest&... rest) {
  if constexpr (std::is_same_v<std::decay_t<T>, Error>) {
    if (arg) causes.push_back(arg);
  } else if constexpr (std::is_same_v<std::decay_t<T>, Sentinel>) {
    causes.push_back(Error(arg));
  }
  CollectCauses(causes, rest...);
}
}  // namespace detail

// Errorf formats a message with fmt; every Error or Sentinel argument prints its text and is
// wrapped, so it stays testable with Is (like "%w"). Pass err.Text() to print without wrapping.
template <typename... Args>
Error Errorf(fmt::format_string<const Args&...> format, const Args&... args) {
  std::vector<Error> causes;
  detail::CollectCauses(causes, args...);
  return Error::Wrap(fmt::format(format, args...), std::move(causes));
}

// Result is a value or an error. Like Error it must be used: dropping one unread does not
// compile silently.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

// Fail turns an error into the failure side of a Result.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  auto format(const base::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.Text(), ctx);
  }
};

template <>
struct fmt::formatter<base::Sentinel> : fmt::formatter<std::string_view> {
  auto format(const base::Sentinel& s, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.Text(), ctx);
  }
};
