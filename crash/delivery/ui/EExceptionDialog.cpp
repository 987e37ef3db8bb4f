/*
 * The detailed exception dialog, with a collapsed and an expanded view. Collapsed, it shows only
 * the message in a fixed-size window measured to fit the text. Expanded, it adds a tab bar whose
 * current page (general text, call stack, modules, processes, assembler, CPU) is built when its
 * tab is chosen and destroyed when another is chosen. The window's geometry, state and column
 * widths are read from and written to the Coordinates section of the dialog ini file. The buttons,
 * Escape and closing all funnel into Finish, which writes the check boxes' choices into the shared
 * TDialogState and into the dialog option bits.
 */
#include "crash/delivery/ui/EExceptionDialog.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextEdit>
#include <QUrl>
#include <algorithm>
#include <array>

#include "crash/core/EAddressWidth.h"
#include "crash/core/EIni.h"
#include "crash/delivery/ERichText.h"
#include "crash/delivery/ui/EListView.h"
#include "crash/delivery/ui/ERichEdit.h"
#include "crash/report/EModuleRegistry.h"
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

// Caption and Header are text ids, and Columns holds the text ids of the list's column titles. An
// empty Columns makes the page a read-only rich-text view. Column widths are stored under WidthKey
// followed by the column index, for example "ColMod3", with DefaultWidths as the fallback strings.
struct TPageSpec {
  int Caption, Header;
  const char* WidthKey;
  std::vector<const char*> DefaultWidths;
  std::vector<int> Columns;
};
// Indexed by page number: 0 general, 1 call stack, 2 modules, 3 processes, 4 assembler, 5 CPU;
// PageOfTab maps tab indices to these.
const std::array<TPageSpec, 6>& Pages() {
  static const std::array<TPageSpec, 6> pages{{
      {5, 6, nullptr, {}, {}},
      {7, 8, "Col", {"89", "92", "126", "126", "200", "61"}, {92, 93, 94, 95, 96, 97}},
      {9, 10, "ColMod", {"80", "96", "175", "50", "54", "712", "80"}, {126, 127, 128, 129, 130, 131, 132}},
      {11, 12, "ColPro", {"48", "134", "232", "56", "57", "47", "52", "330"}, {133, 134, 135, 136, 137, 138, 139, 140}},
      {13, 14, nullptr, {}, {}},
      {15, 16, nullptr, {}, {}},
  }};
  return pages;
}

// Addresses and handles at the machine's width.
QString HexText(std::uint64_t value) { return QString::fromStdString(HexAddress(value)); }

// A stored value that does not parse as an integer gives way to the fallback, so a stored "abc"
// with fallback "745" yields 745. A non-numeric fallback gives 0.
int ReadInt(const char* key, const std::string& fallback) {
  bool ok = false;
  const int v = QString::fromStdString(ReadIniString(kDialogIniFile, "Coordinates", key, fallback)).toInt(&ok);
  return ok ? v : QString::fromStdString(fallback).toInt();
}

void WriteInt(const char* key, int value) { WriteIniString(kDialogIniFile, "Coordinates", key, std::to_string(value)); }

// Entries are grouped by thread id and category. A header row opens each group, and every group
// after the first is preceded by an empty row. Category 0 marks the exception's thread, whose
// header gets 3 instead of 1. thread and category start at -1 so that the first entry normally
// opens a group.
void FillCallStack(TListViewItems& items, const TDialogInput& input) {
  if (!input.CallStack) return;
  const TZorvakModuleOptions& options = *input.Options;
  bool first = true;
  std::int64_t thread = -1;
  int category = -1;
  for (const auto& entry : *input.CallStack) {
    if (static_cast<std::int64_t>(entry->ThreadId) != thread || entry->ThreadCategory != category) {
      thread = entry->ThreadId;
      category = entry->ThreadCategory;
      if (!first) items.Add({QString()}, false);
      TThreadFacts facts;
      facts.Role = category == 0 ? TThreadFacts::TRole::Exception : TThreadFacts::TRole::Running;
      facts.Id = entry->ThreadId;
      facts.Main = input.MainThread != 0 && facts.Id == input.MainThread;
      items.Add({QString::fromStdString(FormatThreadHeader(options, facts))}, true, category == 0 ? 3 : 1);
      first = false;
    }
    const QString module = entry->Module ? QFileInfo(QString::fromStdString(entry->Module->FileName)).fileName() : QString();
    // The line column reads "line[offset]", for example 120 and 4 give "120[4]"; a line of 0
    // leaves it empty.
    const QString line = entry->Line == 0 ? QString()
                                          : QStringLiteral("%1[%2]").arg(entry->Line).arg(entry->LineOffset);
    // Image 1 marks a package module, 2 the executable, and 0 anything else or an entry with no
    // module.
    int image = 0;
    if (entry->Module && entry->Module->ModuleType == TModuleType::Package) image = 1;
    if (entry->Module && entry->Module->ModuleType == TModuleType::Executable) image = 2;
    items.Add({HexText(entry->Address), module, QString::fromStdString(entry->UnitName),
               QString::fromStdString(entry->ClassName), QString::fromStdString(entry->ProcedureName), line},
              false, 0, image);
  }
}

