#pragma once
// Result<T>: a value or an Error. Fallible calls return it instead of throwing, so a
// failure cannot be ignored by accident and no exception crosses a queue.

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orv::base {

enum class Errc {
  failed,        // anything without a better code
  invalidInput,  // the caller's or a peer's data was malformed
  notFound,
  unavailable,  // the facility or device is not there
  timedOut,
  cancelled,
  io,        // file or socket error
  protocol,  // a peer broke the wire rules
  crypto,    // authentication or key agreement failed
  unsupported,
};

const char* errcName(Errc code);

struct Error {
  Errc code = Errc::failed;
  std::string text;  // in the words of whoever failed (a library's own text is kept)

  bool operator==(const Error&) const = default;
};

inline Error makeError(Errc code, std::string text) { return Error{code, std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  T valueOr(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT: implicit by design
  static Result success() { return {}; }

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(!ok());
    return *e_;
  }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace orv::base
