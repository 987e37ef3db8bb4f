/*
 * Builds the detailed exception dialog and follows it to the results it leaves in TDialogState.
 * The constructor creates the controls from the fixed table and lays the window out either
 * compact, sized to the message, or expanded with tabs whose pages exist one at a time:
 * ShowTabPage has ClosePage store the widths the user changed, then MakePage fills a rich-text
 * view or a list. Commands, Escape, the close box and the never-painted check end in Finish, which
 * runs once. Activating a call-stack row sends a fixed-size record over an abstract Unix datagram
 * socket.
 */
#include "crash/windows/EExceptionDialog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "crash/core/EAddressWidth.h"
#include "crash/core/EIni.h"
#include "crash/windows/ERichText.h"
#include "crash/windows/EListView.h"
#include "crash/windows/ERichEdit.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EModulesList.h"
#include "crash/report/EReport.h"
#include "crash/report/ESourceInfo.h"

namespace veldorin::crash {
namespace {

// The dialog's resource: ids keep their roles.
constexpr std::array<TControlSpec, 10> kDialogControls{{
    {101, TControlKind::Label, "Text", 34, 5, 432, 30},
    {1000, TControlKind::TabBar, nullptr, 7, 40, 462, 151},
    {2000, TControlKind::Separator, nullptr, 134, 219, 208, 2},
    {103, TControlKind::Button, "Kill", 11, 195, 50, 15},
    {105, TControlKind::Button, "Help", 77, 195, 50, 15},
    {102, TControlKind::DefaultButton, "OK", 212, 196, 50, 15},
    {104, TControlKind::Button, "Details", 316, 196, 50, 15},
    {3000, TControlKind::CheckBox, "Send an email to the program author", 7, 223, 130, 8},
    {4000, TControlKind::CheckBox, "Attach a screenshot", 19, 233, 146, 8},
    {5000, TControlKind::CheckBox, "Copy to clipboard", 152, 223, 145, 8},
}};

// WidthKey plus a column index names a stored width, and each entry of DefaultWidths pairs with
// the column of Columns at the same index; the text pages leave both lists empty.
struct TPageSpec {
  int Caption, Header;
  const char* WidthKey;
  std::vector<const char*> DefaultWidths;
  std::vector<int> Columns;
};
// Indexed by page number, not by tab: 0 general, 1 call stack, 2 modules, 3 processes, 4
// assembler, 5 CPU, the numbers PageOfTab maps tabs onto.
const std::array<TPageSpec, 6>& Pages() {
  static const std::array<TPageSpec, 6> pages{{
      {kTextGeneralCaption, kTextGeneralHeader, nullptr, {}, {}},
      {kTextCallStackCaption,
       kTextCallStackHeader,
       "Col",
       {"89", "92", "126", "126", "200", "61"},
       {kTextStackAddress, kTextStackModule, kTextStackUnit, kTextStackClass, kTextStackProcedure, kTextStackLine}},
      {kTextModulesCaption,
       kTextModulesHeader,
       "ColMod",
       {"80", "96", "175", "50", "54", "712", "80"},
       {kTextModuleHandle, kTextModuleName, kTextModuleDescription, kTextModuleVersion, kTextModuleSize,
        kTextModuleModified, kTextModulePath}},
      {kTextProcessesCaption,
       kTextProcessesHeader,
       "ColPro",
       {"48", "134", "232", "56", "57", "47", "52", "330"},
       {kTextProcessID, kTextProcessName, kTextProcessDescription, kTextProcessVersion, kTextProcessMemory,
        kTextProcessPriority, kTextProcessThreads, kTextProcessPath}},
      {kTextAssemblerCaption, kTextAssemblerHeader, nullptr, {}, {}},
      {kTextCPUCaption, kTextCPUHeader, nullptr, {}, {}},
  }};
  return pages;
}

// Addresses and handles at the machine's width.
QString HexText(std::uint64_t value) { return QString::fromStdString(HexAddress(value)); }

int ReadInt(const char* key, const std::string& fallback) {
  bool ok = false;
  // The stored text must parse whole as an integer; "abc" or an empty value gives the fallback
  // parsed instead, which is 0 when that is not a number either.
  const int v = QString::fromStdString(ReadIniString(kDialogIniFile, "Coordinates", key, fallback)).toInt(&ok);
  return ok ? v : QString::fromStdString(fallback).toInt();
}

void WriteInt(const char* key, int value) { WriteIniString(kDialogIniFile, "Coordinates", key, std::to_string(value)); }

// The call-stack page's rows: the entries the report shows, grouped as the report groups them,
// each group under its header row. Returns the entry of each data row's record.
std::map<int, const TSourceInfo*> FillCallStack(TListViewItems& items, const TDialogInput& input) {
  std::map<int, const TSourceInfo*> entries;
  // Without a call stack there are no rows and the map stays empty.
  if (!input.CallStack) return entries;
  const TZorvakModuleOptions& options = *input.Options;
  const TSourceInfo* previous = nullptr;
  for (const auto& entry : *input.CallStack) {
    const TSourceInfo& e = *entry;
    // Entries the thread switches hide are left out, and so are the unit entries of the executable
    // module.
    if (!EntryShown(e, options.ThreadSwitches())) continue;
    if (e.Kind == TSourceInfoKind::Unit && e.Module && e.Module->ModuleType == TModuleType::Executable) continue;
    // A group begins at the first shown entry, at a change of thread id or category, or at an
    // entry with StartFlag 1; every group after the first gets a blank row before its header.
    const bool opens = !previous || e.ThreadId != previous->ThreadId ||
                       e.ThreadCategory != previous->ThreadCategory || e.StartFlag == 1;
    if (opens) {
      if (previous) items.Add({QString()}, false);
      const bool leak = !e.Text.empty() || !e.LeakText.empty();
      std::string header;
      // The header comes from the callback when there is one, else from the entry's own text, else
      // from the facts: thread id 0 is the calling thread, category 0 the raising one, any other
      // category a running one.
      if (input.ThreadHeader) {
        header = input.ThreadHeader(e);
      } else if (!e.Text.empty()) {
        header = e.Text;
      } else {
        TThreadFacts facts;
        facts.Role = e.ThreadId == 0 ? TThreadFacts::TRole::Calling
                     : e.ThreadCategory == 0 ? TThreadFacts::TRole::Exception
                                             : TThreadFacts::TRole::Running;
        facts.Id = e.ThreadId;
        facts.Main = input.MainThread != 0 && facts.Id == input.MainThread;
        header = FormatThreadHeader(options, facts);
      }
      // Grey for a calling thread or a leak, maroon for the raising thread, navy for the others.
      const int colour = leak || e.ThreadId == 0 ? 0 : e.ThreadCategory == 0 ? 3 : 1;
      items.Add({QString::fromStdString(header)}, true, colour);
    }
    previous = &e;
    const QString module = e.Module ? QFileInfo(QString::fromStdString(e.Module->FileName)).fileName() : QString();
    const QString line = e.Line == 0 ? QString() : QStringLiteral("%1[%2]").arg(e.Line).arg(e.LineOffset);
    int image = 0;
    if (e.Module && e.Module->ModuleType == TModuleType::Package) image = 1;
    if (e.Module && e.Module->ModuleType == TModuleType::Executable) image = 2;
    // The line kind is tested last, so a line entry of a package shows picture 3, not 1.
    if (e.Kind == TSourceInfoKind::Line) image = 3;
    const int record = items.Add({HexText(e.Address), module, QString::fromStdString(e.UnitName),
                                  QString::fromStdString(e.ClassName), QString::fromStdString(e.ProcedureName), line},
                                 false, 0, image);
    // Keyed by the record number Add returns, not by row, so activation goes through RecordOfRow
    // to find the entry.
    entries[record] = &e;
  }
  return entries;
}

// A date-time value (days since 1899-12-30, the wall clock's fields) as "yyyy-mm-dd hh:nn:ss".
QString FileDateText(double value) {
  if (value <= 0) return {};
  // Subtracting 25569 days moves the 1899-12-30 base to the Unix epoch: 25569.5 gives 43200000 ms,
  // shown as 1970-01-01 12:00:00; the fields are read as UTC so no zone shift is applied, and the
  // 0.5 rounds to the nearest millisecond.
  const auto ms = static_cast<qint64>((value - 25569.0) * 86400000.0 + 0.5);
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void FillModules(TListViewItems& items, const TDialogInput& input) {
  if (!input.Modules) return;
  for (const auto& m : *input.Modules) {
    const QFileInfo file(QString::fromStdString(m->FileName));
    const QString ext = file.suffix().toUpper();
    // The picture goes by suffix in any case: BPL or DPL 1, EXE 2, anything else 0.
    const int image = (ext == QLatin1String("BPL") || ext == QLatin1String("DPL")) ? 1 : ext == QLatin1String("EXE") ? 2 : 0;
    items.Add({HexText(m->Handle), file.fileName(), QString::fromStdString(m->Description),
               QString::fromStdString(m->Version), QString::number(m->FileSize), FileDateText(m->FileDate), file.path()},
              false, 0, image);
  }
}

// As the report's processes table has them: a name that is not a path (a kernel thread's
// "kworker/0:0-events") is the name whole, without a folder; memory in bytes.
void FillProcesses(TListViewItems& items, const TDialogInput& input) {
  if (!input.Processes) return;
  for (const auto& p : *input.Processes) {
    // Only a name starting with "/" is a path and gets its folder column filled.
    const bool path = p->FileName.starts_with('/');
    const QString name = QString::fromStdString(p->FileName);
    items.Add({QString::number(p->ProcessId), path ? QFileInfo(name).fileName() : name,
               QString::fromStdString(p->Description), QString::fromStdString(p->Version),
               QString::number(p->MemoryUse), QString::fromStdString(PriorityClassToStr(p->PriorityClass)),
               QString::fromStdString(IntToStrOrUnknown(p->ThreadCount)),
               path ? QString::fromStdString(GetFileFolder(p->FileName)) : QString()},
              false, 0, 0);
  }
}

}  // namespace

std::array<std::uint8_t, kDevelopmentRecordSize> DevelopmentEnvironmentRecord(
    const std::array<std::string, 3>& texts, std::int32_t line, std::int32_t second, std::uint32_t word1,
    std::uint32_t word2) {
  // The record starts zeroed, so bytes 0 to 89 and the unused tail of each text field stay 0.
  std::array<std::uint8_t, kDevelopmentRecordSize> record{};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The three texts fill 90-byte fields at 90, 180 and 270: a length byte, then at most 89
    // bytes; "Main" puts 4 at byte 90 and the letters at 91 to 94, and longer texts are cut.
    const std::size_t length = std::min<std::size_t>(texts[i].size(), 89);
    std::uint8_t* field = record.data() + 90 * (i + 1);
    field[0] = static_cast<std::uint8_t>(length);
    std::memcpy(field + 1, texts[i].data(), length);
  }
  const std::uint32_t numbers[] = {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(second), word1, word2};
  for (std::size_t i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) record[360 + 4 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(numbers[i] >> (8 * b));
  return record;
}

namespace {

// The environment's process: the one that bound "ZorvakLog<its pid>" in the abstract namespace.
std::string DevelopmentEnvironmentSlot() {
  // Linux lists bound Unix sockets in /proc/net/unix, with abstract names after an "@"; the first
  // row naming "ZorvakLog" followed by 1 to 10 digits wins.
  std::ifstream sockets("/proc/net/unix");
  std::string row;
  while (std::getline(sockets, row)) {
    const std::size_t at = row.find(" @ZorvakLog");
    if (at == std::string::npos) continue;
    // Skips the blank and the "@", so the name returned has no marker.
    std::string name = row.substr(at + 2);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    // What follows the nine characters of "ZorvakLog" must be all digits.
    const std::string digits = name.substr(9);
    if (!digits.empty() && digits.size() <= 10 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return name;
  }
  return {};
}

}  // namespace

void SendToDevelopmentEnvironment(const std::array<std::string, 3>& texts, std::int32_t line, std::int32_t second,
                                  const TZorvakModuleInfo* module) {
  std::uint32_t word1 = 0, word2 = 0;
  // Without a module both words stay 0; word2 is the first four bytes of BuildDate as they lie in
  // memory.
  if (module) {
    word1 = module->DataVersion;
    std::memcpy(&word2, module->BuildDate.data(), sizeof word2);
  }
  const auto record = DevelopmentEnvironmentRecord(texts, line, second, word1, word2);
  const std::string slot = DevelopmentEnvironmentSlot();
  // No slot found means no socket is opened and nothing is sent.
  if (slot.empty()) return;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address leaves sun_path[0] at 0, which makes the name abstract; the name starts at
  // byte 1 and the length counts that zero and the name, with no terminating zero.
  std::memcpy(address.sun_path + 1, slot.data(), std::min(slot.size(), sizeof address.sun_path - 1));
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + slot.size());
  // A slot that is gone or full is ignored.
  [[maybe_unused]] const auto sent =
      ::sendto(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), length);
  ::close(fd);
}

int TExceptionDialogWindow::PageOfTab(int tab, std::uint8_t logSwitches) {
  // A negative tab counts by its size; without the modules and processes tabs, tab 2 is page 4 and
  // tab 3 page 5, and otherwise tab and page are the same number.
  tab = std::abs(tab);
  if (!SwitchOn(logSwitches, kLogModulesProcesses) && (tab == 2 || tab == 3)) return tab + 2;
  return tab;
}

TExceptionDialogWindow::TExceptionDialogWindow(const TDialogInput& input, TDialogState& state, bool expandedRequest,
                                               bool fromClassicLink)
    : input_(input), state_(state), options_(*input.Options), fromClassicLink_(fromClassicLink) {
  // 1-3. Window, flags, the results' starting values.
  SetUpReporterWindow(*this, options_, true);
  // The compact window has a fixed size and no maximize button; the expanded one gets it.
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  flags_ = DialogFlagsFor(options_, input_.AlreadyLogged);
  // Send and copy start true and Finish ANDs them with their boxes, so only a box still checked at
  // the end keeps them; Escape clears both before that.
  state_.Send = true;
  state_.CopyToClipboard = true;
  state_.Screenshot = SwitchOn(options_.DeliverySwitches(), kDeliveryScreenshot);
  // 4, 5. Expanded, fonts.
  expanded_ = expandedRequest || SwitchOn(options_.DialogOptions(), kDialogExpanded);
  fonts_ = MakeDialogFonts();
  setFont(fonts_.Message);
  setMouseTracking(true);
  // 7. Controls and their texts.
  controls_ = BuildControls(*this, kDialogControls);
  // The casts rely on the kinds the table gives these ids.
  message_ = static_cast<QLabel*>(controls_[101]);
  tabs_ = static_cast<QTabBar*>(controls_[1000]);
  ok_ = static_cast<QPushButton*>(controls_[102]);
  terminate_ = static_cast<QPushButton*>(controls_[103]);
  details_ = static_cast<QPushButton*>(controls_[104]);
  custom_ = static_cast<QPushButton*>(controls_[105]);
  sendBox_ = static_cast<QCheckBox*>(controls_[3000]);
  screenshotBox_ = static_cast<QCheckBox*>(controls_[4000]);
  copyBox_ = static_cast<QCheckBox*>(controls_[5000]);
  message_->setTextFormat(Qt::PlainText);
  // The message scrolls when the window would outgrow the screen; the area is the dialog's own
  // colour and not a stop of the Tab key unless there is something to scroll.
  messageArea_ = new QScrollArea(this);
  messageArea_->setObjectName(QStringLiteral("id101area"));
  messageArea_->setFrameShape(QFrame::NoFrame);
  messageArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  messageArea_->setFocusPolicy(Qt::NoFocus);
  // The label becomes the scroll area's widget, so from here on its place is set inside the area.
  messageArea_->setWidget(message_);
  messageArea_->viewport()->setAutoFillBackground(false);
  message_->setAutoFillBackground(false);
  ok_->setText(Text(options_, kTextOKButton));
  terminate_->setText(Text(options_, options_.FinalAction() == kTerminateProgram ? kTextTerminateButton : kTextRestartButton));
  custom_->setText(Text(options_, kTextCustomButton));
  custom_->setVisible(SwitchOn(options_.DialogOptions(), kDialogCustomButton));
  // 8. Check boxes.
  sendBox_->setText(Text(options_, kTextInternetMessage));
  screenshotBox_->setText(Text(options_, kTextScreenshotMessage));
  copyBox_->setText(Text(options_, kTextCopyMessage));
  // The send box starts checked only with its option; Command(3000) keeps the screenshot box
  // enabled just while the send box is checked.
  sendBox_->setChecked(state_.Send && SwitchOn(options_.DialogOptions(), kDialogSendChecked));
  screenshotBox_->setEnabled(sendBox_->isChecked());
  sendBox_->setVisible(flags_.CanSend);
  screenshotBox_->setVisible(flags_.CanSend && flags_.CanAttachScreenshot);
  screenshotBox_->setChecked(state_.Screenshot && SwitchOn(options_.DialogOptions(), kDialogScreenshotChecked));
  copyBox_->setChecked(false);
  copyBox_->setVisible(flags_.ShowCopyBox);
  // The separator of the table is not shown in this layout.
  controls_[2000]->hide();
  if (FlatLook(options_)) ApplyFlatLook(*this);
  // 9, 10. Caption and tabs.
  setWindowTitle(Text(options_, kTextDialogCaption));
  tabs_->addTab(Text(options_, kTextGeneralCaption));
  tabs_->addTab(Text(options_, kTextCallStackCaption));
  const std::uint8_t logSwitches = options_.LogSwitches();
  if (SwitchOn(logSwitches, kLogModulesProcesses)) {
    tabs_->addTab(Text(options_, kTextModulesCaption));
    tabs_->addTab(Text(options_, kTextProcessesCaption));
  }
  if (SwitchOn(logSwitches, kLogAssemblerCPU)) {
    tabs_->addTab(Text(options_, kTextAssemblerCaption));
    tabs_->addTab(Text(options_, kTextCPUCaption));
  }
  // 11. The tab to start with: a page that is not present falls back to General.
  int initial = options_.InitialTab();
  // With modules off and assembler on, option 4 becomes tab 2; option 2 with modules off, or 5
  // with assembler off, falls back to 0.
  if (initial > 1) {
    if ((initial <= 3 && !SwitchOn(logSwitches, kLogModulesProcesses)) ||
        (initial >= 4 && !SwitchOn(logSwitches, kLogAssemblerCPU)))
      initial = 0;
    // The option names a page; without the modules tabs the assembler and CPU pages sit at tabs 2 and 3.
    else if (initial >= 4 && !SwitchOn(logSwitches, kLogModulesProcesses))
      initial -= 2;
  }
  // Any value left past the last tab also falls back to General.
  if (initial >= tabs_->count()) initial = 0;
  // 12. Focus, page, layout.
  ok_->setFocus();
  connect(ok_, &QPushButton::clicked, this, [this] { Command(102); });
  connect(terminate_, &QPushButton::clicked, this, [this] { Command(103); });
  connect(details_, &QPushButton::clicked, this, [this] { Command(104); });
  connect(custom_, &QPushButton::clicked, this, [this] { Command(105); });
  connect(sendBox_, &QCheckBox::toggled, this, [this] { Command(3000); });
  // Set before currentChanged is connected, so the first page is built just once, by the call
  // below.
  tabs_->setCurrentIndex(initial);
  ShowTabPage(initial);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (watch_) watch_->Reset();
    ShowTabPage(index);
  });
  // Only now may LayoutExpanded run: the call from ShowTabPage above returned at once, and
  // SetDetailsExpanded does the first real layout.
  setUp_ = true;
  SetDetailsExpanded(expanded_);
  // 13. The painted check, the quiet-time watch and the foreground keeper.
  watch_ = std::make_unique<TAutoCloseWatch>(*this, options_.AutoCloseTime());
  // The keeper is a child of the dialog and goes with it.
  new TForegroundKeeper(*this, flags_.StayOnTop);
  // Without a paint within the wait, unpainted_ is set before Finish so that Painted stays false,
  // and the launcher then shows the plain message box.
  StartPaintCheck(*this, state_.Painted, [this] {
    state_.Variant = kDialogVariantNone;
    unpainted_ = true;
    Finish();
    done(QDialog::Rejected);
  });
}

