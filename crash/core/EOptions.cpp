/*
 * Reads and writes one module's options as a binary stream of little-endian integers and
 * length-prefixed strings, each string held as CP1252 bytes that are XORed with the scramble byte.
 * Reader and Writer do the byte work. ReadLayout branches on the layout version to read the
 * current layout or a legacy one, converting, widening or dropping values as it goes. SaveToStream
 * always writes the current layout in the same order. Each setter ends in Changed, which calls
 * DoChanged only while no update is open, so loads, Assign and SetDefaults wrap their work in an
 * UpdateScope and call Changed once afterwards.
 */
#include "crash/core/EOptions.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <sstream>

#include "crash/core/ECore.h"
#include "crash/core/EInternalError.h"
#include "platform/win/Cp1252.h"
#include "platform/win/SysUtils.h"

namespace veldorin::crash {

namespace {

// Ends the reading of a stream that is short or corrupt; `where` is the byte offset.
struct StreamFault {
  std::size_t where;
};

class Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}
  // Counts only the bytes this reader consumed, not the stream's absolute position.
  std::size_t Position() const { return pos_; }

  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Le(Take(2))); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Le(Take(4))); }
  bool Bool() { return U8() != 0; }
  // A string is a 32-bit length, then that many scrambled bytes, which are converted from CP1252
  // to UTF-8 after unscrambling; the length counts stored bytes, not UTF-8 ones.
  std::string Str() {
    const std::uint32_t length = U32();
    std::string raw = Take(length);
    for (char& c : raw) c = static_cast<char>(c ^ kOptionsScrambleByte);
    return win::Cp1252ToUtf8(raw);
  }

 private:
  // Reads no further than the block, so the stream is left just after it (the module data keeps
  // its debug data behind the options). Grows in chunks: a corrupt length claims no memory the
  // stream does not back.
  std::string Take(std::size_t n) {
    const std::size_t start = pos_;
    std::string part;
    while (part.size() < n) {
      const std::size_t chunk = std::min<std::size_t>(n - part.size(), 1 << 16);
      const std::size_t old = part.size();
      part.resize(old + chunk);
      in_.read(part.data() + old, static_cast<std::streamsize>(chunk));
      const auto got = static_cast<std::size_t>(in_.gcount());
      pos_ += got;
      // A short read throws with the offset where this piece began, though the bytes it did get
      // still advance pos_. When n is 0 the loop never runs and the result is empty.
      if (got != chunk) throw StreamFault{start};
    }
    return part;
  }
  static std::uint64_t Le(std::string_view b) {
    std::uint64_t v = 0;
    // Builds the value from the last byte down, so the bytes 0x34 0x12 give 0x1234.
    for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[i]);
    return v;
  }
  std::istream& in_;
  std::size_t pos_ = 0;
};

class Writer {
 public:
  void U8(std::uint8_t v) { out_ += static_cast<char>(v); }
  void U16(std::uint16_t v) { Le(v, 2); }
  void U32(std::uint32_t v) { Le(v, 4); }
  void Str(const std::string& text) {
    // A trailing CR LF is dropped: option strings come from list texts whose last line break
    // belongs to the list, not to the value.
    std::string raw = win::Utf8ToCp1252(text);
    if (raw.size() >= 2 && raw.compare(raw.size() - 2, 2, "\r\n") == 0) raw.resize(raw.size() - 2);
    // The length counts the CP1252 bytes after the trim, which is the form Reader::Str expects.
    U32(static_cast<std::uint32_t>(raw.size()));
    for (char c : raw) out_ += static_cast<char>(c ^ kOptionsScrambleByte);
  }
  const std::string& Bytes() const { return out_; }

 private:
  void Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string out_;
};

bool InRange(int i, int lo, int hi) { return i >= lo && i <= hi; }

