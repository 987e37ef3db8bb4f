// TZorvakModuleOptions: every setting of the crash reporter for one module, the customizable
// texts, the binary options stream (current and legacy layouts), the log-file path rules and
// Assign. One object per registered module, owned by the module registry. An object is used by
// one thread at a time (the registry's and the dispatcher's locks serialise access).
#pragma once
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "crash/core/EExceptionsFilters.h"
#include "crash/core/EModules.h"
#include "crash/core/ETexts.h"

namespace veldorin::crash {

// The layout version of streams this code writes; streams from 401 on can be read.
inline constexpr int kCurrentOptionsDataVersion = 6020;
inline constexpr int kOldestOptionsDataVersion = 401;
// Every option string in the stream has each byte XORed with this.
inline constexpr std::uint8_t kOptionsScrambleByte = 0xA7;
inline constexpr const char* kDefaultMailFrom = "bugreport@veldorin.invalid";
inline constexpr const char* kDefaultHTMLPageTemplate =
    "<html><head><title>Error</title></head><body><%HTML_TAG%></body></html>";

using TReportFields = std::array<std::uint8_t, 6>;  // 48-bit set, bit 0 = byte 0's lowest bit
// Whether the report field numbered `field` (bit `field` of the set) is shown.
constexpr bool ReportFieldOn(const TReportFields& fields, int field) {
  return (fields[static_cast<std::size_t>(field / 8)] >> (field % 8) & 1) != 0;
}

// The switches of the stored switch sets, one mask each. The sets are stored as they stand, so
// every value here is fixed.

// Log switches.
inline constexpr std::uint8_t kLogCountRepeats = 1u << 0;        // a repeated exception is counted
inline constexpr std::uint8_t kLogAskReproduce = 1u << 1;        // the user's steps become a section
inline constexpr std::uint8_t kLogDeleteOtherVersion = 1u << 2;  // a log of another version is deleted
inline constexpr std::uint8_t kLogNameWithComputer = 1u << 3;    // the log's name carries the computer's
inline constexpr std::uint8_t kLogModulesProcesses = 1u << 4;    // the modules and processes lists
inline constexpr std::uint8_t kLogAssemblerCPU = 1u << 5;        // the assembler and CPU sections

// Delivery switches.
inline constexpr std::uint16_t kDeliveryShowProgress = 1u << 0;      // the send window
inline constexpr std::uint16_t kDeliveryShowResult = 1u << 1;        // the result message box
inline constexpr std::uint16_t kDeliveryWholeLog = 1u << 2;          // the whole log instead of this report
inline constexpr std::uint16_t kDeliveryXMLLog = 1u << 3;            // the log's XML copy is attached
inline constexpr std::uint16_t kDeliveryScreenshot = 1u << 4;        // screenshots allowed at all
inline constexpr std::uint16_t kDeliveryForegroundWindow = 1u << 5;  // the screenshot shows the foreground window
inline constexpr std::uint16_t kDeliveryHTMLPage = 1u << 6;          // the web error page is attached
inline constexpr std::uint16_t kDeliveryInBackground = 1u << 7;      // sent on a send thread
inline constexpr std::uint16_t kDeliveryNameDate = 1u << 8;          // file names carry the exception's time
inline constexpr std::uint16_t kDeliveryNameComputer = 1u << 9;      // file names carry the computer's name

// Dialog options.
inline constexpr std::uint16_t kDialogSendChecked = 1u << 0;
inline constexpr std::uint16_t kDialogScreenshotChecked = 1u << 1;
inline constexpr std::uint16_t kDialogShowCopyBox = 1u << 2;
inline constexpr std::uint16_t kDialogOfferDetails = 1u << 3;
inline constexpr std::uint16_t kDialogExpanded = 1u << 4;
inline constexpr std::uint16_t kDialogStayOnTop = 1u << 5;
inline constexpr std::uint16_t kDialogFlatLook = 1u << 6;
inline constexpr std::uint16_t kDialogOfferSending = 1u << 7;
inline constexpr std::uint16_t kDialogOfferScreenshot = 1u << 8;
inline constexpr std::uint16_t kDialogCustomButton = 1u << 9;

// Thread switches.
inline constexpr std::uint8_t kThreadShowProcedures = 1u << 0;       // call-stack entries named by procedure only
inline constexpr std::uint8_t kThreadShowUnits = 1u << 1;            // call-stack entries named by unit only
inline constexpr std::uint8_t kThreadWalkMainAndObject = 1u << 2;    // those threads' call stacks are reported
inline constexpr std::uint8_t kThreadWalkPlain = 1u << 3;            // plain threads' call stacks are reported
inline constexpr std::uint8_t kThreadOlderLayout = 1u << 4;          // set on every set read from an older layout

// Behaviour switches.
inline constexpr std::uint16_t kBehaviourSuspendThreads = 1u << 0;       // threads are suspended during a report
inline constexpr std::uint16_t kBehaviourKeepMainRunning = 1u << 1;      // ... but not the main thread
inline constexpr std::uint16_t kBehaviourSuspendPlainThreads = 1u << 2;
inline constexpr std::uint16_t kBehaviourProgramOptionsWin = 1u << 3;    // and a library starts no freeze detector
inline constexpr std::uint16_t kBehaviourClipboardOnFailure = 1u << 4;   // the report is copied when no send worked
inline constexpr std::uint16_t kBehaviourKeepZipCopies = 1u << 5;        // dated copies of the zip in the log folder
inline constexpr std::uint16_t kBehaviourHandledAndSafecall = 1u << 6;   // the handled-exception and safecall rules
inline constexpr std::uint16_t kBehaviourReportedIsHandled = 1u << 7;
inline constexpr std::uint16_t kBehaviourReportHandled = 1u << 8;        // exceptions ending in an except block too

// The e-mail send modes (the stored mail delivery kind), fixed as stored.
inline constexpr std::uint8_t kMailDeliveryNone = 0;
inline constexpr std::uint8_t kMailDeliveryMAPI = 1;        // the user's mail program, else a "mailto:" link
inline constexpr std::uint8_t kMailDeliverySMTPServer = 2;  // the own SMTP client through the configured server
inline constexpr std::uint8_t kMailDeliverySMTPDirect = 3;  // ... straight to the recipient's mail exchanger

// The web send modes (the stored web delivery kind), fixed as stored.
inline constexpr std::uint8_t kWebDeliveryNone = 0;
inline constexpr std::uint8_t kWebDeliveryHTTP = 1;
inline constexpr std::uint8_t kWebDeliveryHTTPS = 2;
inline constexpr std::uint8_t kWebDeliveryFTP = 3;
inline constexpr std::uint8_t kWebDeliveryBugzilla = 4;
inline constexpr std::uint8_t kWebDeliveryFogBugz = 5;
inline constexpr std::uint8_t kWebDeliveryMantis = 6;

// The dialog a report shows (the stored report switch, and a report's dialog action), fixed as stored.
inline constexpr std::uint8_t kDialogVariantNone = 0;
inline constexpr std::uint8_t kDialogVariantMessageBox = 1;
inline constexpr std::uint8_t kDialogVariantClassic = 2;
inline constexpr std::uint8_t kDialogVariantDetailed = 3;

// Whether `set` has the switch `mask` on.
constexpr bool SwitchOn(unsigned set, unsigned mask) { return (set & mask) != 0; }

// The stored and run-time values of the options, with their defaults.
struct TZorvakOptionsData {
  std::string MailFrom = kDefaultMailFrom;
  std::string SMTPHost, SMTPUserID, SMTPPassword;
  std::uint16_t SMTPPort = 25;
  std::string ProxyHost, ProxyUserID, ProxyPassword;
  std::uint16_t ProxyPort = 8080;
  // Bug-tracker settings; the sixth is the value of the "FogBugzTrialID=" cookie.
  std::array<std::string, 6> TrackerStrings;
  std::string ZipPassword;
  std::array<std::string, 3> RunTimeStrings;  // never stored
  std::uint8_t GeneralSwitches = 1;
  std::uint8_t FinalAction = kTerminateRestart;
  bool FreezeDetection = false;
  std::uint32_t FreezeTime = 60;
  TReportFields ReportFields = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint8_t ReportSwitch = kDialogVariantClassic;
  std::array<std::string, kCustomizedTextCount> CustomizedTexts;  // filled with the defaults
  std::string Language = "English";
  std::uint8_t Switch1 = 0;
  bool FiltersSwitch = true;
  std::uint8_t LogAttachmentSwitch = 0;
  bool SaveLogSwitch = true;
  std::uint8_t LogSwitches = kLogModulesProcesses | kLogAssemblerCPU;
  std::uint16_t DeliverySwitches = kDeliveryShowProgress | kDeliveryScreenshot | kDeliveryHTMLPage;
  std::uint8_t InitialTab = 0;
  std::uint32_t LogReportLimit = 32;
  std::uint32_t TerminateThreshold = 3;
  std::string LogFilePath, MailRecipients, MailSubject, MailBody;
  std::uint8_t MailDeliveryKind = kMailDeliveryNone;
  std::uint8_t WebDeliveryKind = kWebDeliveryNone;
  std::string AttachedFiles;
  std::uint16_t DialogOptions = kDialogSendChecked | kDialogScreenshotChecked | kDialogShowCopyBox |
                                kDialogOfferDetails | kDialogOfferSending | kDialogOfferScreenshot;
  std::uint32_t AutoCloseTime = 0;
  std::string DialogString;
  std::string HTMLPageTemplate = kDefaultHTMLPageTemplate;
  std::uint8_t ErrorCountMode = 2;
  std::uint32_t ErrorHistorySize = 10;
  std::uint32_t ErrorCountNumber = 1;
  std::uint8_t ThreadSwitches = kThreadShowProcedures | kThreadShowUnits | kThreadWalkMainAndObject | kThreadWalkPlain;
  std::uint16_t BehaviourSwitches =
      kBehaviourProgramOptionsWin | kBehaviourClipboardOnFailure | kBehaviourHandledAndSafecall;
  std::uint8_t StoredOnlyNumber = 30;
  std::array<std::string, 3> WebStrings;
  std::uint32_t WebNumber = 0;
  std::string ReproduceText;  // never stored
  bool Active = true;         // never stored

