#pragma once
// An enumeration whose cases have text raw values, listed in declaration order. A type
// derives from RawEnum, brings its cases in with `using enum` (so that `EdgeSide::left`
// names a case) and lists them with their raw values in `kCases`:
//
//   enum class EdgeSideCase { left, right };
//   struct EdgeSide : base::RawEnum<EdgeSide, EdgeSideCase, 2> {
//     using RawEnum::RawEnum;
//     using enum EdgeSideCase;
//     static constexpr Cases kCases{{{left, "left"}, {right, "right"}}};
//   };
//
// A value converts to its Case, so `switch` and `==` work as on a plain enum.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace orv::base {

template <class Self, class Case, std::size_t N>
class RawEnum {
 public:
  using Cases = std::array<std::pair<Case, std::string_view>, N>;

  constexpr RawEnum(Case c) : case_(c) {}            // NOLINT: implicit by design
  constexpr operator Case() const { return case_; }  // NOLINT

  constexpr std::string_view rawValue() const {
    for (const auto& [c, raw] : Self::kCases) {
      if (c == case_) return raw;
    }
    return {};
  }
  // The case whose raw value is exactly `raw` (case matters), else nothing.
  static constexpr std::optional<Self> fromRawValue(std::string_view raw) {
    for (const auto& [c, text] : Self::kCases) {
      if (text == raw) return Self(c);
    }
    return std::nullopt;
  }
  static constexpr std::array<Self, N> allCases() {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Self, N>{Self(Self::kCases[I].first)...};
    }
    (std::make_index_sequence<N>());
  }

 private:
  Case case_;
};

}  // namespace orv::base
