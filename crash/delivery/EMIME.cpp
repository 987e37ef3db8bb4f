/*
 * Builds the reporter's mail body as MIME text. BuildMIMEBody converts the message to UTF-8 with
 * CR LF breaks and chooses 7bit or quoted-printable for it. It then appends one Base64 part per
 * readable attachment through AppendAttachmentPart and ends with the closing boundary. Attachment
 * data is read whole into memory and encoded block by block straight into the growing output, with
 * space reserved up front from the file sizes. Header helpers (EncodeHeaderText, Parameter) turn
 * non-ASCII subjects and names into RFC 2047 words or RFC 2231 parameters. No state is shared
 * between calls.
 */
#include "crash/delivery/EMIME.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "crash/core/ECore.h"
#include "crash/core/EBase64.h"
#include "crash/delivery/EURL.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Utf8.h"

namespace veldorin::crash {

namespace {

namespace fs = std::filesystem;

constexpr char kHex[] = "0123456789ABCDEF";
// RFC 5322: no line longer than 998 characters; a 7bit part must keep to that.
constexpr std::size_t kMaxLine = 998;

// A byte of 0x80 and up fails whether char is signed (below 0x20) or unsigned (above 0x7E); tab
// and line breaks fail as well.
bool IsPrintableAscii(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// A MIME parameter: the quoted form when the value is plain ASCII, else RFC 2231's
// name*=UTF-8''percent-encoded form.
std::string Parameter(std::string_view name, std::string_view value) {
  // A quote or backslash would end or escape the quoted string early, so such a value also takes
  // the encoded form: report.txt gives name="report.txt", while a name with a quote or a non-ASCII
  // letter gives name*=UTF-8'' followed by percent escapes.
  if (IsPrintableAscii(value) && value.find_first_of("\"\\") == std::string_view::npos)
    return std::string(name) + "=\"" + std::string(value) + "\"";
  return std::string(name) + "*=UTF-8''" + URLEncode(MailTextUTF8(value), kMIMEParameterKept);
}

bool FitsSevenBit(std::string_view text) {
  // Counts the characters since the last LF, and the CR of a CR LF counts too, so with CR LF
  // breaks a line passes only with at most 997 characters before its CR.
  std::size_t line = 0;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0 || b >= 0x80) return false;
    if (c == '\n') {
      line = 0;
    } else if (++line > kMaxLine) {
      return false;
    }
  }
  // A body that holds the boundary text itself could be read as the end of the part, so it is not
  // sent as 7bit.
  return text.find(kMIMEBoundary) == std::string_view::npos;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // Opening at the end lets tellg give the size, so the buffer is sized once before the read goes
  // back to the start; an empty file reads as zero bytes and succeeds.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(bytes.data(), size));
}

}  // namespace

std::string MIMEContentTypeLine() {
  return "Content-Type: multipart/mixed; boundary=\"" + std::string(kMIMEBoundary) +
         "\";\r\nMIME-Version: 1.0";
}

std::string MailTextUTF8(std::string_view text) {
  return win::IsValidUtf8(text) ? std::string(text) : win::Cp1252ToUtf8(text);
}

std::string NormalizeLineBreaks(std::string_view text) {
  std::string out;
  // Room for about one extra byte per 32 characters, the cost of turning lone LFs into CR LF.
  out.reserve(text.size() + text.size() / 32);
  ForEachLine(text, [&](std::string_view line, bool broken) {
    out += line;
    // A last line with no break gets none, so nothing is added at the very end.
    if (broken) out += "\r\n";
  });
  return out;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 2);
  std::size_t column = 0;
  auto put = [&](std::string_view piece) {
    // Soft breaks go before a piece and never inside one, so a three-character escape is never
    // split; with the '=' a line holds at most 76 characters.
    if (column + piece.size() > 75) {  // leaves room for the soft break's '='
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A CR LF is a hard line break and passes through unchanged, resetting the column; a CR
    // without an LF after it is escaped as =0D below.
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    // A space or tab right before a break or at the end of the text is escaped, because transports
    // may strip trailing whitespace: "a \r\n" becomes "a=20\r\n".
    const bool lineEnd = i + 1 == text.size() || text[i + 1] == '\r';
    const bool literal = (b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !lineEnd);
    if (literal) {
      const char c = static_cast<char>(b);
      put(std::string_view(&c, 1));
    } else {
      // Byte 0xE9 becomes =E9, the high nibble then the low one in upper-case hex.
      const char escape[3] = {'=', kHex[b >> 4], kHex[b & 15]};
      put(std::string_view(escape, 3));
    }
  }
  return out;
}

std::string EncodeHeaderText(std::string_view text) {
  const std::string utf8 = MailTextUTF8(text);
  // Text holding "=?" would be read as an encoded word by the receiving client, so it is encoded
  // as well.
  if (IsPrintableAscii(utf8) && utf8.find("=?") == std::string::npos) return utf8;
  // Words of at most 39 bytes of whole characters keep each folded line under 78 characters.
  constexpr std::size_t kChunk = 39;
  std::string out;
  // Each round takes as many whole UTF-8 characters as fit in 39 bytes; a byte that does not
  // decode counts as one, so every round moves forward.
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t end = i;
    while (end < utf8.size()) {
      const win::Utf8Char c = win::DecodeUtf8(utf8, end);
      const std::size_t n = c.Valid() ? c.Length : 1;
      if (end + n - i > kChunk) break;
      end += n;
    }
    // Every word after the first starts a folded line: CR LF, then a space.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64EncodeBuf(utf8.data() + i, end - i) + "?=";
    i = end;
  }
  return out;
}

