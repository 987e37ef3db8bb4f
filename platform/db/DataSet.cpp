/*
 * Runs the dataset's cursor and state machine over records owned in records_ and ordered for
 * navigation in view_; cur_ indexes view_ and is -1 without a current row. Derived classes fill
 * records through OpenCursor and join edits through the Internal* hooks, while this code fires the
 * public Before/After events around them and sends TDataEvent notices to attached sources. Edits
 * work on buffer_, a copy of one record's values, which Post writes back or inserts and Cancel
 * discards. While editing or inserting, field reads and grid display read the buffer instead of
 * the record.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cctype>

#include "platform/db/DataSource.h"
#include "platform/db/FieldList.h"
#include "platform/win/Cp1252.h"

namespace veldorin::db {
TDataSet::TDataSet(std::string name) : name_(std::move(name)) {}

TDataSet::~TDataSet() {
  // Detaches the observing sources so none keeps a pointer to the destroyed dataset.
  for (auto* source : sources_) source->dataset_ = nullptr;
}

void TDataSet::RaiseError(const std::string& message) const {
  throw EDatabaseError(name_ + ": " + message);
}

void TDataSet::CheckActive() const {
  if (!Active()) RaiseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::SetState(TDataSetState state) {
  // Only a real change resets modified_ and notifies, so repeated calls are silent.
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  if (controls_disabled_ > 0) return;
  // Iterates over a copy so a source attaching or detaching while notified does not disturb the
  // loop. While controls are disabled, notices are dropped, not queued.
  auto sources = sources_;
  for (auto* source : sources) source->Notify(event, field);
}

void TDataSet::DisableControls() { ++controls_disabled_; }

void TDataSet::EnableControls() {
  // Only the call that brings the count back to zero sends one deDataSetChange, so nested
  // Disable/Enable pairs refresh controls once.
  if (controls_disabled_ > 0 && --controls_disabled_ == 0) DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::UpdateRecord() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) DataEvent(TDataEvent::deUpdateRecord);
}

int TDataSet::DisplayRowCount() const {
  if (state_ == TDataSetState::dsInactive) return 0;
  return static_cast<int>(view_.size()) + (state_ == TDataSetState::dsInsert ? 1 : 0);
}

int TDataSet::DisplayRow() const {
  if (state_ == TDataSetState::dsInactive) return -1;
  if (state_ == TDataSetState::dsInsert) return std::min(insert_at_, static_cast<int>(view_.size()));
  return cur_;
}

const Value& TDataSet::DisplayValue(int row, size_t field) const {
  static const Value null;
  if (row < 0 || row >= DisplayRowCount()) return null;
  const int current = DisplayRow();
  if (row == current && (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert))
    return buffer_.at(field);
  // While inserting, display rows after the new row map one lower in view_. With 3 rows and
  // insert_at_ 1, row 1 is the buffer and rows 2 and 3 are view_[1] and view_[2].
  if (state_ == TDataSetState::dsInsert && row > current) --row;
  return view_.at(static_cast<size_t>(row))->values.at(field);
}

TBookmark TDataSet::DisplayBookmark(int row) const {
  if (row < 0 || row >= DisplayRowCount()) return 0;
  if (state_ == TDataSetState::dsInsert) {
    const int current = DisplayRow();
    if (row == current) return 0;
    if (row > current) --row;
  }
  return view_.at(static_cast<size_t>(row))->id;
}

// ---- records and fields ----

void TDataSet::DefineFields(const std::vector<FieldDef>& defs) {
  fields_.clear();
  // Each field gets its zero-based index, which FieldNo reports counted from 1.
  for (size_t i = 0; i < defs.size(); ++i) fields_.push_back(std::make_unique<TField>(*this, i, defs[i]));
}

TDataSet::Record& TDataSet::AddLoadedRecord(std::vector<Value> values) {
  auto record = std::make_unique<Record>();
  record->original = values;
  record->values = std::move(values);
  // ClearRecords never resets next_id_, so ids stay unique across reloads and a bookmark taken
  // before a reload matches no new row.
  record->id = next_id_++;
  records_.push_back(std::move(record));
  view_.push_back(records_.back().get());
  return *records_.back();
}

void TDataSet::ClearRecords() {
  view_.clear();
  records_.clear();
  cur_ = -1;
}

TDataSet::Record* TDataSet::Current() const {
  return cur_ >= 0 && cur_ < static_cast<int>(view_.size()) ? view_[static_cast<size_t>(cur_)] : nullptr;
}

void TDataSet::SetCurrent(Record* record) {
  auto it = std::find(view_.begin(), view_.end(), record);
  // A record no longer in the view leaves the cursor on the first row, or on none when the view is
  // empty.
  cur_ = it == view_.end() ? (view_.empty() ? -1 : 0) : static_cast<int>(it - view_.begin());
}

void TDataSet::Resync() {
  if (view_.empty()) cur_ = -1;
  else cur_ = std::clamp(cur_, 0, static_cast<int>(view_.size()) - 1);
  // Both ends are set only for an empty view.
  bof_ = eof_ = view_.empty();
  DataEvent(TDataEvent::deDataSetChange);
}

const Value& TDataSet::FieldValue(size_t index) const {
  static const Value null;
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return buffer_.at(index);
  Record* record = Current();
  return record ? record->values.at(index) : null;
}

void TDataSet::SetFieldValue(TField& field, Value value) {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
    RaiseError("Dataset not in edit or insert mode");
  // FieldNo counts from 1, hence the -1. modified_ is what CheckBrowseMode uses to choose Post
  // over Cancel.
  buffer_.at(static_cast<size_t>(field.FieldNo() - 1)) = std::move(value);
  modified_ = true;
  DataEvent(TDataEvent::deFieldChange, &field);
}

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& f : fields_)
    if (win::SameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) RaiseError("Field '" + name + "' not found");
  return *f;
}

TField& TDataSet::FieldByNumber(int position) const {
  if (position < 1 || position > static_cast<int>(fields_.size()))
    RaiseError("Field index out of range: " + std::to_string(position));
  return *fields_[static_cast<size_t>(position) - 1];
}

// ---- open and close ----

void TDataSet::Open() {
  if (Active()) return;
  Fire(BeforeOpen);
  ClearRecords();
  // If OpenCursor throws, the state stays inactive and no After event fires.
  OpenCursor();
  SortView();
  cur_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
  SetState(TDataSetState::dsBrowse);
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterOpen);
  if (!IsEmpty()) Fire(AfterScroll);
}

void TDataSet::Close() {
  if (!Active()) return;
  Fire(BeforeClose);
  // The state turns inactive before CloseCursor runs, so Active() is already false inside it.
  SetState(TDataSetState::dsInactive);
  CloseCursor();
  ClearRecords();
  buffer_.clear();
  bof_ = eof_ = true;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterClose);
}

void TDataSet::ReloadRecords() {
  // The old rows stay until the new ones are read: a failed read keeps what the dataset held.
  auto records = std::move(records_);
  auto view = std::move(view_);
  const int cur = cur_;
  ClearRecords();
  try {
    // State and events are untouched: no Before/After event fires, only deDataSetChange once the
    // new rows are in.
    OpenCursor();
  } catch (...) {
    records_ = std::move(records);
    view_ = std::move(view);
    cur_ = cur;
    throw;
  }
  SortView();
  cur_ = view_.empty() ? -1 : 0;
  bof_ = eof_ = view_.empty();
  DataEvent(TDataEvent::deDataSetChange);
}

// ---- navigation ----

int TDataSet::RecordCount() const { return Active() ? static_cast<int>(view_.size()) : 0; }

// A record being inserted has no number, so RecNo is 0 while inserting.
int TDataSet::RecNo() const { return state_ == TDataSetState::dsInsert || cur_ < 0 ? 0 : cur_ + 1; }

void TDataSet::First() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  cur_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  cur_ = static_cast<int>(view_.size()) - 1;
  eof_ = true;
  bof_ = view_.empty();
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterScroll);
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  Fire(BeforeScroll);
  int moved = 0;
  // A move toward an end already reached changes nothing and fires no AfterScroll, though
  // BeforeScroll has fired. With 5 rows and cur_ 3, MoveBy(3) clamps the target to 4, sets eof_
  // and returns 1.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    int target = cur_ + distance;
    int last = static_cast<int>(view_.size()) - 1;
    if (target > last) {
      target = last;
      eof_ = true;
    } else if (target < 0) {
      target = 0;
      bof_ = true;
    }
    if (view_.empty()) bof_ = eof_ = true;
    moved = target - cur_;
    cur_ = view_.empty() ? -1 : target;
    DataEvent(TDataEvent::deDataSetScroll);
    Fire(AfterScroll);
  }
  return moved;
}

TBookmark TDataSet::GetBookmark() const {
  // A record being inserted has no bookmark yet, as in the class library.
  if (state_ == TDataSetState::dsInsert) return 0;
  Record* r = Current();
  return r ? r->id : 0;
}

bool TDataSet::BookmarkValid(TBookmark bookmark) const {
  // Ids start at 1, so bookmark 0 is never valid.
  return bookmark && std::any_of(view_.begin(), view_.end(), [&](Record* r) { return r->id == bookmark; });
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
  CheckBrowseMode();
  auto it = std::find_if(view_.begin(), view_.end(), [&](Record* r) { return r->id == bookmark; });
  // An unknown bookmark raises before BeforeScroll, so no scroll event fires.
  if (it == view_.end()) RaiseError("Record not found");
  Fire(BeforeScroll);
  cur_ = static_cast<int>(it - view_.begin());
  bof_ = eof_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterScroll);
}

bool TDataSet::Locate(const std::string& fields, const std::vector<Value>& values, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<size_t> idx;
  for (const auto& name : SplitFieldList(fields)) idx.push_back(static_cast<size_t>(FieldByName(name).FieldNo() - 1));
  if (idx.size() != values.size()) RaiseError("Locate: the number of fields and values differ");
  auto matches = [&](const Record& r) {
    for (size_t k = 0; k < idx.size(); ++k) {
      const TField& f = *fields_[idx[k]];
      // Search values are converted to the field's type first, because non-text fields compare by
      // Value equality, which also requires the same alternative. A null matches only a null.
      Value want = values[k].IsNull() ? Value() : f.Convert(values[k]);
      const Value& have = r.values[idx[k]];
      if (want.IsNull() || have.IsNull()) {
        if (want.IsNull() != have.IsNull()) return false;
        continue;
      }
      if (f.DataType() == FieldType::String || f.DataType() == FieldType::Memo) {
        std::string a = have.AsString(), b = want.AsString();
        if (options.caseInsensitive) {
          a = win::UpperCase(a);
          b = win::UpperCase(b);
        }
        // With partialKey the stored text need only start with the searched text.
        if (options.partialKey ? a.rfind(b, 0) != 0 : a != b) return false;
      } else if (!(have == want)) {
        return false;
      }
    }
    return true;
  };
  auto it = std::find_if(view_.begin(), view_.end(), [&](Record* r) { return matches(*r); });
  // When nothing matches, the cursor stays put and no event fires.
  if (it == view_.end()) return false;
  Fire(BeforeScroll);
  cur_ = static_cast<int>(it - view_.begin());
  bof_ = eof_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterScroll);
  return true;
}

// ---- editing ----

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
    // UpdateRecord lets controls write pending values first, so modified_ reflects them before the
    // choice.
    UpdateRecord();
    if (modified_) Post();
    else Cancel();
  }
}

template <typename Op>
void TDataSet::CheckOperation(Op op, const ErrorEvent& handler) {
  // daRetry runs the operation again, daFail rethrows the original error and daAbort replaces it
  // with EAbort. Without a handler the action stays daFail.
  for (;;) {
    try {
      op();
      return;
    } catch (const EDatabaseError& e) {
      TDataAction action = TDataAction::daFail;
      if (handler) handler(*this, e, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) throw win::EAbort();
    }
  }
}

void TDataSet::BeginInsertAppend(bool append) {
  CheckBrowseMode();
  if (!CanModify()) RaiseError("Cannot modify a read-only dataset");
  Fire(BeforeInsert);
  Fire(BeforeScroll);
  // before_insert_ keeps the cursor to restore on Cancel. The new row goes at the cursor, or at
  // the end when appending or with no current row.
  before_insert_ = cur_;
  insert_at_ = append || cur_ < 0 ? static_cast<int>(view_.size()) : cur_;
  buffer_.assign(fields_.size(), Value());
  bof_ = false;
  eof_ = append || view_.empty();
  SetState(TDataSetState::dsInsert);
  try {
    Fire(OnNewRecord);
  } catch (...) {
    buffer_.clear();
    SetState(TDataSetState::dsBrowse);
    cur_ = before_insert_;
    Resync();
    throw;
  }
  // Reset after OnNewRecord so values set there do not count as edits: a CheckBrowseMode with only
  // those values cancels the insert.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  Fire(AfterInsert);
  Fire(AfterScroll);
}

void TDataSet::Insert() { BeginInsertAppend(false); }
void TDataSet::Append() { BeginInsertAppend(true); }

void TDataSet::Edit() {
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  CheckActive();
  if (RecordCount() == 0) {
    Insert();
    return;
  }
  // No edit is pending here, so this only checks activity and notifies controls.
  CheckBrowseMode();
  if (!CanModify()) RaiseError("Cannot modify a read-only dataset");
  Fire(BeforeEdit);
  buffer_ = Current()->values;
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::Post() {
  // UpdateRecord runs before the state check so controls write their values into the buffer.
  UpdateRecord();
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforePost);
  CheckOperation(
      [this] {
        // The required check runs inside the operation, so OnPostError can fill the field and ask
        // for a retry.
        for (const auto& f : fields_)
          if (f->Required() && buffer_[static_cast<size_t>(f->FieldNo() - 1)].IsNull())
            RaiseError("Field '" + f->FieldName() + "' must have a value");
        bool inserted = state_ == TDataSetState::dsInsert;
        Record* record;
        std::vector<Value> before;
        if (inserted) {
          auto owned = std::make_unique<Record>();
          owned->values = buffer_;
          owned->original.assign(fields_.size(), Value());
          owned->id = next_id_++;
          record = owned.get();
          records_.push_back(std::move(owned));
          // Placed at insert_at_, capped at the view's end.
          view_.insert(view_.begin() + std::min<size_t>(static_cast<size_t>(insert_at_), view_.size()), record);
        } else {
          record = Current();
          before = record->values;
          record->values = buffer_;
        }
        try {
          InternalPost(*record, inserted, before);
        } catch (...) {
          // A failing InternalPost removes the inserted record or restores the previous values, so
          // a retry starts from the same records.
          if (inserted) {
            view_.erase(std::find(view_.begin(), view_.end(), record));
            records_.erase(std::find_if(records_.begin(), records_.end(),
                                        [&](const auto& r) { return r.get() == record; }));
          } else {
            record->values = before;
          }
          throw;
        }
        // After sorting, SetCurrent follows the posted record to its new place.
        SortView();
        SetCurrent(record);
      },
      OnPostError);
  // Reached only on success; if CheckOperation throws, the dataset stays in edit or insert with
  // the buffer intact.
  buffer_.clear();
  SetState(TDataSetState::dsBrowse);
  Resync();
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforeCancel);
  bool inserting = state_ == TDataSetState::dsInsert;
  InternalCancel();
  buffer_.clear();
  SetState(TDataSetState::dsBrowse);
  // An abandoned insert puts the cursor back where it was before Insert.
  if (inserting) cur_ = before_insert_;
  Resync();
  Fire(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (RecordCount() == 0) RaiseError("Cannot perform this operation on an empty dataset");
  DataEvent(TDataEvent::deCheckBrowseMode);
  Fire(BeforeDelete);
  Fire(BeforeScroll);
  CheckOperation(
      [this] {
        Record* record = Current();
        InternalDelete(*record);
        // After the erase, cur_ points at the following row. If the last row went, the clamp below
        // moves it back: with 3 rows, deleting at cur_ 2 leaves cur_ 2, clamped to 1.
        view_.erase(view_.begin() + cur_);
        auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return r.get() == record; });
        if (it != records_.end()) records_.erase(it);
      },
      OnDeleteError);
  // Delete never posts an edit in progress; its buffer is discarded here.
  buffer_.clear();
  SetState(TDataSetState::dsBrowse);
  if (cur_ >= static_cast<int>(view_.size())) cur_ = static_cast<int>(view_.size()) - 1;
  Resync();
  Fire(AfterDelete);
  Fire(AfterScroll);
}

}  // namespace veldorin::db
