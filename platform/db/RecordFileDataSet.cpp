/*
 * Loads a dataset from an XML record file. The whole file is read and turned to UTF-8 from
 * Windows-1252 unless its declaration says UTF-8. StartTags collects start tags with their quoted
 * attributes, skipping text, end tags, declarations and comments. FIELD tags become field
 * definitions through DefOf, defined before any row. Each ROW tag then becomes one record whose
 * attributes are parsed by ValueOf.
 */
#include "platform/db/RecordFileDataSet.h"

#include <fstream>
#include <iterator>
#include <map>

#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"

namespace veldorin::db {
namespace {

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
};

std::string Unescape(const std::string& s) {
  static const std::map<std::string, std::string> named = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t semi;
    // An '&' with no later ';' is kept literally.
    if (s[i] != '&' || (semi = s.find(';', i)) == std::string::npos) {
      out += s[i];
      continue;
    }
    std::string ent = s.substr(i + 1, semi - i - 1);
    if (auto it = named.find(ent); it != named.end()) {
      out += it->second;
    } else if (ent.size() > 1 && ent[0] == '#') {
      // "&#x..." is read as hex, "&#..." as decimal; only the low 8 bits are kept.
      long cp = ent[1] == 'x' ? std::strtol(ent.c_str() + 2, nullptr, 16) : std::strtol(ent.c_str() + 1, nullptr, 10);
      // Only code points of the code page: the files are Windows-1252 texts.
      out += win::Cp1252ToUtf8(std::string(1, static_cast<char>(cp & 0xFF)));
    } else {
      // Unknown entities are copied unchanged, '&' and ';' included.
      out += s.substr(i, semi - i + 1);
    }
    // Resumes after the ';'; the loop's ++i moves past it.
    i = semi;
  }
  return out;
}

// The start tags of a document, in order (text content is not used by the format).
std::vector<Element> StartTags(const std::string& xml) {
  std::vector<Element> tags;
  for (size_t i = xml.find('<'); i != std::string::npos; i = xml.find('<', i + 1)) {
    // Skips "</", "<?" and "<!" tags.
    if (i + 1 >= xml.size() || xml[i + 1] == '/' || xml[i + 1] == '?' || xml[i + 1] == '!') continue;
    size_t end = xml.find('>', i);
    if (end == std::string::npos) break;
    std::string body = xml.substr(i + 1, end - i - 1);
    Element e;
    size_t p = 0;
    while (p < body.size() && !std::isspace(static_cast<unsigned char>(body[p])) && body[p] != '/') e.name += body[p++];
    while (p < body.size()) {
      while (p < body.size() && (std::isspace(static_cast<unsigned char>(body[p])) || body[p] == '/')) ++p;
      size_t eq = body.find('=', p);
      if (eq == std::string::npos) break;
      std::string key = body.substr(p, eq - p);
      while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
      // The value is quoted by whichever quote comes first and ends at the same character.
      size_t q = body.find_first_of("\"'", eq);
      if (q == std::string::npos) break;
      size_t close = body.find(body[q], q + 1);
      if (close == std::string::npos) break;
      // A repeated attribute keeps its last value.
      e.attributes[key] = Unescape(body.substr(q + 1, close - q - 1));
      p = close + 1;
    }
    tags.push_back(std::move(e));
    i = end;
  }
  return tags;
}

FieldDef DefOf(const Element& field) {
  FieldDef def;
  def.name = field.attributes.count("attrname") ? field.attributes.at("attrname") : "";
  // A missing fieldtype is a string; unknown types fall to String below.
  std::string type = field.attributes.count("fieldtype") ? field.attributes.at("fieldtype") : "string";
  if (field.attributes.count("WIDTH")) def.size = std::atoi(field.attributes.at("WIDTH").c_str());
  if (type == "i1" || type == "i2" || type == "ui1" || type == "ui2") def.type = FieldType::Smallint;
  else if (type == "i4" || type == "ui4") def.type = FieldType::Integer;
  else if (type == "i8") def.type = FieldType::Largeint;
  else if (type == "r8" || type == "r4") def.type = FieldType::Float;
  else if (type == "fixed" || type == "fixedFMT") {
    def.type = FieldType::BCD;
    // DECIMALS defaults to 4 when absent.
    def.scale = field.attributes.count("DECIMALS") ? std::atoi(field.attributes.at("DECIMALS").c_str()) : 4;
  } else if (type == "date") def.type = FieldType::Date;
  else if (type == "time") def.type = FieldType::Time;
  else if (type == "dateTime" || type == "SQLdateTime") def.type = FieldType::DateTime;
  else if (type == "boolean") def.type = FieldType::Boolean;
  else if (type == "bin.hex") def.type = FieldType::Memo;
  else def.type = FieldType::String;
  return def;
}