// After Finish the page is already closed; the call then only clears the row map.
TExceptionDialogWindow::~TExceptionDialogWindow() { ClosePage(); }

QWidget* TExceptionDialogWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

int TExceptionDialogWindow::ButtonWidth() const {
  const QFontMetrics fm(fonts_.Message);
  // At least 75 pixels; each of the customizable texts 17 through 21, without its "&", plus one
  // "O" and 16 pixels, may widen it.
  int w = 75;
  for (int text = 17; text <= 21; ++text)
    w = std::max(w, fm.horizontalAdvance(Text(options_, text).remove(QLatin1Char('&')) + QStringLiteral("O")) + 16);
  // Details carries its arrows too, which a longer word than "Details" does not leave room for.
  const QString details = Text(options_, kTextDetailsButton).remove(QLatin1Char('&'));
  w = std::max({w, fm.horizontalAdvance(QStringLiteral("<< ") + details) + 16,
                fm.horizontalAdvance(details + QStringLiteral(" >>")) + 16});
  return w;
}

void TExceptionDialogWindow::SetDetailsExpanded(bool expanded) {
  expanded_ = expanded;
  SetMaximizeButton(expanded);
  const QString detailsText = Text(options_, kTextDetailsButton);
  if (expanded) {
    setSizeGripEnabled(true);
    setMinimumSize(340, 260);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    details_->setText(QStringLiteral("<< ") + detailsText);
    message_->setText(Text(options_, kTextDialogMessage));
    messageArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageArea_->setFocusPolicy(Qt::NoFocus);
    tabs_->show();
    if (pageWidget_) pageWidget_->show();
    // The expanded window takes its stored size and place.
    LoadDialogCoordinates();
    return;
  }
  setSizeGripEnabled(false);
  // A maximized window is restored first, since the compact size below is fixed.
  if (isMaximized()) showNormal();
  details_->setText(detailsText + QStringLiteral(" >>"));
  const QString text = QString::fromStdString(input_.Message);
  messageArea_->verticalScrollBar()->setValue(0);
  tabs_->hide();
  if (pageWidget_) pageWidget_->hide();
  // The size from the message: every line measured, the boxes' texts as one more line; a line
  // wider than the most the window allows wraps, inside a word when it has to.
  const QFontMetrics fm(fonts_.Message);
  const int margins = 60;
  const int maxText = 640 - margins;
  // Text wraps at 564 pixels: the 580 the window allows for text less a 16-pixel allowance.
  const QString wrapped = WrapAnywhere(text, fonts_.Message, maxText - 16);
  message_->setText(wrapped);
  int widest = 0, height = 0;
  for (const QString& line : wrapped.split(QLatin1Char('\n'))) {
    // Each line counts with 16 pixels added, but never wider than 580.
    widest = std::max(widest, std::min(fm.horizontalAdvance(line) + 16, maxText));
    height += fm.lineSpacing();
  }
  const QString boxesLine = Text(options_, kTextInternetMessage).remove(QLatin1Char('&')) + QStringLiteral("    ") +
                            Text(options_, kTextCopyMessage).remove(QLatin1Char('&'));
  const int boxesWidth = fm.horizontalAdvance(boxesLine) + 16;
  widest = std::max(widest, std::min(boxesWidth, maxText));
  // The boxes' texts take one line, more when wider than 580: 1200 pixels add 1200 / 580 = 2, so
  // three lines.
  height += fm.lineSpacing() * (1 + (boxesWidth > maxText ? boxesWidth / maxText : 0));
  // The boxes share the width in halves, and the window grows until their texts fit in the
  // face it shows them in.
  const int boxes = std::max({2 * std::max(flags_.CanSend ? sendBox_->sizeHint().width() : 0,
                                           flags_.ShowCopyBox ? copyBox_->sizeHint().width() : 0) + 8,
                              flags_.CanAttachScreenshot ? 2 * screenshotBox_->sizeHint().width() : 0});
  // At least 340 pixels, else the widest line plus the 60 of margins, else what the boxes need: a
  // widest line of 400 gives 460.
  int width = std::max({340, widest + margins, boxes});
  // Three message lines and the boxes line at 16-pixel spacing give 64, so 25 + 88 + a band of 20
  // = 133; a message of 39 pixels or less adds nothing above 88.
  int windowHeight = std::max(0, height - 39) + 88 + flags_.BottomBand;
  // Never past the screen's free area, frame included: the message gives up the excess and
  // scrolls, the window widening by the scroll bar.
  const QRect area = WorkArea();
  const QMargins frame = FrameMargins();
  const int most = area.height() - frame.top() - frame.bottom();
  // A window of 1200 in a free height of 1000 loses 200 from itself and from the message area,
  // which then scrolls; the label keeps its full height inside the area, and the width grows by
  // the scroll bar.
  const int excess = std::max(0, windowHeight - most);
  const int scrollBar = excess > 0 ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
  windowHeight -= excess;
  width += scrollBar;
  message_->resize(width - margins - scrollBar, height);
  messageArea_->setGeometry(48, 8, width - margins, height - excess);
  messageArea_->setVerticalScrollBarPolicy(excess > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  messageArea_->setFocusPolicy(excess > 0 ? Qt::StrongFocus : Qt::NoFocus);
  // Equal minimum and maximum fix the compact size.
  setMinimumSize(width, windowHeight);
  setMaximumSize(width, windowHeight);
  // The frame is added before centring and removed after, so the whole framed window sits centred.
  const QRect outer = CentredInWorkArea(QSize(width + frame.left() + frame.right(), windowHeight + frame.top() + frame.bottom()));
  setGeometry(outer.marginsRemoved(frame));
  LayoutExpanded();
}

QMargins TExceptionDialogWindow::FrameMargins() const {
  // The window manager's frame is known once the window is shown; before, a title bar and
  // borders of a common desktop stand for it.
  if (const QWindow* window = windowHandle(); window && isVisible()) {
    const QMargins m = window->frameMargins();
    // A top margin of 0 is taken as a frame not known yet.
    if (m.top() > 0) return m;
  }
  return QMargins(4, 32, 4, 8);
}

void TExceptionDialogWindow::SetMaximizeButton(bool shown) { SetShownWindowFlag(Qt::WindowMaximizeButtonHint, shown); }

void TExceptionDialogWindow::SetShownWindowFlag(Qt::WindowType flag, bool on) {
  // No change, no work: a flag already as asked is left alone.
  if (windowFlags().testFlag(flag) == on) return;
  const Qt::WindowFlags flags = windowFlags().setFlag(flag, on);
  if (QWindow* window = windowHandle()) {
    // A shown window is told directly: setWindowFlags would hide it, and a hidden modal dialog ends.
    overrideWindowFlags(flags);
    window->setFlags(flags);
  } else {
    setWindowFlags(flags);
  }
}

void TExceptionDialogWindow::LoadDialogCoordinates() {
  const QRect area = WorkArea();
  const int width = ReadInt("Width", "745");
  // The band is added on load and taken off on save, so the stored height excludes it.
  const int height = ReadInt("Height", "468") + flags_.BottomBand;
  const QRect centred = CentredInWorkArea(QSize(width, height));
  QRect r(ReadInt("Left", std::to_string(centred.left())), ReadInt("Top", std::to_string(centred.top())), width,
          height);
  // The stored rectangle must lie wholly in the work area; a Left of 3000 on a 1920-pixel screen
  // gives a centred window, no larger than the area.
  if (!area.contains(r)) r = CentredInWorkArea(QSize(std::min(width, area.width()), std::min(height, area.height())));
  windowState_ = ReadInt("WindowsState", "1");
  setGeometry(r);
  // A stored state of 3 reopens the window maximized; the default 1 is the normal window.
  if (windowState_ == 3) setWindowState(windowState() | Qt::WindowMaximized);
  LayoutExpanded();
}

void TExceptionDialogWindow::SaveDialogCoordinates() {
  // Size and place are written only for a normal window, so a maximized one leaves the last normal
  // geometry stored.
  if (windowState_ == 1) {
    WriteInt("Width", width());
    WriteInt("Height", height() - flags_.BottomBand);
    WriteInt("Left", geometry().left());
    WriteInt("Top", geometry().top());
  }
  WriteInt("WindowsState", windowState_);
}

void TExceptionDialogWindow::ClosePage() {
  callStackRows_.clear();
  if (!pageWidget_) return;
  // Only list pages have widths to keep; indices outside the page's columns are skipped.
  if (auto* list = pageWidget_->findChild<TListView*>(QStringLiteral("id103"))) {
    // Only the widths the user set are kept: the others follow the defaults the next time.
    const TPageSpec& spec = Pages()[static_cast<std::size_t>(page_)];
    for (int c : userWidths_)
      if (c >= 0 && c < static_cast<int>(spec.DefaultWidths.size()))
        WriteIniString(kDialogIniFile, "Coordinates", spec.WidthKey + std::to_string(c),
                       std::to_string(list->header()->sectionSize(c)));
  }
  userWidths_.clear();
  delete pageWidget_;  // the page is a child of this window; closing it now saves its widths first
  pageWidget_ = nullptr;
  page_ = -1;
}

// The header is named "id102" and the content "id103", the name ShowTabPage, LayoutExpanded and
// ClosePage find it by.
QWidget* TExceptionDialogWindow::MakePage(int page) {
  const TPageSpec& spec = Pages()[static_cast<std::size_t>(page)];
  auto* host = new QWidget(this);
  host->setObjectName(QStringLiteral("page%1").arg(page));
  auto* header = new QLabel(Text(options_, spec.Header), host);
  header->setObjectName(QStringLiteral("id102"));
  header->setFont(fonts_.Bold);
  header->move(3, 2);
  header->adjustSize();
  if (spec.Columns.empty()) {
    auto* edit = new QTextEdit(host);
    edit->setObjectName(QStringLiteral("id103"));
    edit->setReadOnly(true);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    const TRichTextFont font = RichTextFontFor(0, 8);
    // Page 0 is general, 4 assembler, and any other text page the CPU one.
    const std::string rtf = page == 0   ? GeneralTextToRTF(input_.GeneralText, font)
                            : page == 4 ? AssemblerTextToRTF(input_.AssemblerText, font)
                                        : CPUTextToRTF(input_.CPUText, font);
    edit->setFont(fonts_.Fixed);
    LoadRTF(*edit, rtf);
    SetRichEditBackground(*edit, 0xFFFFFF);
  } else {
    auto* list = new TListView(host);
    list->setObjectName(QStringLiteral("id103"));
    QStringList titles;
    QList<Qt::Alignment> alignments;
    for (int text : spec.Columns) {
      titles << Text(options_, text);
      alignments << Qt::AlignLeft;
    }
    list->Items().SetColumns(titles, alignments);
    if (page == 1) {
      callStackRows_ = FillCallStack(list->Items(), input_);
      // The callback holds the list, which is deleted with its page, so it cannot outlast it.
      list->SetActivation([this, list](int row) { ActivateCallStackRow(*list, row); });
    }
    if (page == 2) FillModules(list->Items(), input_);
    if (page == 3) FillProcesses(list->Items(), input_);
    // A column without a stored width: on the call-stack page the default width, so that the
    // address to the line are in view; on the other pages as wide as its content in our font,
    // the default being the least.
    // The address column holds a whole address at the machine's width.
    const std::vector<int> content = page == 1 ? std::vector<int>{} : list->ContentWidths();
    // Fitting to the view is tried only on the call-stack page, and only while no column there has
    // a stored width.
    fitColumns_ = page == 1;
    for (std::size_t c = 0; c < spec.DefaultWidths.size(); ++c) {
      int fallback = std::stoi(spec.DefaultWidths[c]);
      if (c < content.size()) fallback = std::max(fallback, content[c]);
      // The address column is wide enough at least for the text of address 0 plus 24 pixels.
      if (page == 1 && c == 0) fallback = std::max(fallback, list->fontMetrics().horizontalAdvance(HexText(0)) + 24);
      const std::string key = spec.WidthKey + std::to_string(c);
      if (!ReadIniString(kDialogIniFile, "Coordinates", key, "").empty()) fitColumns_ = false;
      // A stored width wins over the fallback: "Col0" stored as 150 gives 150.
      list->header()->resizeSection(static_cast<int>(c), ReadInt(key.c_str(), std::to_string(fallback)));
    }
    // From here on a width changes only by the user's hand.
    userWidths_.clear();
    connect(list->header(), &QHeaderView::sectionResized, this, [this](int c, int, int) {
      if (!fittingColumns_) userWidths_.insert(c);
    });
  }
  return host;
}

void TExceptionDialogWindow::FitDefaultColumns(TListView& list) {
  fitColumns_ = false;
  // What the view lacks for the last column comes from the procedure, class and unit columns in
  // turn, each keeping its title in view.
  const int view = list.width() - 2 * list.frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
  QHeaderView& header = *list.header();
  int excess = header.length() - view;
  // While set, the resizes below are not recorded as the user's widths.
  fittingColumns_ = true;
  // With 100 pixels too many and a procedure column of 200 whose title needs 80, the procedure
  // column alone gives the 100; when it has less to spare, class and then unit give the rest.
  for (int c : {4, 3, 2}) {
    if (excess <= 0) break;
    const int least = header.fontMetrics().horizontalAdvance(list.Items().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 16;
    const int give = std::min(excess, std::max(0, header.sectionSize(c) - least));
    header.resizeSection(c, header.sectionSize(c) - give);
    excess -= give;
  }
  fittingColumns_ = false;
}

void TExceptionDialogWindow::ShowTabPage(int index) {
  ClosePage();
  page_ = PageOfTab(index, options_.LogSwitches());
  pageWidget_ = MakePage(page_);
  // The page's content comes right after the tabs, before the buttons and the boxes.
  if (auto* content = pageWidget_->findChild<QWidget*>(QStringLiteral("id103"))) setTabOrder(tabs_, content);
  // The page is built even when compact, hidden until the details open.
  pageWidget_->setVisible(expanded_);
  LayoutExpanded();
}

void TExceptionDialogWindow::LayoutExpanded() {
  if (!setUp_) return;
  const int W = width(), H = height(), B = flags_.BottomBand;
  // 1. The tab control and its page.
  const int tabsHeight = std::max(40, 162 + (H - 252) - B);
  const QRect tabArea(4, 52, 458 + (W - 466), tabsHeight);
  tabs_->setGeometry(tabArea.left(), tabArea.top(), tabArea.width(), tabs_->sizeHint().height());
  if (pageWidget_) {
    const QRect display(tabArea.left(), tabArea.top() + tabs_->height(), tabArea.width(),
                        tabArea.height() - tabs_->height());
    pageWidget_->setGeometry(display.adjusted(-3 + 3, -1 + 1, 0, 0));
    if (auto* content = pageWidget_->findChild<QWidget*>(QStringLiteral("id103")))
      content->setGeometry(3, 20, display.width() - 8, display.height() - 24);
    if (fitColumns_ && expanded_)
      if (auto* list = pageWidget_->findChild<TListView*>(QStringLiteral("id103"))) FitDefaultColumns(*list);
  }
  if (expanded_) {
    messageArea_->setGeometry(48, 8, W - 56, 40);
    message_->resize(W - 56, 40);
  }
  // 2, 3. The buttons' row.
  const int bw = ButtonWidth();
  const int y0 = H - 32 - B;
  // The terminate button needs a final action and more exceptions processed than the threshold: a
  // threshold of 0 shows it from the first.
  const bool showTerminate = options_.FinalAction() != kTerminateNone &&
                             input_.ProcessedCount > static_cast<int>(options_.TerminateThreshold());
  terminate_->setGeometry(5, y0, bw, 25);
  terminate_->setVisible(showTerminate);
  custom_->setGeometry(showTerminate ? 5 + bw + 8 : 5, y0, bw, 25);
  int okX = (W - bw) / 2;
  // OK is centred but kept to the right of a visible custom button.
  if (custom_->isVisibleTo(this) && okX < custom_->geometry().right() + 8) okX = custom_->geometry().right() + 9;
  ok_->setGeometry(okX, y0, bw, 25);
  details_->setGeometry(W - bw - 5, y0, bw, 25);
  // The details button is hidden when the dialog came from the classic link.
  details_->setVisible(SwitchOn(options_.DialogOptions(), kDialogOfferDetails) && !fromClassicLink_);
  // 4. The boxes and the link in the bottom band.
  const int half = (W - 8) / 2;
  sendBox_->setGeometry(4, y0 + 34, half, 16);
  copyBox_->setGeometry(W - half - 4, y0 + 34, half, 16);
  screenshotBox_->setGeometry(23, y0 + 50, W / 2, 16);
  if (flags_.HasSupportLink) {
    const QFontMetrics fm(fonts_.Link);
    const int w = fm.horizontalAdvance(Text(options_, kTextSupportMessage));
    // The link goes right-aligned on the second row when the copy box takes the first row's right
    // half, otherwise on the first row.
    linkRect_ = QRect(W - 4 - w, flags_.ShowCopyBox ? y0 + 50 : y0 + 34, w, 13 + 3);
  }
  // 5. The state kept with the coordinates.
  windowState_ = isMaximized() ? 3 : 1;
  update();
}

void TExceptionDialogWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutExpanded();
}

void TExceptionDialogWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The flag StartPaintCheck reads when its wait ends.
  state_.Painted = true;
  QPainter p(this);
  p.drawPixmap(8, 8, ErrorPicture());
  if (flags_.HasSupportLink && !linkRect_.isEmpty()) {
    p.setFont(fonts_.Link);
    p.setPen(QColor(0, 0, 128));
    p.drawText(linkRect_, Qt::AlignLeft | Qt::AlignVCenter, Text(options_, kTextSupportMessage));
  }
}

