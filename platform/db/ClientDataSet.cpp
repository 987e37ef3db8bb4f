/*
 * Keeps a provider's rows in memory with a change log, writes the log back in sequence order, and
 * orders and searches the rows by client-side indexes. OpenCursor loads the rows and empties the
 * log. InternalPost and InternalDelete record each edit with a rising sequence number.
 * ApplyUpdates replays the log in one transaction, merges what committed and hands each failure to
 * OnReconcileError. Refresh re-reads the rows and gives each row back its former id by key, so the
 * current record and bookmarks survive. Sorting and seeking share one key builder and one
 * comparison, so FindKey agrees with the view's order.
 */
#include "platform/db/ClientDataSet.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/db/DecimalMath.h"
#include "platform/db/FieldList.h"
#include "platform/db/ScopedTransaction.h"
#include "platform/win/Cp1252.h"

namespace veldorin::db {
namespace {

// Field names match ignoring case, as index definitions spell them freely.
bool InList(const std::vector<std::string>& list, const std::string& name) {
  for (const auto& n : list)
    if (win::UpperCase(n) == win::UpperCase(name)) return true;
  return false;
}

bool IsText(FieldType type) {
  return type == FieldType::String || type == FieldType::Memo || type == FieldType::Unknown ||
         type == FieldType::Blob;
}

template <typename T>
int Order(const T& x, const T& y) {
  return x < y ? -1 : (y < x ? 1 : 0);
}

// A value as an index compares it: a text as its Windows-1252 bytes (upper-cased when the
// index ignores case), anything else as it is.
Value SortValue(const Value& v, FieldType type, bool case_insensitive) {
  // NULLs and non-text values pass through unchanged; the type decides how CompareValues treats
  // them.
  if (v.IsNull() || !IsText(type)) return v;
  return Value(win::Utf8ToCp1252(case_insensitive ? win::UpperCase(v.AsString()) : v.AsString()));
}

// Texts as the database orders them: without their trailing spaces, byte by byte, a prefix
// before the longer text.
int CompareText(const std::string& a, const std::string& b) {
  auto sem_espacos = [](const std::string& t) {
    size_t n = t.size();
    while (n > 0 && t[n - 1] == ' ') --n;
    return std::string_view(t.data(), n);
  };
  // Example: "AB  " equals "AB", "AB" comes before "ABC", and the byte 0xE9 sorts after 'Z',
  // because the bytes are compared unsigned.
  const std::string_view x = sem_espacos(a), y = sem_espacos(b);
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    auto p = static_cast<unsigned char>(x[i]), q = static_cast<unsigned char>(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  return Order(x.size(), y.size());
}

// Two sort values of one field, by the field's type; NULL comes first.
int CompareValues(const Value& a, const Value& b, FieldType type) {
  // NULL sorts before any value; under a descending field Compare negates the result, which puts
  // NULLs last.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull() ? 0 : (a.IsNull() ? -1 : 1);
  switch (type) {
    case FieldType::Smallint: case FieldType::Integer: case FieldType::Largeint:
      return Order(a.AsInteger(), b.AsInteger());
    case FieldType::BCD: return db::Compare(a.AsDecimal(), b.AsDecimal());
    case FieldType::Float: return Order(a.AsFloat(), b.AsFloat());
    case FieldType::Boolean: return Order(a.AsBoolean(), b.AsBoolean());
    case FieldType::Date: case FieldType::Time: case FieldType::DateTime: {
      auto x = a.AsDateTime(), y = b.AsDateTime();
      // Dates compare field by field, from year down to millisecond.
      return Order(std::tie(x.year, x.month, x.day, x.hour, x.minute, x.second, x.millisecond),
                   std::tie(y.year, y.month, y.day, y.hour, y.minute, y.second, y.millisecond));
    }
    default: return CompareText(a.AsString(), b.AsString());
  }
}

// A record's identity across a re-read: its key values as one text.
std::string KeyText(const std::vector<Value>& values) {
  std::string out;
  for (const auto& v : values) {
    if (v.IsNull()) {
      // The tags keep NULL, dates and other values apart, and the '\0' after each value keeps
      // ("A","BC") distinct from ("AB","C").
      out += '\x01';
    } else if (v.IsDateTime()) {
      auto d = v.AsDateTime();
      out += '\x02' + win::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", d);
    } else {
      out += '\x03' + v.AsString();
    }
    out += '\0';
  }
  return out;
}

}  // namespace

TClientDataSet::TClientDataSet(std::string name, TDataSetProvider* provider)
    : TDataSet(std::move(name)), Provider(provider) {}

TDataSetProvider& TClientDataSet::Prov() const {
  // The provider may be left null at construction; the error comes only when it is first used.
  if (!Provider) RaiseError("Missing data provider or data packet");
  return *Provider;
}

std::vector<FieldDef> TClientDataSet::Defs() const {
  std::vector<FieldDef> defs;
  for (const auto& f : Fields()) defs.push_back({f->FieldName(), f->DataType(), f->Size(), f->Scale(), f->Required(), f->Precision()});
  return defs;
}

void TClientDataSet::OpenCursor() {
  std::vector<FieldDef> fields;
  std::vector<std::vector<Value>> rows;
  Prov().GetRecords(fields, rows);
  for (auto& f : fields)
    if (Prov().IsKey(f.name)) f.required = true;
  DefineFields(fields);
  for (auto& row : rows) AddLoadedRecord(std::move(row));
  // Loading the rows must not count as changes; the log starts empty.
  changes_.clear();
  deleted_.clear();
}

void TClientDataSet::CloseCursor() {
  changes_.clear();
  deleted_.clear();
}

int TClientDataSet::ChangeCount() const { return static_cast<int>(changes_.size() + deleted_.size()); }

void TClientDataSet::InternalPost(Record& record, bool inserted, const std::vector<Value>&) {
  // An edit to a row already logged keeps its first kind and sequence number, so a row inserted
  // and then edited is still written as one insert.
  if (inserted) changes_[record.id] = {TUpdateKind::ukInsert, ++seq_};
  else if (!changes_.count(record.id)) changes_[record.id] = {TUpdateKind::ukModify, ++seq_};
}

void TClientDataSet::InternalDelete(Record& record) {
  auto it = changes_.find(record.id);
  bool was_inserted = it != changes_.end() && it->second.kind == TUpdateKind::ukInsert;
  if (it != changes_.end()) changes_.erase(it);
  // Deleting a row that was only inserted drops it without a trace. Otherwise the original values
  // are kept, so a modified row is deleted by what the server holds.
  if (!was_inserted) deleted_.push_back({record.original, ++seq_});
}

void TClientDataSet::Merge(uint64_t id, const Change& change) {
  if (change.kind == TUpdateKind::ukDelete) {
    // A delete is matched by its sequence number, since its record no longer exists.
    std::erase_if(deleted_, [&](const Deleted& d) { return d.seq == change.seq; });
    return;
  }
  // Once written, the current values become the original, so later edits compare against what the
  // server holds.
  for (auto& r : Records())
    if (r->id == id) r->original = r->values;
  changes_.erase(id);
}

int TClientDataSet::ApplyUpdates(int maxErrors) {
  CheckBrowseMode();
  if (ChangeCount() == 0) return 0;
  struct Op {
    TUpdateKind kind;
    uint64_t seq;
    uint64_t id;
    std::vector<Value> values, original;
  };
  std::vector<Op> ops;
  for (const auto& [id, change] : changes_)
    for (const auto& r : Records())
      if (r->id == id) ops.push_back({change.kind, change.seq, id, r->values, r->original});
  for (const auto& d : deleted_) ops.push_back({TUpdateKind::ukDelete, d.seq, 0, d.original, d.original});
  // Sequence order replays the edits as they were made; a delete of key K at seq 3 goes before an
  // insert reusing K at seq 5.
  std::sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) { return a.seq < b.seq; });

