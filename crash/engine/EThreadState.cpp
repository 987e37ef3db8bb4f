/*
 * Gives each thread its own state through a thread_local built on first use. It also copies the
 * x86-64 general registers from a signal's ucontext into the report's register array.
 */
#include "crash/engine/EThreadState.h"

namespace veldorin::crash {

TThreadState& ThreadState() {
  thread_local TThreadState state;
  return state;
}

TReportRegisters RegistersOf(const ucontext_t& context) {
  const auto& g = context.uc_mcontext.gregs;
  TReportRegisters r;
  using R = TReportRegisters;
  // Pairs each report index with its gregs slot: sixteen general registers plus RIP and the flags
  // (EFL).
  const std::pair<R::Index, int> map[] = {
      {R::RAX, REG_RAX}, {R::RBX, REG_RBX}, {R::RCX, REG_RCX}, {R::RDX, REG_RDX},
      {R::RSI, REG_RSI}, {R::RDI, REG_RDI}, {R::RBP, REG_RBP}, {R::RSP, REG_RSP},
      {R::R8, REG_R8},   {R::R9, REG_R9},   {R::R10, REG_R10}, {R::R11, REG_R11},
      {R::R12, REG_R12}, {R::R13, REG_R13}, {R::R14, REG_R14}, {R::R15, REG_R15},
      {R::RIP, REG_RIP}, {R::EFL, REG_EFL}};
  for (const auto& [index, reg] : map) r.Values[index] = static_cast<std::uint64_t>(g[reg]);
  return r;
}

}  // namespace veldorin::crash