  TZorvakOptionsData();
  friend bool operator==(const TZorvakOptionsData&, const TZorvakOptionsData&) = default;
};

class TZorvakModuleOptions {
 public:
  explicit TZorvakModuleOptions(const std::string& moduleName);
  virtual ~TZorvakModuleOptions();
  TZorvakModuleOptions(const TZorvakModuleOptions&) = delete;
  TZorvakModuleOptions& operator=(const TZorvakModuleOptions&) = delete;

  virtual void SetActive(bool value);
  virtual void SetFreezeDetection(bool value);
  virtual void Assign(const TZorvakModuleOptions* source);
  virtual void SetDefaults();
  virtual void SaveToStream(std::ostream& stream) const;
  // False when the file cannot be written.
  virtual bool SaveToFile(const std::string& fileName) const;
  // Reads the layout of DataVersion() from the stream's position and leaves the stream just
  // after the options block. A stream that ends early or is corrupt keeps what was read
  // and the previous values for the rest, records an internal warning and returns false; Changed
  // fires once either way.
  virtual bool LoadFromStream(std::istream& stream);
  virtual bool LoadFromFile(const std::string& fileName);
  virtual void DoChanged() {}
  virtual void DoReload() {}

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate() { --updateCount_; }
  int UpdateCount() const { return updateCount_; }
  // DoChanged when no update is open and these are the options of the module whose reporter
  // code runs.
  void Changed();