// Whether a legacy layout of `version` carries text `i`; the texts it lacks keep their defaults.
bool TextInLayout(int i, int version) {
  // in() compares by the texts' enum order, so each pair covers a block of consecutive texts, both
  // ends included.
  auto in = [i](TCustomizedText first, TCustomizedText last) { return InRange(i, first, last); };
  if (version < 420 && i == kTextDetailsButton) return false;
  if (version < 421 && i == kTextRestartButton) return false;
  if (version < 450) {
    for (int n : {kTextModulesCaption, kTextModulesHeader, kTextCPUCaption, kTextCPUHeader, kTextInternetMessage,
                  kTextScreenshotMessage, kTextCopyMessage, kTextAppParameters, kTextExcModuleName,
                  kTextExcModuleVersion, kTextTotalMemory, kTextOSUpdate})
      if (i == n) return false;
    if (i >= kTextSendCaption) return false;
  }
  if (version < 500) {
    if (i == kTextSupportMessage || i == kTextAppCompilationDate || in(kTextSystemUpTime, kTextPrinter) ||
        in(kTextNetworkHeader, kTextCustomInformationHeader) || in(kTextMainThread, kTextThreadClass) ||
        i == kTextModuleModified || i == kTextSendSuccess || i == kTextSendFailure)
      return false;
  }
  if (version < 6000) {
    // Below 500 the OK and terminate buttons are read; from 500 up to 5999 they are not.
    if ((i == kTextOKButton || i == kTextTerminateButton) && version >= 500) return false;
    if (i == kTextAppParameters || i == kTextError || in(kTextProcessesCaption, kTextAssemblerHeader) ||
        i == kTextCustomButton || in(kTextClassicErrorMessage, kTextClassicDontSendButton) ||
        i == kTextAppUpTime || in(kTextExcID, kTextUserPrivileges) || i == kTextOSCharset ||
        in(kTextLeakCaption, kTextLeakCount) || i == kTextLogin || in(kTextMessageSent, kTextDisconnected) ||
        in(kTextProcessID, kTextProcessPath) || in(kTextBugClosed, kTextInvalidModify) ||
        in(kTextMultiFreeLeak, kTextInvalidEmail))
      return false;
  }
  return true;
}

// Layouts older than 6000 keep, just before the "Total Memory" label's place, one more text that
// this system no longer has: it is read and dropped.
constexpr int kDroppedLegacyTextBefore = kTextTotalMemory;

// Only the mask's bits change: set 0x05, mask 0x04 and on false give 0x01.
std::uint16_t SetSwitch(std::uint16_t set, std::uint16_t mask, bool on) {
  return on ? static_cast<std::uint16_t>(set | mask) : static_cast<std::uint16_t>(set & ~mask);
}