  auto defs = Defs();
  std::vector<std::pair<const Op*, EDatabaseError>> failures;
  std::vector<const Op*> applied;
  bool too_many = false;
  // The loop runs at most twice: only a lost connection on the first attempt, outside a caller's
  // transaction, goes round again.
  for (int attempt = 1;; ++attempt) {
    failures.clear();
    applied.clear();
    // Inside a caller's transaction a savepoint lets this apply undo itself alone; anything that
    // leaves before the commit, database error or not, undoes the apply.
    std::optional<ScopedTransaction> scope;
    try {
      scope.emplace(Prov().Connection());
    } catch (const EDatabaseError& e) {
      if (!e.IsConnectionLost()) throw;
      throw EDatabaseError(Name() + ": " + e.Message(), e.Codes());
    }
    ScopedTransaction& work = *scope;
    std::optional<EDatabaseError> lost;
    for (const auto& op : ops) {
      try {
        Prov().ApplyUpdate(op.kind, defs, op.values, op.original);
        applied.push_back(&op);
      } catch (const EDatabaseError& e) {
        // A lost connection takes the whole transaction with it: no row failed on its own.
        if (e.IsConnectionLost()) {
          lost = e;
          break;
        }
        failures.emplace_back(&op, e);
        // With maxErrors 0 the first failure stops the loop; with -1 it never stops early.
        if (maxErrors >= 0 && static_cast<int>(failures.size()) > maxErrors) break;
      }
    }
    if (lost) {
      try {
        work.Rollback();
      } catch (const EDatabaseError&) {
        // The server undid the work with the attachment; the caller's transaction reports it.
      }
      // Nothing was written and the log stays whole: on a new attachment the whole log is
      // applied once more. Inside a caller's transaction the caller decides.
      if (!work.Joined() && attempt == 1) continue;
      throw EDatabaseError(Name() + ": " + lost->Message(), lost->Codes());
    }
    too_many = maxErrors >= 0 && static_cast<int>(failures.size()) > maxErrors;
    try {
      if (too_many) {
        // Clearing applied keeps every entry in the log, as nothing reached the server.
        applied.clear();
        work.Rollback();
      } else {
        work.Commit();
      }
    } catch (const EDatabaseError& e) {
      // A lost connection: nothing was written, the log stays whole.
      throw EDatabaseError(Name() + ": " + e.Message(), e.Codes());
    }
    break;
  }
  // Entries are merged only after the commit succeeded, so a failed commit leaves the log
  // untouched.
  for (const Op* op : applied) Merge(op->id, {op->kind, op->seq});