// A date-time value (days since 1899-12-30, the wall clock's fields) as "yyyy-mm-dd hh:nn:ss".
QString FileDateText(double value) {
  // 25569 is the number of days from 1899-12-30 to 1970-01-01, so 25569.5 gives 43200000 ms and
  // "1970-01-01 12:00:00". UTC is used so the stored fields come out unshifted, and the +0.5
  // rounds to the nearest millisecond. Zero or negative values give an empty string.
  if (value <= 0) return {};
  const auto ms = static_cast<qint64>((value - 25569.0) * 86400000.0 + 0.5);
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The image is chosen from the file extension, compared in upper case: BPL or DPL give 1, EXE
// gives 2, anything else 0. The last column is the file's directory.
void FillModules(TListViewItems& items, const TDialogInput& input) {
  if (!input.Modules) return;
  for (const auto& m : *input.Modules) {
    const QFileInfo file(QString::fromStdString(m->FileName));
    const QString ext = file.suffix().toUpper();
    const int image = (ext == QLatin1String("BPL") || ext == QLatin1String("DPL")) ? 1 : ext == QLatin1String("EXE") ? 2 : 0;
    items.Add({HexText(m->Handle), file.fileName(), QString::fromStdString(m->Description),
               QString::fromStdString(m->Version), QString::number(m->FileSize), FileDateText(m->FileDate), file.path()},
              false, 0, image);
  }
}

// Memory is shown in whole kilobytes by integer division, so 5000 bytes show as "4 KB".
void FillProcesses(TListViewItems& items, const TDialogInput& input) {
  if (!input.Processes) return;
  for (const auto& p : *input.Processes) {
    const QFileInfo file(QString::fromStdString(p->FileName));
    items.Add({QString::number(p->ProcessId), file.fileName(), QString::fromStdString(p->Description),
               QString::fromStdString(p->Version), QString::number(p->MemoryUse / 1024) + QStringLiteral(" KB"),
               QString::number(p->PriorityClass), QString::number(p->ThreadCount), file.path()},
              false, 0, 0);
  }
}

}  // namespace

// A negative index is taken as its absolute value. Without log switch bit 4 the modules and
// processes tabs are absent, so tabs 2 and 3 are the assembler and CPU pages (4 and 5).
int TExceptionDialogWindow::PageOfTab(int tab, std::uint8_t logSwitches) {
  tab = std::abs(tab);
  if (!OptionBit(logSwitches, 4) && (tab == 2 || tab == 3)) return tab + 2;
  return tab;
}

