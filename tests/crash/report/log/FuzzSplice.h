// Turns a fuzz input into a log text: raw bytes, or the sample report with the input spliced in
// at a place the input chooses (inserted, overwriting, or cutting the text there), so that both
// shapeless and nearly well-formed logs reach the readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/crash/report/log/LogSample.h"

namespace veldorin::crash::test {

inline std::string SpliceIntoSample(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || data[0] % 4 == 0) return std::string(reinterpret_cast<const char*>(data), size);
  std::string text = kLogSample;
  text += "\r\n" + text;  // two entries
  const std::size_t at = (std::size_t{data[1]} << 8 | data[2]) * text.size() / 65536;
  const std::string piece(reinterpret_cast<const char*>(data + 3), size - 3);
  switch (data[0] % 4) {
    case 1: text.insert(at, piece); break;
    case 2: text.replace(at, piece.size(), piece); break;
    default: text.erase(at, piece.size() * 16); break;
  }
  return text;
}

}  // namespace veldorin::crash::test
