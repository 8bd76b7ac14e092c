#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <typeinfo>

// Runs the call and returns the exception of type E that it raised; records
// a failure when it raised nothing.
template <class E, class F>
std::optional<E> Raised(F&& call) {
  try {
    call();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "expected an exception of type " << typeid(E).name();
  return std::nullopt;
}
