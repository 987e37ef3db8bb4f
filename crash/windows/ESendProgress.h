// The send-progress window: a caption, a status line and a progress bar while the report is sent.
// The window lives on the GUI thread; the sender drives it from its own thread through
// TSendProgressHandle, whose calls are queued to the GUI thread; only closing a window that came
// up waits for it to go, a short while at most.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <map>
#include <memory>
#include <string>

#include "crash/delivery/ISendProgress.h"
#include "crash/windows/EDialogCommon.h"

namespace veldorin::crash {

class TSendProgressWindow final : public QDialog {
 public:
  // `centred`: in the middle of the work area; otherwise a small tool window in its bottom right
  // corner.
  TSendProgressWindow(const TZorvakModuleOptions& options, bool centred);
  void SetStatus(const QString& text);
  void SetPosition(int percent);
  QLabel& Status() const { return *status_; }
  QProgressBar& Bar() const { return *bar_; }
  bool Painted() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::map<int, QWidget*> controls_;
  QLabel* status_ = nullptr;
  QProgressBar* bar_ = nullptr;
  bool painted_ = false;
};

// The sender's handle on the window; any thread may call. Closes the window when it ends. The
// send road drives it as its progress window.
class TSendProgressHandle final : public ISendProgress {
 public:
  ~TSendProgressHandle() override;
  TSendProgressHandle(const TSendProgressHandle&) = delete;
  TSendProgressHandle& operator=(const TSendProgressHandle&) = delete;

  void SetStatus(const std::string& text);
  void SetPosition(int percent);  // 0..100
  void Close();
  // Whether the window came up (false: the updates go nowhere).
  bool Shown() const;

  void SetProgressRawText(const std::string& text) override { SetStatus(text); }
  void ResetProgress() override { SetProgressPosition(0); }
  void SetProgressPosition(int position) override;
  void AddProgress(int delta) override { SetProgressPosition(position_ + delta); }

  struct TShared;

 private:
  friend std::unique_ptr<TSendProgressHandle> ShowSendProgress(const TZorvakModuleOptions&, bool, bool);
  explicit TSendProgressHandle(std::shared_ptr<TShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<TShared> shared_;
  int position_ = 0;  // the sender's thread only
};

// Opens the window on the GUI thread when the options show it (delivery switch 0 and a send
// method) and windows can be shown; waits until it is up, at most a few seconds. Never null.
std::unique_ptr<TSendProgressHandle> ShowSendProgress(const TZorvakModuleOptions& options, bool centred,
                                                      bool dialogFailed = false);
// Whether a send-progress window is open now.
bool SendProgressWindowShown();

}  // namespace veldorin::crash
