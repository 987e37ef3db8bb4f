/*
 * Tests the HTML form scraper on one fixed page that mixes quote styles, spaced `=` signs,
 * upper-case tags, entities, selects with and without a `selected` option, and repeated links. It
 * also checks the entity decoder against Python's html.unescape.
 */
#include "crash/delivery/EHTMLFormScraper.h"

#include <gtest/gtest.h>

#include "tests/support/Command.h"

namespace veldorin::crash {
namespace {

const char* kPage =
    "<form><INPUT type=\"hidden\" name = 'token' value='a&amp;b c'> "
    "<input name=summary value=\"[v1.0 - 7]: EFault (X1)\" /> <input name=\"empty\"> "
    "<input type=\"checkbox\" name=\"flag\" value='it&#39;s &quot;on&quot;'> "
    "<textarea name=\"description\" rows=\"5\">Line &lt;1&gt;&nbsp;two</textarea> "
    "<select name=\"project_id\"><option value=\"1\">Alpha</option><option value=\"2\" selected>Beta &amp; Co"
    "</option><OPTION value=3>  Gamma  </OPTION></select> "
    "<select name=\"plain\"><option value=\"x\">X</option><option value=\"y\">Y</option></select> "
    "<a href=\"bug_update_page.php?bug_id=42\">42</a> <a href=\"bug_update_page.php?bug_id=43\">43</a></form>";

TEST(FormScraperTest, ValuesAsABrowserWouldPostThem) {
  EXPECT_EQ(FindInputValue(kPage, "token"), "a&b c");
  EXPECT_EQ(FindInputValue(kPage, "summary"), "[v1.0 - 7]: EFault (X1)");
  EXPECT_EQ(FindInputValue(kPage, "empty"), "");
  EXPECT_EQ(FindInputValue(kPage, "flag"), "it's \"on\"");
  // An unknown name gives nullopt, while a present input without a value gives "".
  EXPECT_EQ(FindInputValue(kPage, "missing"), std::nullopt);
  // Entities inside textarea content are decoded, and &nbsp; becomes an ordinary blank.
  EXPECT_EQ(FindTextAreaValue(kPage, "description"), "Line <1> two");
  EXPECT_EQ(FindSelectedValue(kPage, "project_id"), "2");
  EXPECT_EQ(FindSelectedValue(kPage, "plain"), "x");  // none selected: the first
  // "summary" names an input, not a select, so no selected value is found.
  EXPECT_EQ(FindSelectedValue(kPage, "summary"), std::nullopt);
  // Option text is compared after trimming and without regard to case, so "  Gamma  " matches
  // "gamma".
  EXPECT_EQ(FindOptionValueByText(kPage, "project_id", "gamma"), "3");
  // Entities in the option text are decoded before the comparison.
  EXPECT_EQ(FindOptionValueByText(kPage, "project_id", "Beta & Co"), "2");
  EXPECT_EQ(FindOptionValueByText(kPage, "project_id", "Delta"), std::nullopt);
  EXPECT_EQ(FindTextAfter(kPage, "bug_update_page.php?bug_id=", 1), "42");
  // The needle is found without regard to case, and the count is 1-based.
  EXPECT_EQ(FindTextAfter(kPage, "BUG_UPDATE_PAGE.PHP?bug_id=", 2), "43");
  // A missing occurrence gives "", not nullopt.
  EXPECT_EQ(FindTextAfter(kPage, "bug_update_page.php?bug_id=", 3), "");
}

// Python's html.unescape decodes the entities the scraper knows the same way.
TEST(FormScraperTest, EntitiesAgreeWithPython) {
  // Python reads the same text on stdin. It includes a decimal reference above 65535, which needs
  // a four-byte UTF-8 sequence.
  const auto r = test::RunCommand("/usr/bin/python3 -c \"import sys,html;sys.stdout.write(html.unescape(sys.stdin.read()))\"",
                                  "a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#65;&#231;&#8364;&#128512;");
  EXPECT_EQ(DecodeHTMLEntities("a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#65;&#231;&#8364;&#128512;"), r.out);
  // Unknown and hexadecimal entities stay as they are; &nbsp; is a plain blank.
  EXPECT_EQ(DecodeHTMLEntities("&unknown; &#x41; x&nbsp;y &#;"), "&unknown; &#x41; x y &#;");
}

}  // namespace
}  // namespace veldorin::crash