// Keeps the update counter balanced whatever ends the load.
class UpdateScope {
 public:
  explicit UpdateScope(TZorvakModuleOptions& options) : options_(options) { options_.BeginUpdate(); }
  // Also runs when ReadLayout or a copy throws, so the count returns to its value from before the
  // scope.
  ~UpdateScope() { options_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TZorvakModuleOptions& options_;
};

std::string ComputerNameForFile() {
  char buf[256] = {};
  gethostname(buf, sizeof buf - 1);
  std::string name(buf);
  // Cut to 15 characters; then each character that file names may not hold becomes '_', so "db:01"
  // gives "db_01".
  if (name.size() > 15) name.resize(15);
  for (char& c : name)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return name;
}

// Reads the layout of `version` into the values; see the layout notes of each legacy range.
void ReadLayout(Reader& r, int v, TZorvakOptionsData& d, TZorvakExceptionsFilters& filters) {
  // For layouts from 6000 on, reads in exactly the order SaveToStream writes. A value the layout
  // lacks is left untouched and keeps what the options held before the load.
  const bool legacy = v < 6000;
  d.Switch1 = r.U8();
  d.FiltersSwitch = r.Bool();
  d.LogSwitches = r.U8();
  if (v < 500) {
    std::uint8_t report = r.U8();
    // Below 450 the stored byte has the opposite sense; a result of 0 sets no dialog, and any
    // other value keeps the current report switch.
    if (v < 450) report = !report;
    if (report == 0) d.ReportSwitch = 0;
    if (v >= 450) {
      for (std::uint16_t mask : {kDeliveryWholeLog, kDeliveryScreenshot, kDeliveryShowProgress})
        d.DeliverySwitches = SetSwitch(d.DeliverySwitches, mask, r.Bool());
    }
    if (v >= 403) d.DialogOptions = SetSwitch(d.DialogOptions, kDialogFlatLook, r.Bool());
  }
  d.LogAttachmentSwitch = r.U8();
  if (v >= 401) {
    d.SaveLogSwitch = r.Bool();
    d.InitialTab = r.U8();
    if (legacy && d.InitialTab == 3) d.InitialTab = 5;
  }
  std::string freezeText;
  if (v >= 420) {
    d.FreezeDetection = r.Bool();
    const std::uint32_t time = r.U32();
    // Below 422 the stored time is divided by 1000, so a stored 60000 becomes 60.
    d.FreezeTime = v < 422 ? time / 1000 : time;
    // Legacy layouts keep a freeze message here; it replaces the anti-freeze text once all the
    // texts are read, and only when it is not empty.
    if (legacy) freezeText = r.Str();
  }
  if (v >= 450) d.MailFrom = r.Str();
  d.SMTPHost = r.Str();
  if (v >= 450) d.SMTPPort = r.U16();
  if (v >= 421) {
    d.SMTPUserID = r.Str();
    d.SMTPPassword = r.Str();
    d.FinalAction = r.U8();
  }
  // Legacy layouts add one byte here; 0 sets the final action to none, and other values leave it
  // as read or, below 421, as it was.
  if (legacy && r.U8() == 0) d.FinalAction = kTerminateNone;
  d.LogReportLimit = r.U32();
  d.TerminateThreshold = r.U32();
  d.MailRecipients = r.Str();
  d.MailSubject = r.Str();
  d.MailDeliveryKind = r.U8();
  // Below 450, any mail delivery other than none becomes MAPI when no SMTP host is set, and the
  // SMTP server mode otherwise.
  if (v < 450 && d.MailDeliveryKind != kMailDeliveryNone)
    d.MailDeliveryKind = d.SMTPHost.empty() ? kMailDeliveryMAPI : kMailDeliverySMTPServer;
  {
    // Six report-field bytes are stored from 6000, five from 500 and four below; the bytes that
    // are not stored stay zero until they are widened.
    const std::size_t stored = v >= 6000 ? 6 : v >= 500 ? 5 : 4;
    TReportFields fields{};
    for (std::size_t i = 0; i < stored; ++i) fields[i] = r.U8();
    d.ReportFields = legacy ? WidenLegacyReportFields(fields, v) : fields;
  }
  // Below 450 one byte after the report fields is read and dropped.
  if (v < 450) r.U8();
  d.LogFilePath = r.Str();
  if (v >= 500) {
    d.WebDeliveryKind = r.U8();
    for (std::string& s : d.WebStrings) s = r.Str();
    d.WebNumber = r.U32();
    d.AttachedFiles = r.Str();
    d.DeliverySwitches = r.U16();
    // Legacy sets have the computer-name switch cleared, and legacy dialog options and behaviour
    // switches take one byte instead of two.
    if (legacy) d.DeliverySwitches = SetSwitch(d.DeliverySwitches, kDeliveryNameComputer, false);
    d.DialogOptions = legacy ? r.U8() : r.U16();
    d.AutoCloseTime = r.U32();
    d.DialogString = r.Str();
    d.HTMLPageTemplate = r.Str();
    d.ThreadSwitches = r.U8();
    if (legacy) d.ThreadSwitches |= kThreadOlderLayout;
    d.BehaviourSwitches = legacy ? r.U8() : r.U16();
    if (!legacy) d.StoredOnlyNumber = r.U8();
    d.ErrorCountMode = r.U8();
    d.ErrorHistorySize = r.U32();
    d.ErrorCountNumber = r.U32();
  }
  if (!legacy) {
    d.GeneralSwitches = r.U8();
    d.ReportSwitch = r.U8();
    d.ProxyHost = r.Str();
    d.ProxyUserID = r.Str();
    d.ProxyPassword = r.Str();
    d.ProxyPort = r.U16();
    for (std::string& s : d.TrackerStrings) s = r.Str();
    d.ZipPassword = r.Str();
  }
  // The list is emptied first, so a stream that fails among the filters leaves only the filters
  // read so far.
  filters.Clear();
  const std::uint32_t count = r.U32();
  for (std::uint32_t i = 0; i < count; ++i) {
    TZorvakExceptionFilter f;
    if (!legacy) f.Active = r.U8();
    f.ExceptionClassName = r.Str();
    f.ExceptionMessage = r.Str();
    // Legacy filters store no kinds: each one becomes active with filter kind 2, and is reported
    // when it has a message, else handled as unhandled.
    if (legacy) {
      f.Active = 1;
      f.FilterKind = 2;
      f.HandlerKind = f.ExceptionMessage.empty() ? kFilterHandlerUnhandled : kFilterHandlerReport;
    } else {
      f.FilterKind = r.U8();
      f.HandlerKind = r.U8();
      f.Action = r.U8();
      f.TerminateChoice = r.U8();
    }
    filters.Add(std::move(f));
  }
  d.MailBody = r.Str();
  for (int i = 0; i < static_cast<int>(kCustomizedTextCount); ++i) {
    if (legacy && i == kDroppedLegacyTextBefore) r.Str();
    // The current layout stores every text. A legacy one stores only those TextInLayout allows,
    // plus a discarded string read just before that text's slot; the rest keep their values.
    if (!legacy || TextInLayout(i, v)) {
      d.CustomizedTexts[static_cast<std::size_t>(i)] = r.Str();
    }
  }
  if (!legacy) d.Language = r.Str();
  if (!freezeText.empty()) d.CustomizedTexts[kTextAntiFreeze] = freezeText;
}

}  // namespace

