// The reporter's thin layer over zlib's inflate: EZLibError, CheckZError and ZDecompress, which
// inflates the zlib-compressed blocks of a module's data in memory.
// Pure functions; the returned buffer belongs to the caller. Safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldorin::crash {

// A zlib failure; the message starts with zlib's own text for the result.
class EZLibError : public std::runtime_error {
 public:
  EZLibError(int result, const std::string& message)
      : std::runtime_error(message), result_(result) {}
  int result() const { return result_; }

 private:
  int result_;
};

// Returns result; a negative result raises EZLibError with zlib's error text.
int CheckZError(int result);

// Inflates a complete zlib stream (with its zlib header and Adler-32 trailer). Truncated,
// corrupt or dictionary-bound data raises EZLibError: a partial output is never handed back as
// a success. Bytes after the end of the stream are ignored.
std::vector<std::uint8_t> ZDecompress(const void* input, std::size_t inputSize);

}  // namespace veldorin::crash
