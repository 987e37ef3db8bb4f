/*
 * Doubles each apostrophe, so a'b becomes 'a''b'; integers are quoted through their decimal text.
 */
#include "data/Sql.h"

namespace veldorin::data {

std::string QuotedStr(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string QuotedStr(int64_t number) { return QuotedStr(std::to_string(number)); }

}  // namespace veldorin::data
