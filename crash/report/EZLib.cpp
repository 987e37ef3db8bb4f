// In-memory inflate; see EZLib.h.
#include "crash/report/EZLib.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace veldorin::crash {
namespace {

std::string ZText(int result, const z_stream* stream) {
  std::string text = zError(result);
  if (stream && stream->msg) text += std::string(": ") + stream->msg;
  return text;
}

// Ends the inflate stream on every path, also when an exception passes.
class InflateGuard final {
 public:
  explicit InflateGuard(z_stream& s) : s_(s) {}
  ~InflateGuard() {
    if (active_) inflateEnd(&s_);
  }
  InflateGuard(const InflateGuard&) = delete;
  InflateGuard& operator=(const InflateGuard&) = delete;
  int End() {
    active_ = false;
    return inflateEnd(&s_);
  }

 private:
  z_stream& s_;
  bool active_ = true;
};

}  // namespace

int CheckZError(int result) {
  if (result < 0) throw EZLibError(result, zError(result));
  return result;
}

std::vector<std::uint8_t> ZDecompress(const void* input, std::size_t inputSize) {
  constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();
  // The first guess is the input size rounded up to 256; the buffer then doubles, so a large
  // output costs no quadratic copying.
  const std::size_t step = std::max<std::size_t>(256, (inputSize + 255) / 256 * 256);
  std::vector<std::uint8_t> out(step);

  z_stream s{};
  CheckZError(inflateInit(&s));
  InflateGuard guard(s);

  const auto* in = static_cast<const Bytef*>(input);
  std::size_t inLeft = inputSize;
  std::size_t produced = 0;
  for (;;) {
    if (s.avail_in == 0 && inLeft > 0) {
      const std::size_t n = std::min(inLeft, kMaxChunk);
      s.next_in = const_cast<Bytef*>(in);  // zlib's API is not const-correct
      s.avail_in = static_cast<uInt>(n);
      in += n;
      inLeft -= n;
    }
    if (produced == out.size()) out.resize(out.size() * 2);
    const std::size_t room = std::min(out.size() - produced, kMaxChunk);
    s.next_out = out.data() + produced;
    s.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&s, Z_NO_FLUSH);
    produced += room - s.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && s.avail_out == 0) continue;  // the loop grows the buffer
    if (rc == Z_BUF_ERROR)  // no progress with room left: every input byte was used
      throw EZLibError(rc, ZText(rc, &s) + ": the compressed data ends before the stream does");
    // Z_NEED_DICT is positive but still means the data cannot be inflated here.
    throw EZLibError(rc, ZText(rc, &s));
  }
  CheckZError(guard.End());
  out.resize(produced);
  out.shrink_to_fit();
  return out;
}

}  // namespace veldorin::crash