TZorvakOptionsData::TZorvakOptionsData() {
  const auto& defaults = DefaultCustomizedTexts();
  for (std::size_t i = 0; i < kCustomizedTextCount; ++i) CustomizedTexts[i] = defaults[i];
}

std::string ReportFieldsToText(const TReportFields& fields) {
  std::string text;
  for (std::uint8_t byte : fields)
    for (int bit = 0; bit < 8; ++bit) text += (byte >> bit) & 1 ? '1' : '0';
  return text;
}

TReportFields ReportFieldsFromText(const std::string& text) {
  TReportFields fields{};
  // Only the first 48 characters count; any character but '1' is a clear bit, and a shorter text
  // leaves the rest clear.
  for (std::size_t i = 0; i < 48 && i < text.size(); ++i)
    if (text[i] == '1') fields[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  return fields;
}

TReportFields WidenLegacyReportFields(const TReportFields& stored, int version) {
  struct Insert {
    std::size_t at;
    std::size_t ones;
  };
  static constexpr Insert kFrom500[] = {{6, 1}, {10, 1}, {13, 4}, {23, 4}, {34, 3}, {41, 1}, {48, 1}};
  static constexpr Insert kBelow500[] = {{5, 2}, {10, 1}, {13, 4}, {23, 4}, {31, 6}, {42, 7}};
  std::string text = ReportFieldsToText(stored);
  auto apply = [&](const auto& inserts) {
    // Each entry inserts `ones` '1' characters before character `at - 1` of the text as already
    // widened by the entries before it. {6, 1} puts a '1' at index 5 and moves the old bits from 5
    // up by one, so the fields a legacy layout lacked come out shown; the bits pushed past 48 are
    // cut.
    for (const Insert& in : inserts) text.insert(in.at - 1, std::string(in.ones, '1'));
  };
  if (version >= 500) apply(kFrom500); else apply(kBelow500);
  return ReportFieldsFromText(text.substr(0, 48));
}

TZorvakModuleOptions::TZorvakModuleOptions(const std::string& moduleName)
    : moduleName_(moduleName), handle_(GetModuleHandleOf(moduleName)), filters_(*this) {
  // Runs during construction, where a virtual call reaches this class's own empty DoChanged, never
  // an override's.
  SetDefaults();
}

// Opens an update that is never closed, so Changed does nothing during destruction.
TZorvakModuleOptions::~TZorvakModuleOptions() { BeginUpdate(); }

void TZorvakModuleOptions::Changed() {
  if (updateCount_ > 0) return;
  // The handle was resolved once, from the name, at construction. The options of another module,
  // or of a name that resolved to no module, never fire DoChanged.
  if (handle_ == 0 || handle_ != CurrentModuleHandle()) return;
  DoChanged();
}

void TZorvakModuleOptions::SetActive(bool value) {
  data_.Active = value;
  Changed();
}

void TZorvakModuleOptions::SetFreezeDetection(bool value) {
  data_.FreezeDetection = value;
  Changed();
}

void TZorvakModuleOptions::SetDefaults() {
  {
    UpdateScope update(*this);
    data_ = TZorvakOptionsData{};
    // Changed calls reached inside the scope do nothing; the single call after it covers the whole
    // reset.
    filters_.Clear();
  }
  Changed();
}

void TZorvakModuleOptions::SetCustomizedText(int index, const std::string& text) {
  if (index < 0 || index >= static_cast<int>(kCustomizedTextCount)) return;
  data_.CustomizedTexts[static_cast<std::size_t>(index)] = text;
  Changed();
}

std::string TZorvakModuleOptions::GetCustomizedText(int index) const {
  if (index < 0 || index >= static_cast<int>(kCustomizedTextCount)) return "";
  // Variables are expanded on each read; the stored text keeps them as written.
  return ExpandEnvVars(data_.CustomizedTexts[static_cast<std::size_t>(index)]);
}

void TZorvakModuleOptions::SetTrackerString(int index, const std::string& value) {
  // at() throws std::out_of_range for a bad index, and Changed is then not reached.
  data_.TrackerStrings.at(static_cast<std::size_t>(index)) = value;
  Changed();
}

void TZorvakModuleOptions::SetRunTimeString(int index, const std::string& value) {
  data_.RunTimeStrings.at(static_cast<std::size_t>(index)) = value;
  Changed();
}

void TZorvakModuleOptions::SetWebString(int index, const std::string& value) {
  data_.WebStrings.at(static_cast<std::size_t>(index)) = value;
  Changed();
}

void TZorvakModuleOptions::Assign(const TZorvakModuleOptions* source) {
  if (source == nullptr)
    throw win::EConvertError("Impossible to assign nil as TZorvakModuleOptions.");
  if (source == this) return;
  {
    UpdateScope update(*this);
    filters_.AssignFrom(source->filters_);
    // Active and ReproduceText keep this object's values; everything else, the filters included,
    // comes from the source.
    const bool active = data_.Active;
    const std::string reproduce = data_.ReproduceText;
    const bool freeze = data_.FreezeDetection;
    data_ = source->data_;
    data_.Active = active;
    data_.ReproduceText = reproduce;
    // Through the setter, so a subclass's reaction to the switch runs.
    data_.FreezeDetection = freeze;
    // The old value is restored first so that the setter moves from this object's value to the
    // source's; its Changed is muted by the scope.
    SetFreezeDetection(source->data_.FreezeDetection);
  }
  Changed();
}

void TZorvakModuleOptions::SaveToStream(std::ostream& stream) const {
  // Always writes the current layout; RunTimeStrings, ReproduceText and Active are never written.
  // The block is built in memory and handed to the stream in one write.
  const TZorvakOptionsData& d = data_;
  Writer w;
  w.U8(d.Switch1);
  w.U8(d.FiltersSwitch);
  w.U8(d.LogSwitches);
  w.U8(d.LogAttachmentSwitch);
  w.U8(d.SaveLogSwitch);
  w.U8(d.InitialTab);
  w.U8(d.FreezeDetection);
  w.U32(d.FreezeTime);
  w.Str(d.MailFrom);
  w.Str(d.SMTPHost);
  w.U16(d.SMTPPort);
  w.Str(d.SMTPUserID);
  w.Str(d.SMTPPassword);
  w.U8(d.FinalAction);
  w.U32(d.LogReportLimit);
  w.U32(d.TerminateThreshold);
  w.Str(d.MailRecipients);
  w.Str(d.MailSubject);
  w.U8(d.MailDeliveryKind);
  for (std::uint8_t b : d.ReportFields) w.U8(b);
  w.Str(d.LogFilePath);
  w.U8(d.WebDeliveryKind);
  for (const std::string& s : d.WebStrings) w.Str(s);
  w.U32(d.WebNumber);
  w.Str(d.AttachedFiles);
  w.U16(d.DeliverySwitches);
  w.U16(d.DialogOptions);
  w.U32(d.AutoCloseTime);
  w.Str(d.DialogString);
  w.Str(d.HTMLPageTemplate);
  w.U8(d.ThreadSwitches);
  w.U16(d.BehaviourSwitches);
  w.U8(d.StoredOnlyNumber);
  w.U8(d.ErrorCountMode);
  w.U32(d.ErrorHistorySize);
  w.U32(d.ErrorCountNumber);
  w.U8(d.GeneralSwitches);
  w.U8(d.ReportSwitch);
  w.Str(d.ProxyHost);
  w.Str(d.ProxyUserID);
  w.Str(d.ProxyPassword);
  w.U16(d.ProxyPort);
  for (const std::string& s : d.TrackerStrings) w.Str(s);
  w.Str(d.ZipPassword);
  w.U32(static_cast<std::uint32_t>(filters_.Count()));
  for (const TZorvakExceptionFilter& f : filters_.Items()) {
    w.U8(f.Active);
    w.Str(f.ExceptionClassName);
    w.Str(f.ExceptionMessage);
    w.U8(f.FilterKind);
    w.U8(f.HandlerKind);
    w.U8(f.Action);
    w.U8(f.TerminateChoice);
  }
  w.Str(d.MailBody);
  for (const std::string& text : d.CustomizedTexts) w.Str(text);
  w.Str(d.Language);
  stream.write(w.Bytes().data(), static_cast<std::streamsize>(w.Bytes().size()));
}

bool TZorvakModuleOptions::SaveToFile(const std::string& fileName) const {
  // An existing file is truncated. The result is the stream's state after the flush, so a failed
  // write gives false.
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  SaveToStream(out);
  out.flush();
  return static_cast<bool>(out);
}

bool TZorvakModuleOptions::LoadFromStream(std::istream& stream) {
  bool complete = true;
  {
    UpdateScope update(*this);
    Reader r(stream);
    try {
      // Nothing is reset first: values that the layout lacks, or that come after a fault, keep
      // what they held.
      ReadLayout(r, dataVersion_, data_, filters_);
    } catch (const StreamFault& fault) {
      complete = false;
      ShowInternalWarning(TWarningCode::OptionsStream,
                          "The options stream of \"" + moduleName_ + "\" (data version " +
                              std::to_string(dataVersion_) + ") ends early or is corrupt at byte " +
                              std::to_string(fault.where) + "; the options not read keep their values.");
    }
  }
  Changed();
  return complete;
}

bool TZorvakModuleOptions::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    ShowInternalWarning(TWarningCode::OptionsStream,
                        "The options file \"" + fileName + "\" cannot be opened.");
    return false;
  }
  return LoadFromStream(in);
}

