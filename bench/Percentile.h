#pragma once
// The benchmarks' one percentile: the sample at rank q of the sorted samples, rounded to
// the nearest rank (0 for no samples).

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orv::bench {

inline double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace orv::bench