  bool abort = false;
  for (auto& [op, error] : failures) {
    // Each failure is offered in replay order until a handler answers raAbort; the rest are not
    // offered.
    if (!OnReconcileError || abort) break;
    TReconcileAction action = TReconcileAction::raSkip;
    OnReconcileError(*this, error, op->kind, action);
    if (action == TReconcileAction::raAbort) abort = true;
    // After a full rollback raCancel is ignored, since the whole log must stay for a retry.
    if (action == TReconcileAction::raCancel && !too_many) {
      if (op->kind == TUpdateKind::ukDelete) {
        std::erase_if(deleted_, [&](const Deleted& d) { return d.seq == op->seq; });
        // A cancelled delete puts the row back from its original values.
        AddLoadedRecord(op->original);
      } else if (op->kind == TUpdateKind::ukInsert) {
        changes_.erase(op->id);
        std::erase_if(View(), [&](Record* r) { return r->id == op->id; });
        std::erase_if(Records(), [&](const auto& r) { return r->id == op->id; });
      } else {
        changes_.erase(op->id);
        for (auto& r : Records())
          if (r->id == op->id) r->values = r->original;
      }
    }
  }
  // Without a handler the first failure is raised only after the rows that succeeded were
  // committed and merged.
  if (!failures.empty() && !OnReconcileError)
    throw EDatabaseError(Name() + ": " + failures.front().second.Message(), failures.front().second.Codes());
  if (!failures.empty()) Resync();
  return static_cast<int>(failures.size());
}