std::string TZorvakModuleOptions::GetPathInLogFolder(const std::string& fileName) const {
  namespace fs = std::filesystem;
  std::string configured = data_.LogFilePath;
  std::string ext = fs::path(configured).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A configured path ending in ".elf", in any letter case, is a whole file name and is returned
  // as it stands, whatever `fileName` is.
  if (ext == ".elf") return configured;
  // Otherwise the configured path is a folder, and an empty one falls back to `fileName`'s own
  // folder; only `fileName`'s base name is placed in it.
  std::string folder = configured.empty() ? fs::path(fileName).parent_path().string() : configured;
  return IncludeTrailingSlash(folder) + fs::path(fileName).filename().string();
}

std::string TZorvakModuleOptions::GetConfiguredLogFileName(const std::string& fileName) const {
  namespace fs = std::filesystem;
  // Without a given name the module name is used. The extension is then replaced, so "app.so"
  // becomes "app.elf" and "app" gains ".elf".
  std::string name = fileName.empty() ? RemoveVSHostSuffix(moduleName_) : fileName;
  name = fs::path(name).replace_extension(".elf").string();
  return ExpandEnvVars(GetPathInLogFolder(name));
}

std::string TZorvakModuleOptions::GetLogFileName(const std::string& fileName) const {
  namespace fs = std::filesystem;
  std::string path = GetConfiguredLogFileName(fileName);
  const std::string folder = fs::path(path).parent_path().string();
  if (!folder.empty()) ForceFolders(folder);
  path = ResolveAccessiblePath(path, false, true);
  // The computer's name is added after the access check and after the folders are made:
  // "/logs/app.elf" on host "pc1" becomes "/logs/app_pc1.elf".
  if (SwitchOn(data_.LogSwitches, kLogNameWithComputer)) {
    fs::path p(path);
    path = (p.parent_path() / (p.stem().string() + "_" + ComputerNameForFile() +
                               p.extension().string())).string();
  }
  return path;
}

}  // namespace veldorin::crash
