// The classic dialog: "the application has encountered a problem", send or don't send, the
// restart box, the steps-to-reproduce box, the user's e-mail address and the link that opens the
// detailed dialog. GUI thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <map>
#include <memory>

#include "crash/windows/EDialogCommon.h"

namespace veldorin::crash {

// An address the dialog takes: an at sign and a dot, and none of blanks, control characters or a
// second at sign (the address goes into the mail's envelope and the report).
bool ValidUserEmail(const QString& address);

class TClassicDialogWindow final : public QDialog {
 public:
  TClassicDialogWindow(const TDialogInput& input, TDialogState& state);
  ~TClassicDialogWindow() override;

  QWidget* Control(int id) const;
  QLabel* Link() const { return link_; }
  bool CanSend() const { return canSend_; }
  // Takes the e-mail address and the steps, then ends the dialog. An invalid address keeps it
  // open only when the report is being sent with it (`sending`); any other end leaves it unused.
  bool AcceptClassicDialog(bool sending = false);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Layout();
  void Escape();

  const TDialogInput& input_;
  TDialogState& state_;
  const TZorvakModuleOptions& options_;
  TDialogFonts fonts_;
  std::map<int, QWidget*> controls_;
  QLabel* link_ = nullptr;
  bool canSend_ = false;
  bool ending_ = false;
  std::unique_ptr<TAutoCloseWatch> watch_;
};

}  // namespace veldorin::crash