namespace {

// Appends the Base64 of the bytes with a line break after every full line; the output grows in
// place because a report's attachments run to megabytes.
void AppendBase64Lines(std::string& out, std::string_view bytes) {
  // 57 bytes make one whole line: blocks of whole lines keep the scratch text small.
  constexpr std::size_t kLineBytes = kBase64LineLength / 4 * 3, kBlock = kLineBytes * 1024;
  // The Base64 length, plus two bytes of CR LF per full line, plus two spare.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + bytes.size() / kLineBytes * 2 + 2);
  // kBlock is 57 × 1024 bytes, a multiple of both 3 and 57, so each block but the last encodes
  // without padding into whole 76-character lines, and the breaks fall where a single encoding of
  // the whole file would put them.
  for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
    const std::size_t len = std::min(kBlock, bytes.size() - at);
    const std::string encoded = Base64EncodeBuf(bytes.data() + at, len);
    for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength) {
      const std::size_t n = std::min(kBase64LineLength, encoded.size() - i);
      out.append(encoded, i, n);
      // Only full lines get a break; the caller ends the last, shorter line.
      if (n == kBase64LineLength) out += "\r\n";
    }
  }
}

// Appends one attachment part; false (and nothing appended) for no readable regular file.
bool AppendAttachmentPart(std::string& out, const std::string& path, const TFileNameTagger& tags) {
  const std::string file = Trim(path);
  std::error_code ec;
  // The error_code overload keeps a missing or inaccessible path from throwing; directories and
  // other non-regular files are skipped.
  if (file.empty() || !fs::is_regular_file(file, ec)) return false;
  std::string bytes;
  if (!ReadWholeFile(file, bytes)) return false;
  const std::string own = fs::path(file).filename().string();
  const std::string name = tags ? tags(own) : own;
  // The extension is compared upper-cased, so x.png and x.PNG are both image/png.
  const std::string type = UpperCaseAscii(fs::path(file).extension().string()) == ".PNG"
                               ? "image/png"
                               : "application/octet-stream";
  // The CR LF before the boundary line belongs to the delimiter and closes the part before it.
  out += "\r\n--" + std::string(kMIMEBoundary) + "\r\nContent-Type: " + type + ";\r\n";
  // Lines starting with spaces continue the header above; name and filename both carry the tagged
  // name.
  out += "        " + Parameter("name", name) + "\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "Content-Disposition: attachment;\r\n";
  out += "        " + Parameter("filename", name) + "\r\n";
  out += "\r\n";
  AppendBase64Lines(out, bytes);
  out += "\r\n";
  return true;
}

}  // namespace

std::string EncodeFileBase64Lines(const std::string& path) {
  std::string bytes, out;
  // Empty for a blank path or a failed read, and also for an empty file, since nothing is encoded.
  if (Trim(path).empty() || !ReadWholeFile(path, bytes)) return {};
  AppendBase64Lines(out, bytes);
  return out;
}

std::string BuildAttachmentPart(const std::string& path, const TFileNameTagger& tags) {
  std::string part;
  // When the file cannot be used, nothing is appended and the result stays empty.
  AppendAttachmentPart(part, path, tags);
  return part;
}

std::string BuildAttachmentParts(const std::vector<std::string>& list,
                                 const std::vector<std::string>& array,
                                 const TFileNameTagger& tags) {
  // Room for every attachment's Base64 lines at once, so megabytes are not copied as it grows.
  std::size_t room = 1024;
  for (const auto* paths : {&list, &array})
    for (const std::string& path : *paths) {
      std::error_code ec;
      const auto size = fs::file_size(Trim(path), ec);
      // Each file adds 78 bytes of output (76 Base64 characters and CR LF) per 57 input bytes,
      // plus 1024 for headers and the last line: a 570,000-byte file adds 780,000 + 1024. A file
      // whose size cannot be read adds nothing to the estimate.
      if (!ec) room += size / 57 * 78 + 1024;
    }
  std::string parts;
  parts.reserve(room);
  for (const std::string& path : list) AppendAttachmentPart(parts, path, tags);
  for (const std::string& path : array) AppendAttachmentPart(parts, path, tags);
  return parts;
}

std::string BuildMIMEBody(std::string_view text, const std::vector<std::string>& list,
                          const std::vector<std::string>& array, const TFileNameTagger& tags) {
  // The text is converted to UTF-8 before the breaks are normalized, so the 7bit check sees the
  // exact bytes that are sent.
  const std::string body = NormalizeLineBreaks(MailTextUTF8(text));
  const bool sevenBit = FitsSevenBit(body);
  std::string out = "This is a multi-part message in MIME format\r\n\r\n--" +
                    std::string(kMIMEBoundary) +
                    "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: " +
                    (sevenBit ? "7bit" : "quoted-printable") + "\r\n\r\n";
  out += sevenBit ? body : QuotedPrintable(body);
  out += "\r\n";
  const std::string parts = BuildAttachmentParts(list, array, tags);
  // Six more bytes cover the two pairs of dashes and the CR LF of the closing boundary.
  out.reserve(out.size() + parts.size() + kMIMEBoundary.size() + 6);
  out += parts;
  out += "--" + std::string(kMIMEBoundary) + "--\r\n";
  return out;
}

}  // namespace veldorin::crash