// The order of steps matters: LayoutExpanded does nothing until setUp_ is set, and the tab signal
// is connected only after the first page is shown.
TExceptionDialogWindow::TExceptionDialogWindow(const TDialogInput& input, TDialogState& state, bool expandedRequest,
                                               bool fromClassicLink)
    : input_(input), state_(state), options_(*input.Options), fromClassicLink_(fromClassicLink) {
  // 1-3. Window, flags, the results' starting values.
  SetUpReporterWindow(*this, options_, false);
  flags_ = DialogFlagsFor(options_, input_.AlreadyLogged);
  // Send and CopyToClipboard start true and are only narrowed in Finish by the boxes, so Escape
  // can veto both by clearing them first.
  state_.Send = true;
  state_.CopyToClipboard = true;
  state_.Screenshot = OptionBit(options_.DeliverySwitches(), 4);
  // 4, 5. Expanded, fonts.
  expanded_ = expandedRequest || OptionBit(options_.DialogOptions(), 4);
  fonts_ = MakeDialogFonts();
  setFont(fonts_.Message);
  setMouseTracking(true);
  // 7. Controls and their texts.
  controls_ = BuildControls(*this, kDialogControls);
  message_ = static_cast<QLabel*>(controls_[101]);
  tabs_ = static_cast<QTabBar*>(controls_[1000]);
  ok_ = static_cast<QPushButton*>(controls_[102]);
  terminate_ = static_cast<QPushButton*>(controls_[103]);
  details_ = static_cast<QPushButton*>(controls_[104]);
  custom_ = static_cast<QPushButton*>(controls_[105]);
  sendBox_ = static_cast<QCheckBox*>(controls_[3000]);
  screenshotBox_ = static_cast<QCheckBox*>(controls_[4000]);
  copyBox_ = static_cast<QCheckBox*>(controls_[5000]);
  // Plain text, so a message that looks like markup is shown as typed.
  message_->setTextFormat(Qt::PlainText);
  ok_->setText(Text(options_, 17));
  terminate_->setText(Text(options_, options_.FinalAction() == 1 ? 18 : 19));
  custom_->setText(Text(options_, 21));
  custom_->setVisible(OptionBit(options_.DialogOptions(), 9));
  // 8. Check boxes.
  sendBox_->setText(Text(options_, 22));
  screenshotBox_->setText(Text(options_, 23));
  copyBox_->setText(Text(options_, 24));
  // The send box is ticked only when dialog option bit 0 is set. Finish writes that bit back, so
  // the next dialog starts with the user's last choice.
  sendBox_->setChecked(state_.Send && OptionBit(options_.DialogOptions(), 0));
  // The screenshot box is usable only while sending is ticked; Command(3000) keeps the two in step
  // on every toggle.
  screenshotBox_->setEnabled(sendBox_->isChecked());
  sendBox_->setVisible(flags_.CanSend);
  screenshotBox_->setVisible(flags_.CanSend && flags_.CanAttachScreenshot);
  screenshotBox_->setChecked(state_.Screenshot && OptionBit(options_.DialogOptions(), 1));
  copyBox_->setChecked(false);
  copyBox_->setVisible(flags_.ShowCopyBox);
  controls_[2000]->hide();
  // 9, 10. Caption and tabs.
  setWindowTitle(Text(options_, 3));
  // General and call stack are always present. Modules and processes need log switch bit 4, and
  // assembler and CPU need bit 5.
  tabs_->addTab(Text(options_, 5));
  tabs_->addTab(Text(options_, 7));
  const std::uint8_t logSwitches = options_.LogSwitches();
  if (OptionBit(logSwitches, 4)) {
    tabs_->addTab(Text(options_, 9));
    tabs_->addTab(Text(options_, 11));
  }
  if (OptionBit(logSwitches, 5)) {
    tabs_->addTab(Text(options_, 13));
    tabs_->addTab(Text(options_, 15));
  }
  // 11. The tab to start with: a page that is not present falls back to General.
  int initial = options_.InitialTab();
  // For example, InitialTab 4 with bit 5 set and bit 4 clear becomes tab 2. InitialTab 2 without
  // bit 4 falls back to 0.
  if (initial > 1) {
    if ((initial <= 3 && !OptionBit(logSwitches, 4)) || (initial >= 4 && !OptionBit(logSwitches, 5))) initial = 0;
    // The option names a page; without the modules tabs the assembler and CPU pages sit at tabs 2 and 3.
    else if (initial >= 4 && !OptionBit(logSwitches, 4))
      initial -= 2;
  }
  // Also catches a value past the last tab that the checks above let through.
  if (initial >= tabs_->count()) initial = 0;
  // 12. Focus, page, layout.
  ok_->setFocus();
  connect(ok_, &QPushButton::clicked, this, [this] { Command(102); });
  connect(terminate_, &QPushButton::clicked, this, [this] { Command(103); });
  connect(details_, &QPushButton::clicked, this, [this] { Command(104); });
  connect(custom_, &QPushButton::clicked, this, [this] { Command(105); });
  connect(sendBox_, &QCheckBox::toggled, this, [this] { Command(3000); });
  // Set before the currentChanged connection, so the first page is built once, by the explicit
  // call below.
  tabs_->setCurrentIndex(initial);
  ShowTabPage(initial);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    // watch_ is still null during set-up, hence the test.
    if (watch_) watch_->Reset();
    ShowTabPage(index);
  });
  // From here on, LayoutExpanded places controls; the ShowTabPage call above returned from it at
  // once.
  setUp_ = true;
  SetDetailsExpanded(expanded_);
  // 13. The painted check and the quiet-time watch.
  watch_ = std::make_unique<TAutoCloseWatch>(*this, options_.AutoCloseTime());
  // Whatever the paint check decides, its callback ends the dialog as rejected, with no further
  // variant and the boxes' choices recorded by Finish.
  StartPaintCheck(*this, state_.Painted, [this] {
    state_.Variant = 0;
    Finish();
    done(QDialog::Rejected);
  });
}

