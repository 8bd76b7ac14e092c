#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Table-driven cases carry a name: it names the test and is what a failure
// prints for the parameter, instead of the parameter's bytes.
template <typename T>
concept NamedCase = requires(const T& c) { std::string(c.name); };

inline constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

namespace {

template <NamedCase T>
void PrintTo(const T& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace
