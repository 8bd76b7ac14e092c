#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

// The median of a set of timings: the figure the benchmarks quote, since the
// machines they run on are shared and noisy.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