// Does nothing when Finish has already closed the page, since ClosePage clears pageWidget_.
TExceptionDialogWindow::~TExceptionDialogWindow() { ClosePage(); }

QWidget* TExceptionDialogWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// At least 75 px, otherwise the widest of button texts 17 to 21, measured without '&' and with an
// extra "O", plus 16 px.
int TExceptionDialogWindow::ButtonWidth() const {
  const QFontMetrics fm(fonts_.Message);
  int w = 75;
  for (int text = 17; text <= 21; ++text)
    w = std::max(w, fm.horizontalAdvance(Text(options_, text).remove(QLatin1Char('&')) + QStringLiteral("O")) + 16);
  return w;
}

void TExceptionDialogWindow::SetDetailsExpanded(bool expanded) {
  expanded_ = expanded;
  const QString detailsText = Text(options_, 20);
  // Expanded, the window can be resized down to 340x260, and its size and position come from the
  // ini file.
  if (expanded) {
    setSizeGripEnabled(true);
    setMinimumSize(340, 260);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    details_->setText(QStringLiteral("<< ") + detailsText);
    message_->setText(Text(options_, 4));
    tabs_->show();
    if (pageWidget_) pageWidget_->show();
    LoadDialogCoordinates();
    return;
  }
  setSizeGripEnabled(false);
  // A maximised window is restored first, so the fixed size set below takes effect.
  if (isMaximized()) showNormal();
  details_->setText(detailsText + QStringLiteral(" >>"));
  const QString text = QString::fromStdString(input_.Message);
  message_->setText(text);
  tabs_->hide();
  if (pageWidget_) pageWidget_->hide();
  // The size from the message: every line measured, the boxes' texts as one more line.
  const QFontMetrics fm(fonts_.Message);
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  // One more line stands for the send and copy boxes' texts side by side, four spaces apart.
  lines << Text(options_, 22).remove(QLatin1Char('&')) + QStringLiteral("    ") + Text(options_, 24).remove(QLatin1Char('&'));
  const int margins = 60;
  // Lines wider than 580 px are capped in width and counted as extra rows. A 1200 px line adds 1 +
  // 1200/580 = 3 rows of height.
  const int maxText = 640 - margins;
  int widest = 0, height = 0;
  for (const QString& line : lines) {
    const int w = fm.horizontalAdvance(line) + 16;
    widest = std::max(widest, std::min(w, maxText));
    height += fm.height() * (1 + (w > maxText ? w / maxText : 0));
  }
  // The boxes share the width in halves; our faces are wider than the original's, so the
  // window grows until their texts fit.
  const int boxes = std::max({2 * std::max(flags_.CanSend ? sendBox_->sizeHint().width() : 0,
                                           flags_.ShowCopyBox ? copyBox_->sizeHint().width() : 0) + 8,
                              flags_.CanAttachScreenshot ? 2 * screenshotBox_->sizeHint().width() : 0});
  const int width = std::max({340, widest + margins, boxes});
  message_->setGeometry(48, 8, width - margins, height);
  // The window grows with the message only past 39 px of text. For example, 48 px of text gives 9
  // + 88 plus the bottom band.
  const int windowHeight = std::max(0, height - 39) + 88 + flags_.BottomBand;
  setMinimumSize(width, windowHeight);
  setMaximumSize(width, windowHeight);
  setGeometry(CentredInWorkArea(QSize(width, windowHeight)));
  LayoutExpanded();
}

void TExceptionDialogWindow::LoadDialogCoordinates() {
  const QRect area = WorkArea();
  const int width = ReadInt("Width", "745");
  // The height is stored without the bottom band (see SaveDialogCoordinates), so the band is added
  // back here.
  const int height = ReadInt("Height", "468") + flags_.BottomBand;
  const QRect centred = CentredInWorkArea(QSize(width, height));
  QRect r(ReadInt("Left", std::to_string(centred.left())), ReadInt("Top", std::to_string(centred.top())), width,
          height);
  // A stored rectangle that does not lie wholly inside the work area is dropped for a centred one,
  // shrunk to fit the area if needed.
  if (!area.contains(r)) r = CentredInWorkArea(QSize(std::min(width, area.width()), std::min(height, area.height())));
  windowState_ = ReadInt("WindowsState", "1");
  setGeometry(r);
  // State 3 means maximised, 1 normal; the normal rectangle is set first, so un-maximising returns
  // to it.
  if (windowState_ == 3) setWindowState(windowState() | Qt::WindowMaximized);
  LayoutExpanded();
}