// Field texts of the format: numbers with '.', dates "yyyymmdd", date-times "yyyymmddThh:nn:ssfff".
Value ValueOf(const FieldDef& def, const std::string& text) {
  // Reads n digits at an offset, giving 0 when the text is too short, so a cut date gets zero
  // parts instead of throwing.
  auto digits = [&](size_t at, size_t n) { return text.size() >= at + n ? std::atoi(text.substr(at, n).c_str()) : 0; };
  switch (def.type) {
    // stoll and stod throw on bad text; OpenCursor catches that and names the field.
    case FieldType::Smallint: case FieldType::Integer: case FieldType::Largeint: return Value(static_cast<int64_t>(std::stoll(text)));
    case FieldType::Float: return Value(std::stod(text));
    case FieldType::BCD: return Value(ParseDecimal(text).Rescaled(def.scale));
    // The date's year is at offsets 0–3, the month at 4–5 and the day at 6–7.
    case FieldType::Date: return Value(win::DateTime{digits(0, 4), digits(4, 2), digits(6, 2)});
    // A time alone is "hh:nn:ss" at offsets 0, 3 and 6, on 30/12/1899.
    case FieldType::Time: return Value(win::DateTime{1899, 12, 30, digits(0, 2), digits(3, 2), digits(6, 2)});
    case FieldType::DateTime:
      // After the date, 'T' at 8, then hour, minute and second at 9, 12 and 15.
      return Value(win::DateTime{digits(0, 4), digits(4, 2), digits(6, 2), digits(9, 2), digits(12, 2), digits(15, 2)});
    case FieldType::Boolean: return Value(text == "TRUE" || text == "true" || text == "1");
    default: return Value(text);
  }
}

}  // namespace

TRecordFileDataSet::TRecordFileDataSet(std::string name, std::string file_name)
    : TDataSet(std::move(name)), FileName(std::move(file_name)) {}

void TRecordFileDataSet::OpenCursor() {
  std::ifstream in(win::MapPath(FileName), std::ios::binary);
  if (!in) RaiseError("Cannot open file \"" + FileName + "\"");
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The packets are written in the code page unless they declare UTF-8.
  auto decl_end = xml.find("?>");
  // Only the text before the first "?>" is searched, and the match is case-sensitive.
  bool utf8 = decl_end != std::string::npos && xml.substr(0, decl_end).find("UTF-8") != std::string::npos;
  if (!utf8) xml = win::Cp1252ToUtf8(xml);
  auto tags = StartTags(xml);
  // The first start tag must be DATAPACKET.
  if (tags.empty() || tags.front().name != "DATAPACKET") RaiseError("\"" + FileName + "\" is not a record file");
  std::vector<FieldDef> defs;
  for (const auto& t : tags)
    if (t.name == "FIELD") defs.push_back(DefOf(t));
  // Fields are defined from all FIELD tags, in file order, before any row is added.
  DefineFields(defs);
  for (const auto& t : tags) {
    if (t.name != "ROW") continue;
    std::vector<Value> row(defs.size());
    for (size_t i = 0; i < defs.size(); ++i)
      if (auto it = t.attributes.find(defs[i].name); it != t.attributes.end()) {
        try {
          row[i] = ValueOf(defs[i], it->second);
        } catch (const std::exception&) {
          RaiseError("\"" + FileName + "\": invalid value \"" + it->second + "\" for " + defs[i].name);
        }
      }
    AddLoadedRecord(std::move(row));
  }
}

}  // namespace veldorin::db
