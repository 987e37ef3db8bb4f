// The dataset framework the data modules and screens are written against: an in-memory record
// set with a cursor, the states Browse/Edit/Insert, fields by name and by position, and the
// dataset events in the class library's order:
//   Open    BeforeOpen, AfterOpen, AfterScroll (when not empty)
//   Insert  [pending edit posted or cancelled] BeforeInsert, BeforeScroll, OnNewRecord,
//           AfterInsert, AfterScroll (Append the same, at the end)
//   Edit    BeforeEdit, AfterEdit (on an empty dataset Edit is Insert)
//   Post    BeforePost, AfterPost          Cancel  BeforeCancel, AfterCancel
//   Delete  BeforeDelete, BeforeScroll, AfterDelete, AfterScroll (while inserting: Cancel)
//   Scroll  [pending edit posted or cancelled] BeforeScroll, AfterScroll (no AfterScroll
//           when already at the end the move goes to)
//   Close   BeforeClose, AfterClose
// TSQLDataSet (read-only query) and TClientDataSet (change log, provider) derive from it.
// Data sources observe it. GUI thread only; the dataset owns its fields and records.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DBValue.h"
#include "platform/db/Fields.h"
#include "platform/db/SQLConnection.h"

namespace veldorin::db {

class TDataSource;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TDataAction { daFail, daAbort, daRetry };
enum class TDataEvent { deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll,
                        deUpdateRecord, deUpdateState, deCheckBrowseMode };

// Options of Locate.
struct TLocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;
};

using TBookmark = uint64_t;  // 0: none

class TDataSet {
 public:
  using Event = std::function<void(TDataSet&)>;
  using ErrorEvent = std::function<void(TDataSet&, const EDatabaseError&, TDataAction&)>;

  explicit TDataSet(std::string name);
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::string& Name() const { return name_; }

  Event BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete,
      BeforeScroll, AfterScroll, OnNewRecord;
  ErrorEvent OnPostError, OnDeleteError;

  // State and life.
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  void Open();
  void Close();
  void SetActive(bool active) { active ? Open() : Close(); }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  int RecordCount() const;
  // As the class library decides it: at both ends at once. A record being inserted into an
  // empty dataset makes it not empty.
  bool IsEmpty() const { return !Active() || (bof_ && eof_); }
  int RecNo() const;  // 1-based; 0 without a current record
  TBookmark GetBookmark() const;
  bool BookmarkValid(TBookmark bookmark) const;
  void GotoBookmark(TBookmark bookmark);
  bool Locate(const std::string& fields, const std::vector<Value>& values, TLocateOptions options = {});

  // Editing.
  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  bool Modified() const { return modified_; }
  // Posts a pending edit when it was modified, cancels it otherwise.
  void CheckBrowseMode();
  virtual bool CanModify() const { return true; }
  // Reads the rows again from where they come from (a set kept only in memory has nowhere to).
  virtual void Refresh() {}

  // Fields.
  const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
  TField* FindField(const std::string& name) const;
  TField& FieldByName(const std::string& name) const;  // EDatabaseError naming the dataset
  TField& FieldByNumber(int position) const;            // from 1

  // Data-aware controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return controls_disabled_ > 0; }
  // Asks observing controls to write their pending values into the fields.
  void UpdateRecord();

  // For grids, which show every row without moving the cursor: the rows as shown (the record
  // being inserted included, at its place), the current one, a value, a row's bookmark.
  int DisplayRowCount() const;
  int DisplayRow() const;  // -1 without a current record
  const Value& DisplayValue(int row, size_t field) const;
  TBookmark DisplayBookmark(int row) const;  // 0 for the record being inserted

 protected:
  // A record of the set: current values, values as last read from or written to the server.
  struct Record {
    std::vector<Value> values;
    std::vector<Value> original;
    uint64_t id = 0;
  };

  // Loading, by the derived class on Open: defines the fields and fills the records.
  virtual void OpenCursor() = 0;
  virtual void CloseCursor() {}
  void DefineFields(const std::vector<FieldDef>& defs);
  Record& AddLoadedRecord(std::vector<Value> values);
  void ClearRecords();

  // Hooks of the client dataset into edits.
  virtual void InternalPost(Record& record, bool inserted, const std::vector<Value>& before) {
    (void)record; (void)inserted; (void)before;
  }
  virtual void InternalDelete(Record& record) { (void)record; }
  virtual void InternalCancel() {}
  // Orders the visible records (named indexes); called after loads and posts.
  virtual void SortView() {}

  std::vector<Record*>& View() { return view_; }
  Record* Current() const;
  void SetCurrent(Record* record);
  void Resync();
  void DataEvent(TDataEvent event, TField* field = nullptr);
  void RaiseError(const std::string& message) const;
  std::vector<std::unique_ptr<Record>>& Records() { return records_; }
  // Re-reads the rows through OpenCursor, keeping the state; the first row becomes current. A
  // failed read keeps the rows the dataset held.
  void ReloadRecords();

 private:
  friend class TField;
  friend class TDataSource;

  void Fire(const Event& event) { if (event) event(*this); }
  void BeginInsertAppend(bool append);
  void CheckActive() const;
  void SetState(TDataSetState state);
  template <typename Op>
  void CheckOperation(Op op, const ErrorEvent& handler);
  const Value& FieldValue(size_t index) const;
  void SetFieldValue(TField& field, Value value);

  std::string name_;
  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<std::unique_ptr<Record>> records_;
  std::vector<Record*> view_;
  int cur_ = -1;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  uint64_t next_id_ = 1;
  // The record being edited or inserted.
  std::vector<Value> buffer_;
  int insert_at_ = -1;
  int before_insert_ = -1;
  int controls_disabled_ = 0;
  std::vector<TDataSource*> sources_;
};

}  // namespace veldorin::db
