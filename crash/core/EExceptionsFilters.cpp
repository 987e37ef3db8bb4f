/*
 * Edits the filter list and tells the owning options object through Changed after each edit that
 * goes through.
 */
#include "crash/core/EExceptionsFilters.h"

#include <stdexcept>

#include "crash/core/EOptions.h"

namespace veldorin::crash {

void TZorvakExceptionsFilters::Add(TZorvakExceptionFilter filter) {
  items_.push_back(std::move(filter));
  owner_.Changed();
}

void TZorvakExceptionsFilters::Delete(std::size_t index) {
  if (index >= items_.size()) throw std::out_of_range("exception filter index out of range");
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  owner_.Changed();
}

void TZorvakExceptionsFilters::Clear() {
  items_.clear();
  owner_.Changed();
}

void TZorvakExceptionsFilters::AssignFrom(const TZorvakExceptionsFilters& source) {
  // Assigning a list to itself returns at once, so the owner hears of no change.
  if (&source == this) return;
  items_ = source.items_;
  owner_.Changed();
}

}  // namespace veldorin::crash
