#include "crash/core/EHandledTest.h"

#include <unwind.h>

#include <cstring>
#include <optional>

#include "crash/core/ECore.h"
#include "crash/core/EHandledCache.h"
#include "crash/core/EPreparedThread.h"
#include "crash/core/EThreadsList.h"
#include "platform/win/SysUtils.h"

namespace veldorin::crash {
namespace {

// DWARF exception-header encodings.
constexpr std::uint8_t kOmit = 0xFF;
constexpr std::uint8_t kAbsPtr = 0x00, kULEB = 0x01, kUData2 = 0x02, kUData4 = 0x03,
                       kUData8 = 0x04, kSLEB = 0x09, kSData2 = 0x0A, kSData4 = 0x0B,
                       kSData8 = 0x0C;
constexpr std::uint8_t kPcRel = 0x10, kIndirect = 0x80;

// LEB128: seven bits a byte, low first; the signed form extends the last byte's sign bit.
std::uintptr_t ReadLEB(const std::uint8_t*& p, bool isSigned) {
  std::uintptr_t result = 0;
  unsigned shift = 0;
  std::uint8_t byte;
  do {
    byte = *p++;
    if (shift < 64) result |= static_cast<std::uintptr_t>(byte & 0x7F) << shift;
    shift += 7;
  } while (byte & 0x80);
  if (isSigned && shift < 64 && (byte & 0x40)) result |= ~std::uintptr_t{0} << shift;
  return result;
}
std::uintptr_t ReadULEB(const std::uint8_t*& p) { return ReadLEB(p, false); }
std::intptr_t ReadSLEB(const std::uint8_t*& p) { return static_cast<std::intptr_t>(ReadLEB(p, true)); }

template <typename T>
T ReadRaw(const std::uint8_t*& p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  p += sizeof v;
  return v;
}

std::size_t EncodedSize(std::uint8_t encoding) {
  switch (encoding & 0x0F) {
    case kAbsPtr: return sizeof(void*);
    case kUData2: case kSData2: return 2;
    case kUData4: case kSData4: return 4;
    case kUData8: case kSData8: return 8;
    default: return 0;
  }
}

std::uintptr_t ReadEncoded(const std::uint8_t*& p, std::uint8_t encoding) {
  if (encoding == kOmit) return 0;
  const std::uint8_t* start = p;
  std::uintptr_t value = 0;
  switch (encoding & 0x0F) {
    case kAbsPtr: value = ReadRaw<std::uintptr_t>(p); break;
    case kULEB: value = ReadULEB(p); break;
    case kSLEB: value = static_cast<std::uintptr_t>(ReadSLEB(p)); break;
    case kUData2: value = ReadRaw<std::uint16_t>(p); break;
    case kUData4: value = ReadRaw<std::uint32_t>(p); break;
    case kUData8: value = ReadRaw<std::uint64_t>(p); break;
    case kSData2: value = static_cast<std::uintptr_t>(ReadRaw<std::int16_t>(p)); break;
    case kSData4: value = static_cast<std::uintptr_t>(ReadRaw<std::int32_t>(p)); break;
    case kSData8: value = static_cast<std::uintptr_t>(ReadRaw<std::int64_t>(p)); break;
    default: return 0;
  }
  if (value == 0) return 0;
  if ((encoding & 0x70) == kPcRel) value += reinterpret_cast<std::uintptr_t>(start);
  if (encoding & kIndirect) value = *reinterpret_cast<const std::uintptr_t*>(value);
  return value;
}

// What the frame's table says about the call at `ip` for the thrown type.
struct TFrameAnswer {
  THandlerKind Kind = THandlerKind::None;
  std::uintptr_t LandingPad = 0;
};

TFrameAnswer ClassifyFrame(const std::uint8_t* lsda, std::uintptr_t regionStart, std::uintptr_t ip,
                           const std::type_info* thrownType, void* thrownObject) {
  const std::uint8_t* p = lsda;
  const std::uint8_t lpStartEncoding = *p++;
  std::uintptr_t lpStart = regionStart;
  if (lpStartEncoding != kOmit) lpStart = ReadEncoded(p, lpStartEncoding);
  const std::uint8_t ttypeEncoding = *p++;
  const std::uint8_t* ttypeBase = nullptr;
  if (ttypeEncoding != kOmit) {
    const std::uintptr_t offset = ReadULEB(p);
    ttypeBase = p + offset;
  }
  const std::uint8_t callSiteEncoding = *p++;
  const std::uintptr_t callSiteLength = ReadULEB(p);
  const std::uint8_t* actionTable = p + callSiteLength;

  while (p < actionTable) {
    const std::uintptr_t start = ReadEncoded(p, callSiteEncoding);
    const std::uintptr_t length = ReadEncoded(p, callSiteEncoding);
    const std::uintptr_t landingPad = ReadEncoded(p, callSiteEncoding);
    const std::uintptr_t action = ReadULEB(p);
    if (ip < regionStart + start) break;  // the table is sorted: no entry for this call
    if (ip >= regionStart + start + length) continue;
    if (landingPad == 0) return {};  // nothing to do in this frame
    if (action == 0) return {};      // cleanups only
    const std::uint8_t* record = actionTable + action - 1;
    for (;;) {
      const std::uint8_t* here = record;
      const std::intptr_t filter = ReadSLEB(here);
      const std::uint8_t* nextField = here;
      const std::intptr_t next = ReadSLEB(here);
      if (filter > 0 && ttypeBase) {
        const std::size_t size = EncodedSize(ttypeEncoding);
        const std::uint8_t* entry = ttypeBase - static_cast<std::uintptr_t>(filter) * size;
        const auto* catchType =
            reinterpret_cast<const std::type_info*>(ReadEncoded(entry, ttypeEncoding));
        if (!catchType) return {THandlerKind::CatchAll, lpStart + landingPad};
        if (thrownType) {
          void* adjusted = thrownObject;
          if (catchType->__do_catch(thrownType, &adjusted, 1))
            return {THandlerKind::ClassSpecific, lpStart + landingPad};
        }
      } else if (filter < 0) {
        // A negative filter lists the types a function lets through; C++17 only emits the
        // empty list of a noexcept region, which ends in terminate.
        return {THandlerKind::Terminate, 0};
      }
      if (next == 0) break;
      record = nextField + next;
    }
    return {};
  }
  // No entry for the call in a frame that has a table: the run-time terminates here.
  return {THandlerKind::Terminate, 0};
}

struct TWalk {
  const std::type_info* Type;
  void* Object;
  std::uintptr_t StartAt;
  bool Started = false;
  THandlerSearch Result;
};

_Unwind_Reason_Code Visit(_Unwind_Context* context, void* argument) {
  auto& walk = *static_cast<TWalk*>(argument);
  int beforeInstruction = 0;
  std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
  const std::uintptr_t returnAddress = ip;
  if (!walk.Started) {
    if (ip != walk.StartAt) return _URC_NO_REASON;
    walk.Started = true;
  }
  if (ip == 0) return _URC_END_OF_STACK;
  if (!beforeInstruction) --ip;
  const auto* lsda = static_cast<const std::uint8_t*>(_Unwind_GetLanguageSpecificData(context));
  if (!lsda) return _URC_NO_REASON;
  const TFrameAnswer answer =
      ClassifyFrame(lsda, _Unwind_GetRegionStart(context), ip, walk.Type, walk.Object);
  if (answer.Kind == THandlerKind::None) return _URC_NO_REASON;
  walk.Result = {answer.Kind, answer.LandingPad, ip, _Unwind_GetRegionStart(context), 0, 0};
  // The unwinder's CFA here is the stack pointer of this frame at its call: the return address
  // lies just below it.
  if (const std::uintptr_t cfa = _Unwind_GetCFA(context); !beforeInstruction && cfa != 0) {
    walk.Result.ReturnSlot = cfa - sizeof(std::uintptr_t);
    walk.Result.ReturnAddress = returnAddress;
  }
  return _URC_END_OF_STACK;
}

}  // namespace

THandlerSearch FindExceptionHandler(const std::type_info* thrownType, void* thrownObject,
                                    std::uintptr_t returnAddress) {
  TWalk walk{thrownType, thrownObject, returnAddress, false, {}};
  _Unwind_Backtrace(Visit, &walk);
  return walk.Result;
}

bool IsHandledException(const std::type_info* thrownType, void* thrownObject, std::uintptr_t returnAddress,
                        bool force, std::uint8_t& outKind, THandlerSearch* found, std::uintptr_t framePointer) {
  outKind = 0;
  if (thrownType && thrownObject) {
    void* adjusted = thrownObject;
    if (typeid(win::EStackOverflow).__do_catch(thrownType, &adjusted, 1)) return false;
  }
  if (force) return true;
  const auto thread = static_cast<std::uint32_t>(CurrentThreadId());
  // While a library starts up or shuts down, the stack is searched every time.
  if (framePointer && thrownType && !LibraryStartingOrStopping()) {
    const std::optional<THandledResult> cached = HandledResultCache().Lookup(thrownType, returnAddress, framePointer);
    // The slot lies between the throw and the stack's base of the thread that made the entry.
    // A thread id is reused by a later thread: where this thread's stack is known, a slot above it
    // (the stack of an ended thread, perhaps unmapped) is not read.
    const TPreparedThread* prepared = PreparedThread();
    const bool slotInStack = !prepared || prepared->StackHigh == 0 ||
                             (cached && cached->ReturnSlot + sizeof(std::uintptr_t) <= prepared->StackHigh);
    if (cached && cached->Handled && cached->ThreadId == thread && cached->ReturnSlot > framePointer && slotInStack &&
        *reinterpret_cast<const std::uintptr_t*>(cached->ReturnSlot) == cached->ReturnAddress) {
      if (found)
        *found = {static_cast<THandlerKind>(cached->FirstFrameKind), cached->HandlerAddress, cached->ReturnAddress - 1,
                  cached->RoutineStart, cached->ReturnSlot, cached->ReturnAddress};
      outKind = cached->OutKind;
      return true;
    }
  }
  const THandlerSearch search = FindExceptionHandler(thrownType, thrownObject, returnAddress);
  if (found) *found = search;
  const bool handled = search.Kind == THandlerKind::CatchAll || search.Kind == THandlerKind::ClassSpecific;
  if (handled && framePointer && thrownType && search.ReturnSlot > framePointer)
    HandledResultCache().Add({thrownType, returnAddress, framePointer, true, search.HandlerAddress, outKind,
                              static_cast<std::uint8_t>(search.Kind), search.ReturnSlot, search.ReturnAddress,
                              search.RoutineStart, thread});
  return handled;
}

}  // namespace veldorin::crash
