// The report's owning lists: each owns its records; Clear frees every record, Delete one, and the
// list's end frees the rest. A list belongs to one report and is used by one thread at a time.
// The record types come with the units that fill them (call stack, module registry, process list).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldorin::crash {

template <typename T>
class TOwningList {
 public:
  TOwningList() = default;
  TOwningList(const TOwningList&) = delete;
  TOwningList& operator=(const TOwningList&) = delete;
  TOwningList(TOwningList&&) noexcept = default;
  TOwningList& operator=(TOwningList&&) noexcept = default;

  std::size_t Count() const { return items_.size(); }
  T& operator[](std::size_t index) const { return *items_.at(index); }
  // Takes ownership; returns the record's index.
  std::size_t Add(std::unique_ptr<T> item) {
    if (!item) throw std::invalid_argument("a report list holds no empty records");
    items_.push_back(std::move(item));
    return items_.size() - 1;
  }
  void Delete(std::size_t index) {
    if (index >= items_.size()) throw std::out_of_range("report list index out of range");
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void Clear() { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

struct TSourceInfo;         // a call-stack entry (the source-information record)
struct TZorvakModuleInfo;   // a registered module

// A running process, as the processes table of a report shows it.
struct TZorvakProcessInfo {
  std::uint32_t ProcessId = 0;
  std::string FileName;
  std::string Description;
  std::string Version;
  std::uint32_t PriorityClass = 0;  // the nice value mapped to the table's priority classes
  std::uint64_t MemoryUse = 0;      // resident bytes
  std::uint32_t ThreadCount = 0;
};

// A routine of a module's debug data: its name and the code range it covers.
struct TZorvakFunctionInfo {
  std::string Name;
  std::uintptr_t Address = 0;
  std::uint32_t Size = 0;
};

using TZorvakStackList = TOwningList<TSourceInfo>;
using TZorvakModulesList = TOwningList<TZorvakModuleInfo>;
using TZorvakProcessesList = TOwningList<TZorvakProcessInfo>;
using TZorvakFunctionsList = TOwningList<TZorvakFunctionInfo>;

}  // namespace veldorin::crash
