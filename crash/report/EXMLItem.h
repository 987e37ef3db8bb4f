// TXMLItem: one element of the XML export of the crash log, with its attributes (kept serialised),
// text value and owned children. AsText writes the element and its children, two blanks of
// indent per level, CR LF line ends. Escaping writes every character outside plain ASCII, the
// markup characters and the line breaks as character references of their real code points, so
// the document is well-formed ASCII whatever the text; characters XML does not allow are dropped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::crash {

class TXMLItem;

// Owns its items; frees them from the last to the first.
class TXMLItems final {
 public:
  TXMLItems() = default;
  ~TXMLItems();
  TXMLItems(const TXMLItems&) = delete;
  TXMLItems& operator=(const TXMLItems&) = delete;
  std::size_t Count() const { return items_.size(); }
  TXMLItem& operator[](std::size_t index) const { return *items_.at(index); }
  TXMLItem& Add(std::unique_ptr<TXMLItem> item);

 private:
  std::vector<std::unique_ptr<TXMLItem>> items_;
};

class TXMLItem final {
 public:
  explicit TXMLItem(std::string name, TXMLItem* parent = nullptr) : Name(std::move(name)), Parent(parent) {}
  TXMLItem(const TXMLItem&) = delete;
  TXMLItem& operator=(const TXMLItem&) = delete;

  void AddAttribute(std::string_view name, std::string_view value);
  TXMLItem& AddChild(std::string name);
  std::string AsText() const;

  std::string Name;
  std::string Value;       // text content, escaped when written
  std::string Attributes;  // serialised: per attribute a blank, name="escaped value"
  std::string Indent;
  TXMLItems Children;
  TXMLItem* Parent;

 private:
  void AppendText(std::string& out) const;
};

// The text (UTF-8) with the characters escaped as the export writes them.
std::string XMLEscape(std::string_view text);

}  // namespace veldorin::crash