void TExceptionDialogWindow::mouseMoveEvent(QMouseEvent* event) {
  setCursor(linkRect_.contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QDialog::mouseMoveEvent(event);
}

void TExceptionDialogWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && flags_.HasSupportLink && linkRect_.contains(event->position().toPoint())) {
    // The page's window may come in front; the dialog stays as it is, choices and all.
    SetShownWindowFlag(Qt::WindowStaysOnTopHint, false);
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(options_.DialogString()).trimmed()));
  }
  QDialog::mouseReleaseEvent(event);
}

void TExceptionDialogWindow::ActivateCallStackRow(TListView& list, int row) {
  if (watch_) watch_->Reset();
  TListViewItems& items = list.Items();
  // A row with no record does nothing.
  const int record = items.RecordOfRow(row);
  if (record < 0) return;
  const TListViewRow& r = items.Items(record);
  const QString line = r.Texts.size() > 5 ? r.Texts[5] : QString();
  const auto entry = callStackRows_.find(record);
  // Header rows, rows without a line and rows FillCallStack did not map go to ToggleHeader
  // instead.
  if (r.IsHeader || line.isEmpty() || entry == callStackRows_.end()) {
    items.ToggleHeader(row, {}, false);
    return;
  }
  // The line's leading digits and those after its "[".
  auto number = [](const QString& text, int from) {
    int end = from;
    while (end < text.size() && text[end].isDigit()) ++end;
    bool ok = false;
    const int value = text.mid(from, end - from).toInt(&ok);
    return ok ? value : -1;
  };
  const int bracket = line.indexOf(QLatin1Char('['));
  // Columns 2, 3 and 4 are unit, class and procedure; without a bracket the second number is -1.
  SendToDevelopmentEnvironment({r.Texts.value(2).toStdString(), r.Texts.value(3).toStdString(),
                                r.Texts.value(4).toStdString()},
                               number(line, 0), bracket < 0 ? -1 : number(line, bracket + 1), entry->second->Module);
}

