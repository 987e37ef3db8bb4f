// Composing SQL text: every literal value goes through QuotedStr, so a text such as "D'ÁVILA"
// is stored and found again instead of breaking the statement.
#pragma once
#include <cstdint>
#include <string>

namespace veldorin::data {

// The text between apostrophes, each apostrophe inside doubled.
std::string QuotedStr(const std::string& text);

// An integer as a quoted literal ('5'), for the statements that compare numbers with texts.
std::string QuotedStr(int64_t number);

}  // namespace veldorin::data
