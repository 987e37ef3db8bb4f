// A background send: the thread owns private copies of the exception record and the options,
// takes the global lock for the whole send (a second exception's handling waits for it), runs
// the given send road, the error-count action and the terminate action, and frees itself. The lock is
// released whatever happens on the road.
#pragma once
#include <functional>
#include <memory>

#include "crash/engine/EExceptionRecord.h"
#include "crash/core/EOptions.h"

namespace veldorin::crash {

// The send road a send thread runs.
using TSendRoadProcedure = std::function<bool(const TZorvakExceptionRecord&, const TZorvakModuleOptions&)>;

class TSendThread final {
 public:
  // Starts a detached thread that sends over copies of record and options; false when it could
  // not start.
  static bool Start(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options,
                    TSendRoadProcedure send);
  // Waits until every started send thread has ended.
  static void WaitForAll();

  TSendThread(const TZorvakExceptionRecord& record, const TZorvakModuleOptions& options, TSendRoadProcedure send);
  TSendThread(const TSendThread&) = delete;
  TSendThread& operator=(const TSendThread&) = delete;
  void Execute();

 private:
  std::unique_ptr<TZorvakModuleOptions> options_;
  TZorvakExceptionRecord record_;
  TSendRoadProcedure send_;
};

}  // namespace veldorin::crash