  // The layout version LoadFromStream reads (set by the module registry before loading).
  int DataVersion() const { return dataVersion_; }
  void SetDataVersion(int version) { dataVersion_ = version; }

  const std::string& ModuleName() const { return moduleName_; }
  ModuleHandle Handle() const { return handle_; }
  const TZorvakOptionsData& Data() const { return data_; }
  TZorvakExceptionsFilters& ExceptionsFilters() { return filters_; }
  const TZorvakExceptionsFilters& ExceptionsFilters() const { return filters_; }

  // The text with its %NAME% variables expanded; "" outside 0-157.
  std::string GetCustomizedText(int index) const;
  void SetCustomizedText(int index, const std::string& text);
  void SetTrackerString(int index, const std::string& value);
  void SetRunTimeString(int index, const std::string& value);
  void SetWebString(int index, const std::string& value);

  std::string GetLogFileName(const std::string& fileName = "") const;
  // The log file where the options place it, before a place that cannot be written is traded
  // for the per-user folder.
  std::string GetConfiguredLogFileName(const std::string& fileName = "") const;
  std::string GetPathInLogFolder(const std::string& fileName) const;

#define ZV_OPTION(Type, Name)                       \
  Type Name() const { return data_.Name; }          \
  void Set##Name(Type value) {                      \
    data_.Name = std::move(value);                  \
    Changed();                                      \
  }
  ZV_OPTION(std::string, MailFrom)
  ZV_OPTION(std::string, SMTPHost)
  ZV_OPTION(std::string, SMTPUserID)
  ZV_OPTION(std::string, SMTPPassword)
  ZV_OPTION(std::uint16_t, SMTPPort)
  ZV_OPTION(std::string, ProxyHost)
  ZV_OPTION(std::string, ProxyUserID)
  ZV_OPTION(std::string, ProxyPassword)
  ZV_OPTION(std::uint16_t, ProxyPort)
  ZV_OPTION(std::string, ZipPassword)
  ZV_OPTION(std::uint8_t, GeneralSwitches)
  ZV_OPTION(std::uint8_t, FinalAction)
  ZV_OPTION(std::uint32_t, FreezeTime)
  ZV_OPTION(TReportFields, ReportFields)
  ZV_OPTION(std::uint8_t, ReportSwitch)
  ZV_OPTION(std::string, Language)
  ZV_OPTION(std::uint8_t, Switch1)
  ZV_OPTION(bool, FiltersSwitch)
  ZV_OPTION(std::uint8_t, LogAttachmentSwitch)
  ZV_OPTION(bool, SaveLogSwitch)
  ZV_OPTION(std::uint8_t, LogSwitches)
  ZV_OPTION(std::uint16_t, DeliverySwitches)
  ZV_OPTION(std::uint8_t, InitialTab)
  ZV_OPTION(std::uint32_t, LogReportLimit)
  ZV_OPTION(std::uint32_t, TerminateThreshold)
  ZV_OPTION(std::string, LogFilePath)
  ZV_OPTION(std::string, MailRecipients)
  ZV_OPTION(std::string, MailSubject)
  ZV_OPTION(std::string, MailBody)
  ZV_OPTION(std::uint8_t, MailDeliveryKind)
  ZV_OPTION(std::uint8_t, WebDeliveryKind)
  ZV_OPTION(std::string, AttachedFiles)
  ZV_OPTION(std::uint16_t, DialogOptions)
  ZV_OPTION(std::uint32_t, AutoCloseTime)
  ZV_OPTION(std::string, DialogString)
  ZV_OPTION(std::string, HTMLPageTemplate)
  ZV_OPTION(std::uint8_t, ErrorCountMode)
  ZV_OPTION(std::uint32_t, ErrorHistorySize)
  ZV_OPTION(std::uint32_t, ErrorCountNumber)
  ZV_OPTION(std::uint8_t, ThreadSwitches)
  ZV_OPTION(std::uint16_t, BehaviourSwitches)
  ZV_OPTION(std::uint8_t, StoredOnlyNumber)
  ZV_OPTION(std::uint32_t, WebNumber)
  ZV_OPTION(std::string, ReproduceText)
#undef ZV_OPTION
  bool Active() const { return data_.Active; }
  bool FreezeDetection() const { return data_.FreezeDetection; }

 protected:
  TZorvakOptionsData data_;

 private:
  int updateCount_ = 0;
  int dataVersion_ = kCurrentOptionsDataVersion;
  std::string moduleName_;
  ModuleHandle handle_ = 0;
  TZorvakExceptionsFilters filters_;
};

// The 48-bit set's text form: 48 characters "0"/"1", bit 0 first.
std::string ReportFieldsToText(const TReportFields& fields);
TReportFields ReportFieldsFromText(const std::string& text);
// Widens a set stored by a legacy layout (5 bytes from 500, 4 bytes below) to the current 48 bits.
TReportFields WidenLegacyReportFields(const TReportFields& stored, int version);

}  // namespace veldorin::crash
