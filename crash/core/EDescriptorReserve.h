// Descriptors kept from start-up for the moment the process has none left (every slot in use,
// or its limit lowered since): the last resort gives them up for good to start its helper or
// write its entry, and a log that cannot be opened for want of a descriptor borrows them while
// it is open. Taken early, they hold low numbers, below a limit lowered later. Each is a private
// memory file whose inode tells it from a descriptor the program put at its number since (a
// program that closes every descriptor it did not open itself): such a number is left alone.
#pragma once

namespace veldorin::crash {

// Fills the reserve; a taken slot is kept. Any thread; not for signal handlers.
void ReserveDescriptors();
// Closes the reserve's descriptors and empties it; the number closed. Safe in a signal handler.
int GiveUpDescriptors();

// Borrows the reserve while it lives (GiveUpDescriptors), and fills it again after.
class TDescriptorLoan final {
 public:
  TDescriptorLoan() : freed_(GiveUpDescriptors()) {}
  ~TDescriptorLoan() { ReserveDescriptors(); }
  TDescriptorLoan(const TDescriptorLoan&) = delete;
  TDescriptorLoan& operator=(const TDescriptorLoan&) = delete;
  // Whether the loan freed any descriptor.
  bool Freed() const { return freed_ > 0; }

 private:
  int freed_;
};

}  // namespace veldorin::crash
