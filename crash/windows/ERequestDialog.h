// The request dialog: asks for the steps that reproduce the error. Its OK is also its Escape: both
// keep the text. GUI thread only.
#pragma once

#include <QDialog>
#include <map>
#include <memory>

#include "crash/windows/EDialogCommon.h"

namespace veldorin::crash {

class TRequestDialogWindow final : public QDialog {
 public:
  TRequestDialogWindow(const TDialogInput& input, TDialogState& state);
  ~TRequestDialogWindow() override;
  QWidget* Control(int id) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Ok();

  const TDialogInput& input_;
  TDialogState& state_;
  std::map<int, QWidget*> controls_;
  bool ending_ = false;
  std::unique_ptr<TAutoCloseWatch> watch_;
};

// Asks for the steps when the options ask for them (log switch 1), the error is new, the report
// is to be sent or saved, and no window failed before. Returns whether the dialog ran.
bool ShowRequestDialog(const TDialogInput& input, TDialogState& state);

}  // namespace veldorin::crash
