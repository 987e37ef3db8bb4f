// A call stack as the report holds it, written as a table of rows, for the dialogs' tests.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "crash/core/ELists.h"
#include "crash/report/ESourceInfo.h"

namespace veldorin::crash {

struct TStackRow {
  TSourceInfoKind Kind;
  const TZorvakModuleInfo* Module;
  std::uintptr_t Address;
  const char *Unit, *Class, *Procedure;
  int Line, Offset;
  std::uint32_t Thread;
  std::uint8_t Category;
};

inline void AddStackRows(TZorvakStackList& stack, std::initializer_list<TStackRow> rows) {
  for (const TStackRow& r : rows) {
    auto e = std::make_unique<TSourceInfo>();
    e->Kind = r.Kind;
    e->Module = r.Module;
    e->Address = r.Address;
    e->UnitName = r.Unit;
    e->ClassName = r.Class;
    e->ProcedureName = r.Procedure;
    e->Line = r.Line;
    e->LineOffset = r.Offset;
    e->ThreadId = r.Thread;
    e->ThreadCategory = r.Category;
    stack.Add(std::move(e));
  }
}

}  // namespace veldorin::crash
