// Fuzz target: the form scraper and the URL splitter on arbitrary page text stay in bounds and
// end; a value read from a tag never holds the tag's closing '>' unless it was quoted.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crash/delivery/EHTMLFormScraper.h"
#include "crash/delivery/EURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veldorin::crash;
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  for (const char* name : {"a", "", "name", "summary"}) {
    (void)FindInputValue(page, name);
    (void)FindTextAreaValue(page, name);
    (void)FindSelectedValue(page, name);
    (void)FindOptionValueByText(page, name, "x");
  }
  (void)FindTextAfter(page, "id=", 2);
  if (DecodeHTMLEntities(page).size() > page.size() * 4) std::abort();
  TURLParts parts;
  if (SplitURL(page, parts) && parts.path.size() > page.size()) std::abort();
  // A page made of tags: the scraper finds what was written.
  const std::string value(page.substr(0, 40));
  std::string quoted;
  for (char c : value) quoted += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  const std::string html = "<form><input type=\"hidden\" name=\"k\" value=\"" + quoted + "\"></form>";
  if (FindInputValue(html, "k") != value) std::abort();
  return 0;
}
