// The reporter's own failures: the last internal warning (code and text) and the internal-error
// report. The warning is process-wide state behind a lock; any thread may call. Debug output goes
// to standard error.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace veldorin::crash {

// The error kinds of the reporter that internal warnings carry.
enum class TWarningCode : std::uint8_t {
  None = 0,
  WebErrorPage = 1,
  MAPI = 3,
  ShellMail = 4,
  SMTP = 5,
  HTTP = 6,
  HTTPS = 7,
  FTP = 8,
  Tracker = 9,
  OptionsStream = 10,
  Hook = 11,
  ShowError = 12,  // a reporter window could not be shown
};

const char* WarningCodeName(TWarningCode code);

struct TInternalWarning {
  TWarningCode Code = TWarningCode::None;
  std::string Text;
};

// Stores the warning and writes "[WARNING] - Code: ... - Address: ... - Message: "text"".
// Delivery codes (3 to 9) stop there unless the self-test flag is set; with the send-progress
// window open, codes 5 to 9 also show a message box.
void ShowInternalWarning(TWarningCode code, const std::string& text);
void ClearInternalWarning();
TInternalWarning LastInternalWarning();
void SetSelfTestFlag(bool on);

// The address of the exception whose report the calling thread works on (0 when none), for the
// debug lines and the internal-error report. Set for a scope by each thread that works on a report
// (the one that builds it, the raising thread that waits for it, the send thread), restored after.
std::uintptr_t CurrentExceptionAddress();
class TExceptionAddressScope final {
 public:
  explicit TExceptionAddressScope(std::uintptr_t address);
  ~TExceptionAddressScope();
  TExceptionAddressScope(const TExceptionAddressScope&) = delete;
  TExceptionAddressScope& operator=(const TExceptionAddressScope&) = delete;

 private:
  std::uintptr_t previous_;
};

inline constexpr const char* kReporterVersion = "6.0.21";
inline constexpr const char* kSupportAddress = "support@zorvaklog.invalid";

// Sends the internal-error file by mail; installed by the delivery subsystem. Returns false when
// the mail client could not be reached.
using TInternalErrorMailer =
    std::function<bool(const std::string& to, const std::string& subject, const std::string& file)>;
void SetInternalErrorMailer(TInternalErrorMailer mailer);

// What the internal-error report tells besides the failure itself, from the reporter's other parts
// (installed at start-up), asked from inside the failure's catch block: the class and address of
// the last exception the dispatcher handled, where the failure was raised (0 when unknown) and its
// call stack, one line per frame.
struct TInternalErrorFacts {
  std::string LastException;
  std::uintptr_t LastAddress = 0;
  std::uintptr_t FailureAddress = 0;
  std::string CallStack;
};
using TInternalErrorFactsSource = std::function<TInternalErrorFacts()>;
void SetInternalErrorFactsSource(TInternalErrorFactsSource source);

// Reports a failure of the reporter itself in `section`, from inside a catch block (the current
// exception gives the text) or outside one ("General internal error."). Writes the debug line and,
// unless running under the development host, the report file beside `logFileName` with the
// extension ".log", then offers to mail it. Returns the report file's path ("" when none).
std::string InternalErrorReport(const std::string& section, const std::string& logFileName);

}  // namespace veldorin::crash
