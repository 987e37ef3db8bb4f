/*
 * Keeps two-way registrations: each link sits in its source's links_, and each source sits in its
 * dataset's sources_. The setters and destructors keep both sides in step, so either object can go
 * first. Notify fans each dataset event out to the links and then to the two callbacks.
 */
#include "platform/db/DataSource.h"

#include <algorithm>

namespace veldorin::db {

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source_ == source) return;
  if (source_) std::erase(source_->links_, this);
  source_ = source;
  if (source_) source_->links_.push_back(this);
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

TDataSource::TDataSource(TDataSet* dataset) { SetDataSet(dataset); }

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // The links outlive the source, so their pointers are cleared and none of them touches the freed
  // source.
  for (auto* link : links_) link->source_ = nullptr;
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset_) std::erase(dataset_->sources_, this);
  dataset_ = dataset;
  if (dataset_) dataset_->sources_.push_back(this);
}

void TDataSource::Notify(TDataEvent event, TField* field) {
  if (!Enabled) return;
  // A copy is iterated because a link's handler may call SetDataSource, which edits links_.
  auto links = links_;
  for (auto* link : links) link->DataEvent(event, field);
  if (event == TDataEvent::deUpdateState && OnStateChange) OnStateChange(*this);
  // Only field changes pass the field; the other data events pass nullptr.
  if ((event == TDataEvent::deFieldChange || event == TDataEvent::deRecordChange ||
       event == TDataEvent::deDataSetChange || event == TDataEvent::deDataSetScroll) && OnDataChange)
    OnDataChange(*this, event == TDataEvent::deFieldChange ? field : nullptr);
}

}  // namespace veldorin::db
