#pragma once
// IWYU pragma: private
// Fixed-size fields of the messages between processes of one run, in this machine's
// byte order, written and read without alignment requirements.

#include <cstring>

namespace testrun::byte_fields {

template <class T>
void put(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

template <class T>
T get(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace testrun::byte_fields
