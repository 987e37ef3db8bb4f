/*
 * Splits on ';', removing every space and empty item: "A; ;B;" gives {"A", "B"}, and "A B" gives
 * "AB".
 */
#include "platform/db/FieldList.h"

namespace veldorin::db {

std::vector<std::string> SplitFieldList(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace veldorin::db
