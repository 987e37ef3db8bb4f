// The detailed exception dialog: the message with the error picture, the details area with its
// tabs (General, Call Stack, Modules, Processes, Assembler, CPU as the options enable them), the
// send, screenshot and clipboard boxes, the buttons and the support link. Its size, place and
// list column widths are kept in "ZorvakLog.ini". GUI thread only.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <memory>

#include "crash/windows/EDialogCommon.h"

namespace veldorin::crash {

class TListView;

// The record sent to a running development environment so it opens a source line: four strings
// of at most 89 characters, each after its length byte in a 90-byte field (the first always
// empty), then four 32-bit numbers: the line, the second number (-1 when missing) and the two
// header words of the module's data (0 without a module). 376 bytes.
inline constexpr std::size_t kDevelopmentRecordSize = 376;
std::array<std::uint8_t, kDevelopmentRecordSize> DevelopmentEnvironmentRecord(
    const std::array<std::string, 3>& texts, std::int32_t line, std::int32_t second, std::uint32_t word1,
    std::uint32_t word2);
// Sends the record to the development environment's mail slot: the abstract-namespace datagram
// socket "ZorvakLog<pid>" of the running environment. No environment, no message.
void SendToDevelopmentEnvironment(const std::array<std::string, 3>& texts, std::int32_t line, std::int32_t second,
                                  const TZorvakModuleInfo* module);

class TExceptionDialogWindow final : public QDialog {
 public:
  // `expandedRequest`: open with the details shown; `fromClassicLink`: opened by the classic
  // dialog's link (no Details button then).
  TExceptionDialogWindow(const TDialogInput& input, TDialogState& state, bool expandedRequest,
                         bool fromClassicLink = false);
  ~TExceptionDialogWindow() override;

  void SetDetailsExpanded(bool expanded);
  bool DetailsExpanded() const { return expanded_; }
  void LoadDialogCoordinates();
  void SaveDialogCoordinates();
  // Replaces the page by the one of the tab index.
  void ShowTabPage(int index);

  QTabBar& Tabs() const { return *tabs_; }
  // The page shown (0 General, 1 Call Stack, 2 Modules, 3 Processes, 4 Assembler, 5 CPU), -1 none.
  int CurrentPage() const { return page_; }
  QWidget* PageWidget() const { return pageWidget_; }
  QWidget* Control(int id) const;
  const TDialogFlags& Flags() const { return flags_; }
  int AutoCloseCounter() const { return watch_ ? watch_->Counter() : 0; }
  // The support link's place in the bottom band; empty without a support page.
  const QRect& LinkRect() const { return linkRect_; }

  // The page shown for a tab index, as the present tabs map to pages.
  static int PageOfTab(int tab, std::uint8_t logSwitches);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void reject() override;

 private:
  // Shows the maximize button only on the expanded window.
  void SetMaximizeButton(bool shown);
  // Changes one window flag without hiding the window: a hidden modal dialog ends.
  void SetShownWindowFlag(Qt::WindowType flag, bool on);
  void Command(int id);
  void Finish();
  void LayoutExpanded();
  void ClosePage();
  QWidget* MakePage(int page);
  int ButtonWidth() const;
  // The window system's frame round the dialog.
  QMargins FrameMargins() const;
  void ActivateCallStackRow(TListView& list, int row);
  // Narrows the call-stack page's default widths until its last column is in view.
  void FitDefaultColumns(TListView& list);

  const TDialogInput& input_;
  TDialogState& state_;
  const TZorvakModuleOptions& options_;
  TDialogFlags flags_;
  TDialogFonts fonts_;
  std::map<int, QWidget*> controls_;
  QLabel* message_ = nullptr;
  QScrollArea* messageArea_ = nullptr;  // holds the message
  QTabBar* tabs_ = nullptr;
  QPushButton *ok_ = nullptr, *terminate_ = nullptr, *details_ = nullptr, *custom_ = nullptr;
  QCheckBox *sendBox_ = nullptr, *screenshotBox_ = nullptr, *copyBox_ = nullptr;
  QWidget* pageWidget_ = nullptr;
  int page_ = -1;
  bool expanded_ = false;
  bool fromClassicLink_ = false;
  bool finished_ = false;
  bool unpainted_ = false;  // ended by the paint check: the window never appeared
  bool setUp_ = false;
  int windowState_ = 1;  // 1 normal, 3 maximized
  QRect linkRect_;
  std::set<int> userWidths_;  // the columns of the page whose width the user changed
  bool fitColumns_ = false;   // the call-stack page's default widths wait for the view's width
  bool fittingColumns_ = false;
  std::map<int, const TSourceInfo*> callStackRows_;  // the entry of each call-stack data row
  std::unique_ptr<TAutoCloseWatch> watch_;
};

}  // namespace veldorin::crash
