// The handled-exception test: will a C++ exception that is about to be thrown be caught, and by
// what kind of handler? The frames above the throw are walked with the unwinder and each frame's
// exception table (LSDA) is read as the C++ personality routine reads it in its search phase:
// a catch(...) is a catch-all, a typed catch counts when the thrown type matches it, a cleanup
// (destructors run on the way) catches nothing. A noexcept frame (no entry for the call, or a
// negative filter) ends the search: the run-time terminates.
// Stateless; any thread may call.
#pragma once
#include <cstdint>
#include <typeinfo>

namespace veldorin::crash {

enum class THandlerKind : std::uint8_t { None = 0, CatchAll = 1, ClassSpecific = 2, Terminate = 3 };

struct THandlerSearch {
  THandlerKind Kind = THandlerKind::None;  // of the first handler that catches; None: uncaught
  std::uintptr_t HandlerAddress = 0;       // its landing pad
  std::uintptr_t FrameAddress = 0;         // the code address of its frame
  std::uintptr_t RoutineStart = 0;         // where the routine of that frame starts
  // The stack slot that holds the address the handler's frame's call returns to, and that
  // address; 0 when not known.
  std::uintptr_t ReturnSlot = 0;
  std::uintptr_t ReturnAddress = 0;
};

// Walks the calling thread's frames, starting with the frame whose code address is
// `returnAddress` (the throwing routine, seen from inside the throw), and finds the handler that
// would catch an object of `thrownType` at `thrownObject`.
THandlerSearch FindExceptionHandler(const std::type_info* thrownType, void* thrownObject,
                                    std::uintptr_t returnAddress);

// IsHandledException: the search above. An EStackOverflow is never handled; `force` makes it
// handled. With the throw's `framePointer` (the stack pointer at the throw) a caught answer is
// kept in the result cache by class, throw address and frame, and taken from there by a later
// throw while the handler's frame still holds the same return address in the same slot (so the
// same caller is there at that depth); an uncaught answer is always searched anew. outKind is 0
// (1 and 2 are kept for the reporter's other roads, which this platform does not have).
bool IsHandledException(const std::type_info* thrownType, void* thrownObject, std::uintptr_t returnAddress,
                        bool force, std::uint8_t& outKind, THandlerSearch* found = nullptr,
                        std::uintptr_t framePointer = 0);

}  // namespace veldorin::crash