void TExceptionDialogWindow::SaveDialogCoordinates() {
  // Size and position are stored only from the normal state, so a maximised window never
  // overwrites the remembered normal rectangle.
  if (windowState_ == 1) {
    WriteInt("Width", width());
    WriteInt("Height", height() - flags_.BottomBand);
    WriteInt("Left", geometry().left());
    WriteInt("Top", geometry().top());
  }
  WriteInt("WindowsState", windowState_);
}

// Only list pages have widths to store: on a rich-text page the "id103" child is a QTextEdit, and
// findChild<TListView*> finds nothing.
void TExceptionDialogWindow::ClosePage() {
  if (!pageWidget_) return;
  if (auto* list = pageWidget_->findChild<TListView*>(QStringLiteral("id103"))) {
    const TPageSpec& spec = Pages()[static_cast<std::size_t>(page_)];
    for (std::size_t c = 0; c < spec.DefaultWidths.size(); ++c)
      WriteIniString(kDialogIniFile, "Coordinates", spec.WidthKey + std::to_string(c),
                     std::to_string(list->header()->sectionSize(static_cast<int>(c))));
  }
  delete pageWidget_;  // the page is a child of this window; closing it now saves its widths first
  pageWidget_ = nullptr;
  page_ = -1;
}

// The header label is named "id102" and the content "id103". LayoutExpanded and ClosePage find the
// content by that name.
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
    // Pages without columns are 0 (general), 4 (assembler), or otherwise the CPU page.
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
    if (page == 1) FillCallStack(list->Items(), input_);
    if (page == 2) FillModules(list->Items(), input_);
    if (page == 3) FillProcesses(list->Items(), input_);
    for (std::size_t c = 0; c < spec.DefaultWidths.size(); ++c) {
      std::string fallback = spec.DefaultWidths[c];
      // The first column holds an address or handle of our width, wider than the default allows.
      if (c == 0 && page != 3)
        fallback = std::to_string(std::max(std::stoi(fallback),
                                           list->fontMetrics().horizontalAdvance(QString(AddressDigits, QLatin1Char('F'))) + 40));
      // A stored width takes precedence; the fallback applies only when the key is absent or
      // unreadable.
      list->header()->resizeSection(static_cast<int>(c), ReadInt((spec.WidthKey + std::to_string(c)).c_str(), fallback));
    }
  }
  return host;
}

void TExceptionDialogWindow::ShowTabPage(int index) {
  // Closing first stores the old page's column widths, so reopening the same page reads them back.
  ClosePage();
  page_ = PageOfTab(index, options_.LogSwitches());
  pageWidget_ = MakePage(page_);
  // Built even when collapsed but kept hidden, so expanding only has to show it.
  pageWidget_->setVisible(expanded_);
  LayoutExpanded();
}