void TExceptionDialogWindow::Command(int id) {
  if (watch_) watch_->Reset();
  switch (id) {
    case 104:
      // The geometry is saved before collapsing, since the compact layout resizes the window.
      if (expanded_) SaveDialogCoordinates();
      SetDetailsExpanded(!expanded_);
      break;
    case 102:
      // Variant none ends the launcher's loop; after 103 the launcher handles the end request and
      // may show the dialog again.
      state_.Variant = kDialogVariantNone;
      Finish();
      done(QDialog::Accepted);
      break;
    case 103:
      state_.Variant = kDialogVariantNone;
      state_.TerminateRequested = true;
      Finish();
      done(QDialog::Accepted);
      break;
    case 105:
      // The dialog stays open when there is no handler or the handler returns false.
      if (input_.CustomButton && input_.CustomButton()) {
        state_.Variant = kDialogVariantNone;
        Finish();
        done(QDialog::Accepted);
      }
      break;
    case 3000: screenshotBox_->setEnabled(sendBox_->isChecked()); break;
    default: break;
  }
}

void TExceptionDialogWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Escape cancels: nothing is sent or copied.
    state_.Send = false;
    state_.Cancelled = true;
    state_.CopyToClipboard = false;
    state_.Variant = kDialogVariantNone;
    Finish();
    done(QDialog::Rejected);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TExceptionDialogWindow::reject() {
  // Reached only by closing the window: the boxes' choices stand.
  state_.Variant = kDialogVariantNone;
  Finish();
  QDialog::reject();
}

