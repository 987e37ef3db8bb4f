// Fuzz target: the RTF reader on arbitrary bytes stays in bounds and yields valid UTF-8 runs;
// the converters' output of arbitrary text reads back without a stray control word.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash/windows/ERichText.h"
#include "crash/windows/ERichTextChars.h"
#include "crash/windows/ERtfReader.h"
#include "platform/win/Utf8.h"

namespace {

bool ValidUtf8(const std::string& s) {
  std::string again;
  for (const char32_t c : veldorin::crash::DecodeUtf8Chars(s)) veldorin::win::AppendUtf8(again, c);
  return again == s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TRtfDocument doc = ReadRTF(bytes);
  if (doc.Paragraphs.empty()) std::abort();
  for (const auto& p : doc.Paragraphs)
    for (const auto& r : p.Runs)
      if (!ValidUtf8(r.Text)) std::abort();
  (void)doc.ColourAt(static_cast<int>(size));

  // Text through every converter: the reader finds a document ending in "}" and loses no brace.
  const std::string text = bytes.size() > 2048 ? std::string(bytes.substr(0, 2048)) : std::string(bytes);
  for (auto convert : {GeneralTextToRTF, AssemblerTextToRTF, CPUTextToRTF}) {
    const std::string rtf = convert(text, {});
    if (rtf.empty() || rtf.back() != '}') std::abort();
    const std::string plain = ReadRTF(rtf).PlainText();
    std::size_t braces = 0, ours = 0;
    for (const char c : text) braces += c == '{' || c == '}';
    for (const char c : plain) ours += c == '{' || c == '}';
    if (braces != ours) std::abort();
  }
  return 0;
}
