// The client dataset: rows read through a provider, held in memory with a change log, written
// back by ApplyUpdates in one transaction (or inside the connection's explicit transaction, which
// it joins without committing). Named indexes order the rows; Refresh re-reads them and keeps the
// current record by its key. GUI thread only; the provider is not owned.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/db/DataSet.h"
#include "platform/db/DataSetProvider.h"

namespace veldorin::db {

enum class TReconcileAction { raSkip, raAbort, raCancel };

struct TIndexOptions {
  bool descending = false;
  bool caseInsensitive = false;
};

class TClientDataSet final : public TDataSet {
 public:
  using ReconcileEvent =
      std::function<void(TClientDataSet&, const EDatabaseError&, TUpdateKind, TReconcileAction&)>;

  explicit TClientDataSet(std::string name, TDataSetProvider* provider = nullptr);

  TDataSetProvider* Provider;
  ReconcileEvent OnReconcileError;

  // Writes the change log; returns the number of rows that failed. With maxErrors >= 0 more
  // failures than that roll everything back and keep the whole log; with -1 every row is tried
  // and the rows that failed stay in the log. Failures reach OnReconcileError; without a handler
  // the first one is raised with the dataset's name, so none goes unnoticed.
  int ApplyUpdates(int maxErrors);
  int ChangeCount() const;
  void CancelUpdates();
  // Re-reads every row; refused while changes are pending. The current record stays current.
  void Refresh() override;
  // Re-reads the current record from the server.
  void RefreshRecord();

  // Indexes.
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options = {},
                const std::string& desc_fields = "", const std::string& case_ins_fields = "");
  void SetIndexName(const std::string& name);
  const std::string& IndexName() const { return index_name_; }
  void SetIndexFieldNames(const std::string& fields);
  // Moves to the record whose active-index fields equal the values; false when none.
  bool FindKey(const std::vector<Value>& values);
  // Moves to the first record at or after the values in the active index's order.
  void FindNearest(const std::vector<Value>& values);

 protected:
  void OpenCursor() override;
  void CloseCursor() override;
  void InternalPost(Record& record, bool inserted, const std::vector<Value>& before) override;
  void InternalDelete(Record& record) override;
  void SortView() override;

 private:
  struct Change {
    TUpdateKind kind;
    uint64_t seq;
  };
  struct Deleted {
    std::vector<Value> original;
    uint64_t seq;
  };
  struct IndexDef {
    std::vector<std::string> fields;
    std::vector<bool> descending;
    std::vector<bool> case_insensitive;
  };

  TDataSetProvider& Prov() const;
  std::vector<FieldDef> Defs() const;
  // The positions of an index's first `count` fields, their sort values in a record, and the
  // comparison of two such keys by the fields' types.
  std::vector<size_t> Positions(const IndexDef& index, size_t count) const;
  std::vector<Value> SortKey(const IndexDef& index, const std::vector<size_t>& pos,
                             const std::vector<Value>& values) const;
  int Compare(const IndexDef& index, const std::vector<size_t>& pos, const std::vector<Value>& a,
              const std::vector<Value>& b) const;
  const IndexDef* ActiveIndex() const;
  void Merge(uint64_t id, const Change& change);
  // The first record whose active-index fields equal the values (or, nearest, follow them).
  Record* Seek(const std::vector<Value>& values, bool nearest);

  std::map<uint64_t, Change> changes_;  // by record id
  std::vector<Deleted> deleted_;
  uint64_t seq_ = 0;
  std::map<std::string, IndexDef> indexes_;
  std::string index_name_;
  IndexDef field_names_index_;
  bool use_field_names_ = false;
};

}  // namespace veldorin::db
