// The MIME multipart body of the reporter's mail: one UTF-8 text part, then one Base64 part per
// existing attachment, all under one fixed boundary; and the header encodings the message needs
// (RFC 2047 words for non-ASCII subjects and names). Pure functions over files; any thread.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::crash {

inline constexpr std::string_view kMIMEBoundary = "=_xcjvnxkbhvfkxzhfdbvzldjhfv";
// Base64 lines of an attachment hold this many characters (the limit of RFC 2045).
inline constexpr std::size_t kBase64LineLength = 76;

// The name an attachment gets in the mail (the computer-name and date tags of the send road);
// empty means the file's own name.
using TFileNameTagger = std::function<std::string(const std::string& name)>;

// "Content-Type: multipart/mixed; boundary=...;\r\nMIME-Version: 1.0" (no final line break).
std::string MIMEContentTypeLine();

// The text as UTF-8: valid UTF-8 passes unchanged, anything else is read as Windows-1252.
std::string MailTextUTF8(std::string_view text);
// Every line break (CR LF, a lone CR, a lone LF) becomes CR LF.
std::string NormalizeLineBreaks(std::string_view text);
// Calls f(line, broken) for each line of the text in order, `broken` telling whether a line break
// (CR LF, a lone CR or a lone LF) ended it.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  // memchr finds the breaks: the text may be a DATA block of megabytes.
  const char* d = text.data();
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    const auto* nl = static_cast<const char*>(std::memchr(d + pos, '\n', n - pos));
    const std::size_t lineEnd = nl ? static_cast<std::size_t>(nl - d) : n;
    std::size_t contentEnd = lineEnd;
    if (nl && contentEnd > pos && d[contentEnd - 1] == '\r') --contentEnd;
    if (const auto* cr = static_cast<const char*>(std::memchr(d + pos, '\r', contentEnd - pos))) {
      const auto at = static_cast<std::size_t>(cr - d);  // a lone CR ends the line
      f(text.substr(pos, at - pos), true);
      pos = at + 1;
      continue;
    }
    f(text.substr(pos, contentEnd - pos), nl != nullptr);
    if (!nl) return;
    pos = lineEnd + 1;
  }
}

// Quoted-printable (RFC 2045) of a text with CR LF line breaks; lines of at most 76 characters.
std::string QuotedPrintable(std::string_view text);
// A header value: unchanged when it is printable ASCII, else RFC 2047 "B" words of UTF-8, folded.
std::string EncodeHeaderText(std::string_view text);

// The whole file in Base64, a line break after every full 76 characters; empty for an empty or
// missing path or a file that cannot be read.
std::string EncodeFileBase64Lines(const std::string& path);
// One attachment part (boundary line, type, name, Base64 data); empty when the path is empty or
// names no regular file that can be read. "*.png" is image/png, anything else
// application/octet-stream.
std::string BuildAttachmentPart(const std::string& path, const TFileNameTagger& tags = {});
// The parts of the list's entries, then of the array's.
std::string BuildAttachmentParts(const std::vector<std::string>& list,
                                 const std::vector<std::string>& array,
                                 const TFileNameTagger& tags = {});
// The body under MIMEContentTypeLine: preamble, the text part (UTF-8, 7bit when it can be,
// else quoted-printable), the attachment parts and the closing boundary, ending with CR LF.
std::string BuildMIMEBody(std::string_view text, const std::vector<std::string>& list,
                          const std::vector<std::string>& array, const TFileNameTagger& tags = {});

}  // namespace veldorin::crash
