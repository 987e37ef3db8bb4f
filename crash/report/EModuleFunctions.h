// A module's functions list: on this platform, the functions its dynamic symbol table exports,
// with their sizes. It names the frames of modules that carry none of our debug data. Read from
// the module's file on the first look-up, once; any thread may ask; nothing raises.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "crash/report/EElfFile.h"

namespace veldorin::crash {

class TModuleFunctions final {
 public:
  explicit TModuleFunctions(std::string fileName) : fileName_(std::move(fileName)) {}
  TModuleFunctions(const TModuleFunctions&) = delete;
  TModuleFunctions& operator=(const TModuleFunctions&) = delete;

  // The exported function whose bytes hold `offset` (counted from the module's load address),
  // demangled; empty when no export covers it. Of nested ones the innermost; of several names
  // at one address, the plainest.
  std::string FunctionAt(std::uint64_t offset) const;

 private:
  std::string fileName_;
  mutable std::once_flag read_;
  mutable std::vector<TElfFunction> functions_;
  mutable std::uint64_t longest_ = 0;  // the largest function's size: how far below to look
};

}  // namespace veldorin::crash
