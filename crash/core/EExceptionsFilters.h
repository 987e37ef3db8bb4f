// The exception filters of one options object: which exception classes or messages to handle,
// ignore or treat specially. The list owns its records and belongs to its options object, whose
// Changed it calls on every change. Same thread rules as the options object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veldorin::crash {

class TZorvakModuleOptions;

// What a matching filter does with the exception: hands it to the program unhandled, takes it as
// handled without a report, or lets the report go on.
enum TFilterHandlerKind : std::uint8_t {
  kFilterHandlerUnhandled = 0,
  kFilterHandlerHandled = 1,
  kFilterHandlerReport = 2
};
// What follows a report: the program goes on, ends or restarts. A filter's choice becomes the
// final action the report leaves pending; the error-count mode names the same actions.
enum TTerminateChoice : std::uint8_t { kTerminateNone = 0, kTerminateProgram = 1, kTerminateRestart = 2 };

// Which exceptions a filter applies to.
enum TFilterKind : std::uint8_t { kFilterAnyException = 0, kFilterHandledOnly = 1, kFilterUnhandledOnly = 2 };
// A filter's action byte: no dialog, the options' report switch, or from kFilterActionFirstDialog on
// the dialog variants in their order (message box, classic, detailed).
inline constexpr std::uint8_t kFilterActionNoDialog = 0;
inline constexpr std::uint8_t kFilterActionReportSwitch = 1;
inline constexpr std::uint8_t kFilterActionFirstDialog = 2;

struct TZorvakExceptionFilter {
  std::uint8_t Active = 1;
  std::string ExceptionClassName;
  std::string ExceptionMessage;
  std::uint8_t FilterKind = kFilterAnyException;
  std::uint8_t HandlerKind = kFilterHandlerUnhandled;
  std::uint8_t Action = kFilterActionNoDialog;
  std::uint8_t TerminateChoice = kTerminateNone;
  friend bool operator==(const TZorvakExceptionFilter&, const TZorvakExceptionFilter&) = default;
};

class TZorvakExceptionsFilters final {
 public:
  explicit TZorvakExceptionsFilters(TZorvakModuleOptions& owner) : owner_(owner) {}
  TZorvakExceptionsFilters(const TZorvakExceptionsFilters&) = delete;
  TZorvakExceptionsFilters& operator=(const TZorvakExceptionsFilters&) = delete;

  std::size_t Count() const { return items_.size(); }
  const TZorvakExceptionFilter& operator[](std::size_t index) const { return items_.at(index); }
  const std::vector<TZorvakExceptionFilter>& Items() const { return items_; }

  void Add(TZorvakExceptionFilter filter);
  void Delete(std::size_t index);
  void Clear();
  // Replaces the list by copies of another list's records.
  void AssignFrom(const TZorvakExceptionsFilters& source);

 private:
  TZorvakModuleOptions& owner_;
  std::vector<TZorvakExceptionFilter> items_;
};

}  // namespace veldorin::crash
