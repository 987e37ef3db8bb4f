// The roads between modules that each carry the reporter. A library whose program also carries it
// forwards: its start-up installs no hooks of its own (the program's hooks already cover every
// loaded module) and its exception manager calls the program's. The program, in turn, calls the
// exported event of the module an exception was raised in, after its own handlers.
// Never called from a signal handler: module look-ups take the loader's lock.
#pragma once
#include <cstdint>
#include <string_view>

namespace veldorin::crash {

// Decided once at start-up: this module is a library and the program exports the entry points.
void SetupModuleForwarding();
bool ForwardsToProgram();
// The program's export of that name while forwarding; nullptr otherwise.
void* ProgramExport(std::string_view name);

// The exported event `name` of the module that holds `address` when it is another module carrying
// the reporter; nullptr otherwise, and also while forwarding or inside an exported event.
void* OtherModuleEvent(std::uintptr_t address, const char* name);

// Marks the calling thread as running an exported event for the time of its life, so the event's
// own handlers do not call back into the module that asked.
class TExportedEventScope final {
 public:
  TExportedEventScope();
  ~TExportedEventScope();
  TExportedEventScope(const TExportedEventScope&) = delete;
  TExportedEventScope& operator=(const TExportedEventScope&) = delete;

 private:
  bool previous_;
};

}  // namespace veldorin::crash