void TClientDataSet::CancelUpdates() {
  CheckBrowseMode();
  for (const auto& [id, change] : changes_) {
    if (change.kind == TUpdateKind::ukInsert) {
      std::erase_if(View(), [&](Record* r) { return r->id == id; });
      std::erase_if(Records(), [&](const auto& r) { return r->id == id; });
    } else {
      for (auto& r : Records())
        if (r->id == id) r->values = r->original;
    }
  }
  // Deleted rows come back appended, so SortView restores the active order afterwards.
  for (auto& d : deleted_) AddLoadedRecord(d.original);
  changes_.clear();
  deleted_.clear();
  SortView();
  Resync();
}

void TClientDataSet::Refresh() {
  CheckBrowseMode();
  if (ChangeCount() > 0) RaiseError("Must apply updates before refreshing data");
  // A row read again keeps its identity, found by its key (its position in a keyless table): the
  // current record stays current and bookmarks taken before the refresh still find their rows.
  std::vector<size_t> chaves;
  for (const auto& f : Fields())
    if (Prov().IsKey(f->FieldName())) chaves.push_back(static_cast<size_t>(f->FieldNo() - 1));
  auto chave = [&](const Record& r) {
    std::vector<Value> k;
    for (size_t p : chaves) k.push_back(r.values[p]);
    return KeyText(k);
  };
  std::vector<uint64_t> por_posicao;
  std::unordered_map<std::string, uint64_t> por_chave;
  for (const Record* r : View()) {
    // Example: in a keyless table the third row shown before the re-read gives its id to the third
    // row after it, whatever its contents now are.
    if (chaves.empty()) por_posicao.push_back(r->id);
    else por_chave.emplace(chave(*r), r->id);
  }
  const TBookmark atual = GetBookmark();
  ReloadRecords();
  for (size_t i = 0; i < View().size(); ++i) {
    Record& r = *View()[i];
    if (chaves.empty()) {
      if (i < por_posicao.size()) r.id = por_posicao[i];
    } else if (auto it = por_chave.find(chave(r)); it != por_chave.end()) {
      r.id = it->second;
      por_chave.erase(it);  // an identity goes to one row only
    }
  }
  // When the former current row is gone, SetCurrent is not called and the position is whatever
  // ReloadRecords left.
  if (atual)
    for (Record* r : View())
      if (r->id == atual) SetCurrent(r);
  Resync();
}

void TClientDataSet::RefreshRecord() {
  Record* cur = Current();
  if (!cur) return;
  // The row is sought by its original values. A success discards that record's log entry, pending
  // edits included.
  auto row = Prov().FetchRecord(Defs(), cur->original);
  if (!row) RaiseError("Record not found or changed by another user");
  cur->values = *row;
  cur->original = *row;
  changes_.erase(cur->id);
  DataEvent(TDataEvent::deRecordChange);
}

// ---- indexes ----

void TClientDataSet::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                              const std::string& desc_fields, const std::string& case_ins_fields) {
  IndexDef def;
  def.fields = SplitFieldList(fields);
  auto desc = SplitFieldList(desc_fields), ci = SplitFieldList(case_ins_fields);
  for (const auto& f : def.fields) {
    // Example: AddIndex("X", "A;B", {}, "B") orders by A ascending, then B descending. A set
    // option applies to every field.
    def.descending.push_back(options.descending || InList(desc, f));
    def.case_insensitive.push_back(options.caseInsensitive || InList(ci, f));
  }
  // Names are stored upper-cased, so a second definition under any casing replaces the first.
  indexes_[win::UpperCase(name)] = def;
}

const TClientDataSet::IndexDef* TClientDataSet::ActiveIndex() const {
  // A field-name ordering takes precedence over a named index; the two setters clear each other.
  if (use_field_names_) return &field_names_index_;
  if (index_name_.empty()) return nullptr;
  auto it = indexes_.find(win::UpperCase(index_name_));
  return it == indexes_.end() ? nullptr : &it->second;
}

void TClientDataSet::SetIndexName(const std::string& name) {
  // An unknown name raises before anything changes; an empty name removes the ordering.
  if (!name.empty() && !indexes_.count(win::UpperCase(name))) RaiseError("Index '" + name + "' not found");
  index_name_ = name;
  use_field_names_ = false;
  if (Active()) {
    Record* cur = Current();
    // The current record is held across the re-sort, so the cursor stays on the same row.
    SortView();
    SetCurrent(cur);
    Resync();
  }
}