void TExceptionDialogWindow::LayoutExpanded() {
  if (!setUp_) return;
  // Sizes are relative to a 466x252 base layout. For example, H=468 with no bottom band gives a
  // tab area 162 + 216 = 378 px high, and never less than 40.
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
  }
  // Collapsed, the message keeps the geometry SetDetailsExpanded measured for it.
  if (expanded_) message_->setGeometry(48, 8, W - 56, 40);
  // 2, 3. The buttons' row.
  const int bw = ButtonWidth();
  const int y0 = H - 32 - B;
  // Terminate appears only if FinalAction is non-zero and more exceptions were processed than the
  // threshold allows.
  const bool showTerminate = options_.FinalAction() != 0 &&
                             input_.ProcessedCount > static_cast<int>(options_.TerminateThreshold());
  terminate_->setGeometry(5, y0, bw, 25);
  terminate_->setVisible(showTerminate);
  custom_->setGeometry(showTerminate ? 5 + bw + 8 : 5, y0, bw, 25);
  // OK is centred unless it would overlap the custom button. With W=340, bw=75 and the custom
  // button at 88, its right edge is 162, so okX moves from 132 to 171.
  int okX = (W - bw) / 2;
  if (custom_->isVisibleTo(this) && okX < custom_->geometry().right() + 8) okX = custom_->geometry().right() + 9;
  ok_->setGeometry(okX, y0, bw, 25);
  details_->setGeometry(W - bw - 5, y0, bw, 25);
  // Hidden when the dialog was opened through the classic dialog's link.
  details_->setVisible(OptionBit(options_.DialogOptions(), 3) && !fromClassicLink_);
  // 4. The boxes and the link in the bottom band.
  const int half = (W - 8) / 2;
  sendBox_->setGeometry(4, y0 + 34, half, 16);
  copyBox_->setGeometry(W - half - 4, y0 + 34, half, 16);
  screenshotBox_->setGeometry(23, y0 + 50, W / 2, 16);
  // The link is right-aligned on the send box's row, or on the row below when the copy box takes
  // that row. Painting and the mouse handlers use linkRect_.
  if (flags_.HasSupportLink) {
    const QFontMetrics fm(fonts_.Link);
    const int w = fm.horizontalAdvance(Text(options_, 25));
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
  // Read by the launcher and by the paint check started in the constructor.
  state_.Painted = true;
  QPainter p(this);
  p.drawPixmap(8, 8, ErrorPicture());
  if (flags_.HasSupportLink && !linkRect_.isEmpty()) {
    p.setFont(fonts_.Link);
    p.setPen(QColor(0, 0, 128));
    p.drawText(linkRect_, Qt::AlignLeft | Qt::AlignVCenter, Text(options_, 25));
  }
}

void TExceptionDialogWindow::mouseMoveEvent(QMouseEvent* event) {
  setCursor(linkRect_.contains(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QDialog::mouseMoveEvent(event);
}

// Stay-on-top is dropped so the opened page can come in front of the dialog. fromUserInput also
// accepts text without a scheme.
void TExceptionDialogWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && flags_.HasSupportLink && linkRect_.contains(event->position().toPoint())) {
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
    QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(options_.DialogString()).trimmed()));
  }
  QDialog::mouseReleaseEvent(event);
}

void TExceptionDialogWindow::Command(int id) {
  // Any button or box counts as activity for the quiet-time watch.
  if (watch_) watch_->Reset();
  switch (id) {
    case 104:
      // The expanded geometry is stored before collapsing replaces it with the measured fixed
      // size.
      if (expanded_) SaveDialogCoordinates();
      SetDetailsExpanded(!expanded_);
      break;
    case 102:
      state_.Variant = 0;
      Finish();
      done(QDialog::Accepted);
      break;
    case 103:
      state_.Variant = 0;
      state_.TerminateRequested = true;
      Finish();
      done(QDialog::Accepted);
      break;
    case 105:
      // Closes only when a custom handler is set and returns true; otherwise the dialog stays
      // open.
      if (input_.CustomButton && input_.CustomButton()) {
        state_.Variant = 0;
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
    state_.Variant = 0;
    Finish();
    done(QDialog::Rejected);
    return;
  }
  // Escape with modifiers and all other keys get QDialog's handling.
  QDialog::keyPressEvent(event);
}

void TExceptionDialogWindow::reject() {
  // Reached only by closing the window: the boxes' choices stand.
  state_.Variant = 0;
  Finish();
  QDialog::reject();
}

void TExceptionDialogWindow::closeEvent(QCloseEvent* event) {
  state_.Variant = 0;
  Finish();
  QDialog::closeEvent(event);
}

void TExceptionDialogWindow::Finish() {
  // Runs once, because several closing paths (a command followed by closeEvent, reject, the
  // destructor) can reach it.
  if (finished_) return;
  finished_ = true;
  // Escape has already cleared Send, so a ticked box cannot bring it back.
  state_.Send = state_.Send && sendBox_->isChecked();
  std::uint16_t dialog = options_.DialogOptions();
  // Bits 0 and 1 of the dialog options are set from the choices, so the next dialog's boxes start
  // as they were left here.
  dialog = static_cast<std::uint16_t>(state_.Send ? dialog | 1u : dialog & ~1u);
  state_.Screenshot = screenshotBox_->isChecked();
  dialog = static_cast<std::uint16_t>(state_.Screenshot ? dialog | 2u : dialog & ~2u);
  input_.Options->SetDialogOptions(dialog);
  state_.CopyToClipboard = state_.CopyToClipboard && copyBox_->isChecked();
  if (expanded_) SaveDialogCoordinates();
  // Stores the current page's column widths, then stops the watch so it cannot fire after the
  // dialog has finished.
  ClosePage();
  watch_.reset();
}

}  // namespace veldorin::crash
