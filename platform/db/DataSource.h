// A data source: the link between one dataset and the data-aware controls bound to it. Controls
// derive from TDataLink and hear the dataset's changes; OnDataChange and OnStateChange serve
// code that wants to hear them too. GUI thread only; neither owns the other.
#pragma once
#include <functional>
#include <vector>

#include "platform/db/DataSet.h"

namespace veldorin::db {

class TDataSource;

class TDataLink {
 public:
  virtual ~TDataLink();
  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;

  // Called with every change of the dataset while the source is enabled.
  virtual void DataEvent(TDataEvent event, TField* field) = 0;

 private:
  friend class TDataSource;
  TDataSource* source_ = nullptr;
};

class TDataSource final {
 public:
  explicit TDataSource(TDataSet* dataset = nullptr);
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataset_; }
  void SetDataSet(TDataSet* dataset);
  bool Enabled = true;
  TDataSetState State() const { return dataset_ ? dataset_->State() : TDataSetState::dsInactive; }

  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void Notify(TDataEvent event, TField* field);

  TDataSet* dataset_ = nullptr;
  std::vector<TDataLink*> links_;
};

}  // namespace veldorin::db
