#pragma once

#include <initializer_list>
#include <string>

// Bytes written as a list of numbers, so that telnet commands read like the wire.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values)
    bytes.push_back(static_cast<char>(value));
  return bytes;
}
