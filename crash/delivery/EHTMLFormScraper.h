// Reads form values out of an HTML page the way a browser would submit them: inputs, text
// areas, selects and their options, and plain text after a marker. Tag and attribute names match
// without regard to case; attribute values may be double-, single- or unquoted; entities are
// decoded. Pure functions over the page text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorin::crash {

// "&amp;", "&quot;", "&lt;", "&gt;", "&nbsp;" (a blank), "&apos;" and "&#" decimal ";".
std::string DecodeHTMLEntities(std::string_view text);

// The value of the first <input> whose name is `name` ("" when it has no value).
std::optional<std::string> FindInputValue(std::string_view page, std::string_view name);
// The text of the <textarea> of that name.
std::optional<std::string> FindTextAreaValue(std::string_view page, std::string_view name);
// The value of the selected option of the <select> of that name; the first option when none is
// marked selected; nullopt when there is no such select or it has no option.
std::optional<std::string> FindSelectedValue(std::string_view page, std::string_view name);
// The value of the option whose text (trimmed, decoded, any case) is `text`.
std::optional<std::string> FindOptionValueByText(std::string_view page, std::string_view select,
                                                 std::string_view text);
// The text after the nth (1-based) occurrence of the marker, up to a quote, '<', '>', '&' or a
// blank; empty when there is no such occurrence.
std::string FindTextAfter(std::string_view page, std::string_view marker, int nth);

// Case-insensitive search; npos when absent.
std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from = 0);

}  // namespace veldorin::crash