void TClientDataSet::SetIndexFieldNames(const std::string& fields) {
  field_names_index_ = IndexDef{};
  field_names_index_.fields = SplitFieldList(fields);
  field_names_index_.descending.assign(field_names_index_.fields.size(), false);
  field_names_index_.case_insensitive.assign(field_names_index_.fields.size(), false);
  // An empty list turns field ordering off, leaving the view unsorted.
  use_field_names_ = !field_names_index_.fields.empty();
  index_name_.clear();
  if (Active()) {
    Record* cur = Current();
    SortView();
    SetCurrent(cur);
    Resync();
  }
}

std::vector<size_t> TClientDataSet::Positions(const IndexDef& index, size_t count) const {
  std::vector<size_t> pos;
  // The count is capped at the index's fields, so extra search values are ignored.
  for (size_t k = 0; k < count && k < index.fields.size(); ++k)
    pos.push_back(static_cast<size_t>(FieldByName(index.fields[k]).FieldNo() - 1));
  return pos;
}

std::vector<Value> TClientDataSet::SortKey(const IndexDef& index, const std::vector<size_t>& pos,
                                           const std::vector<Value>& values) const {
  std::vector<Value> key;
  key.reserve(pos.size());
  for (size_t k = 0; k < pos.size(); ++k)
    key.push_back(SortValue(values[pos[k]], Fields()[pos[k]]->DataType(), index.case_insensitive[k]));
  return key;
}

int TClientDataSet::Compare(const IndexDef& index, const std::vector<size_t>& pos, const std::vector<Value>& a,
                            const std::vector<Value>& b) const {
  for (size_t k = 0; k < pos.size(); ++k) {
    int c = CompareValues(a[k], b[k], Fields()[pos[k]]->DataType());
    if (c != 0) return index.descending[k] ? -c : c;
  }
  return 0;
}

void TClientDataSet::SortView() {
  const IndexDef* index = ActiveIndex();
  // With no index the view keeps its present order.
  if (!index || Fields().empty()) return;
  const auto pos = Positions(*index, index->fields.size());
  // Each record's key once, not once per comparison.
  std::vector<std::pair<std::vector<Value>, Record*>> keyed;
  keyed.reserve(View().size());
  for (Record* r : View()) keyed.emplace_back(SortKey(*index, pos, r->values), r);
  // A stable sort keeps rows with equal keys in their previous order.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return Compare(*index, pos, a.first, b.first) < 0;
  });
  for (size_t i = 0; i < keyed.size(); ++i) View()[i] = keyed[i].second;
}

TDataSet::Record* TClientDataSet::Seek(const std::vector<Value>& values, bool nearest) {
  CheckBrowseMode();
  const IndexDef* index = ActiveIndex();
  if (!index) RaiseError("No index currently active");
  const auto pos = Positions(*index, values.size());
  std::vector<Value> sought(Fields().size());
  // Values pass through each field's Convert, so a text can match an integer field. The vector
  // spans every field because SortKey reads by position.
  for (size_t k = 0; k < pos.size(); ++k) sought[pos[k]] = Fields()[pos[k]]->Convert(values[k]);
  const std::vector<Value> want = SortKey(*index, pos, sought);
  // The scan relies on the view already being sorted by the active index, and returns the first
  // row at or after the sought key.
  for (Record* r : View()) {
    int c = Compare(*index, pos, SortKey(*index, pos, r->values), want);
    if (c == 0 || (nearest && c > 0)) return r;
  }
  // Example: seeking 5 on ascending A over 1, 3, 4 finds no later row, so nearest lands on the
  // last record, the 4.
  return nearest && !View().empty() ? View().back() : nullptr;
}

bool TClientDataSet::FindKey(const std::vector<Value>& values) {
  Record* r = Seek(values, false);
  // On a false result the position stays where it was.
  if (r) GotoBookmark(r->id);
  return r != nullptr;
}

void TClientDataSet::FindNearest(const std::vector<Value>& values) {
  if (Record* r = Seek(values, true)) GotoBookmark(r->id);
}

}  // namespace veldorin::db