void TExceptionDialogWindow::closeEvent(QCloseEvent* event) {
  state_.Variant = kDialogVariantNone;
  Finish();
  QDialog::closeEvent(event);
}

void TExceptionDialogWindow::Finish() {
  // Several ends can reach Finish, such as a command followed by the close event; only the first
  // one counts.
  if (finished_) return;
  finished_ = true;
  // Ended by the user (a key, a click, the close box) before its first paint was seen: it did
  // appear.
  if (!unpainted_) state_.Painted = true;
  // Send stays true only if it was and the box is checked.
  state_.Send = state_.Send && sendBox_->isChecked();
  std::uint16_t dialog = options_.DialogOptions();
  // The choices go back into the dialog options, so the next dialog starts with the same boxes
  // checked.
  dialog = static_cast<std::uint16_t>(state_.Send ? dialog | kDialogSendChecked : dialog & ~kDialogSendChecked);
  state_.Screenshot = screenshotBox_->isChecked();
  dialog = static_cast<std::uint16_t>(state_.Screenshot ? dialog | kDialogScreenshotChecked
                                                        : dialog & ~kDialogScreenshotChecked);
  input_.Options->SetDialogOptions(dialog);
  state_.CopyToClipboard = state_.CopyToClipboard && copyBox_->isChecked();
  if (expanded_) SaveDialogCoordinates();
  ClosePage();
  // Dropping the watch stops its timer, so the finished window is not closed again by it.
  watch_.reset();
}

}  // namespace veldorin::crash
