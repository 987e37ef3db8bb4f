// Base64 (RFC 4648 alphabet, '=' padding, no line breaks) for mail attachments, SMTP AUTH LOGIN
// and protected report lines. Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldorin::crash {

// Encoded length of n bytes: a multiple of 4, the last group padded with '='.
std::size_t Base64EncodedLength(std::size_t n);
// Decoded length of a text: 0 when its length is 0 or not a multiple of 4; else 3 per group of
// four, less 2 when the second-to-last character is '=', else less 1 when the last one is.
std::size_t Base64DecodedLength(std::string_view text);

std::string Base64EncodeBuf(const void* buffer, std::size_t length);
std::string Base64EncodeStr(std::string_view text);

// Lax decoding, never reported as an error: a text whose length is not a multiple of 4 gives an
// empty result; in the last group a '=' in third place ends it after one byte, in fourth place
// after two; a group with a character outside the alphabet where a digit is due (including '='
// before the last group) leaves its output bytes as '.'.
std::string Base64DecodeStr(std::string_view text);

}  // namespace veldorin::crash
