#include "crash/windows/ESendProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace veldorin::crash {
namespace {

constexpr std::array<TControlSpec, 2> kServerControls{{
    {101, TControlKind::Progress, nullptr, 31, 16, 136, 10},
    {100, TControlKind::Label, "...", 31, 6, 136, 10},
}};
constexpr int kWaitMs = 5000;
constexpr int kCloseWaitMs = 2000;

std::atomic<int> g_openWindows{0};

}  // namespace

// What the handle and the GUI thread share; the window pointer is touched on the GUI thread only.
struct TSendProgressHandle::TShared {
  QPointer<TSendProgressWindow> Window;  // GUI thread only
  std::mutex Lock;
  std::condition_variable Ready;
  bool Done = false;
  bool Shown = false;
  bool Closed = false;
  // The latest values not yet shown; one queued call at a time carries them, so a fast sender
  // never floods the GUI thread's queue.
  std::optional<QString> Status;
  std::optional<int> Position;
  bool UpdatePosted = false;
};

TSendProgressWindow::TSendProgressWindow(const TZorvakModuleOptions& options, bool centred) {
  setWindowFlags((centred && !FlatLook(options) ? Qt::Dialog : Qt::Tool) | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                 (SwitchOn(options.DialogOptions(), kDialogStayOnTop) ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
  setAttribute(Qt::WA_DeleteOnClose);
  const TDialogFonts fonts = MakeDialogFonts();
  setFont(fonts.Message);
  controls_ = BuildControls(*this, kServerControls);
  status_ = static_cast<QLabel*>(controls_[100]);
  status_->setFont(fonts.Bold);
  status_->setWordWrap(false);
  bar_ = static_cast<QProgressBar*>(controls_[101]);
  setWindowTitle(Text(options, kTextSendCaption));
  // Wider than the resource so the longest status texts fit.
  status_->setGeometry(48, 8, 260, 18);
  bar_->setGeometry(48, 30, 260, 14);
  const QSize size(320, 56);
  setFixedSize(size);
  if (centred) {
    setGeometry(CentredInWorkArea(size));
    new TForegroundKeeper(*this, SwitchOn(options.DialogOptions(), kDialogStayOnTop));
  } else {
    const QRect area = WorkArea();
    setGeometry(area.right() - size.width() + 1, area.bottom() - size.height() + 1, size.width(), size.height());
  }
  ++g_openWindows;
  connect(this, &QObject::destroyed, [] { --g_openWindows; });
}

void TSendProgressWindow::SetStatus(const QString& text) { status_->setText(text); }
void TSendProgressWindow::SetPosition(int percent) { bar_->setValue(std::clamp(percent, 0, 100)); }

void TSendProgressWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  painted_ = true;
  QPainter p(this);
  p.drawPixmap(8, 8, SendPicture());
}

void TSendProgressWindow::keyPressEvent(QKeyEvent* event) {
  // The sender ends the window; Escape does not.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TSendProgressWindow::closeEvent(QCloseEvent* event) {
  if (!property("ending").toBool()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

namespace {

// Runs `f` on the GUI thread: at once there, queued from elsewhere.
template <typename F>
void OnGuiThread(F f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QThread::currentThread() == app->thread())
    f();
  else
    QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

}  // namespace

std::unique_ptr<TSendProgressHandle> ShowSendProgress(const TZorvakModuleOptions& options, bool centred, bool dialogFailed) {
  auto shared = std::make_shared<TSendProgressHandle::TShared>();
  std::unique_ptr<TSendProgressHandle> handle(new TSendProgressHandle(shared));
  if (!SwitchOn(options.DeliverySwitches(), kDeliveryShowProgress)) return handle;
  if (options.MailDeliveryKind() == kMailDeliveryNone && options.WebDeliveryKind() == kWebDeliveryNone) return handle;
  if (dialogFailed || !qobject_cast<QApplication*>(QCoreApplication::instance())) return handle;
  // The window is built from a copy of the texts it needs, so the options may go meanwhile.
  auto copy = std::make_shared<TZorvakModuleOptions>(options.ModuleName());
  copy->Assign(&options);
  OnGuiThread([shared, copy, centred] {
    auto* window = new TSendProgressWindow(*copy, centred);  // deletes itself on close
    shared->Window = window;
    window->show();
    std::lock_guard guard(shared->Lock);
    shared->Done = true;
    shared->Shown = true;
    shared->Ready.notify_all();
  });
  // The GUI thread may be busy: wait a while, never for ever.
  std::unique_lock lock(shared->Lock);
  shared->Ready.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return shared->Done; });
  return handle;
}

bool SendProgressWindowShown() { return g_openWindows.load() > 0; }

TSendProgressHandle::~TSendProgressHandle() { Close(); }

bool TSendProgressHandle::Shown() const {
  std::lock_guard guard(shared_->Lock);
  return shared_->Shown;
}

namespace {

// Shows the pending values (GUI thread).
void ApplyPending(const std::shared_ptr<TSendProgressHandle::TShared>& shared) {
  std::optional<QString> status;
  std::optional<int> position;
  {
    std::lock_guard guard(shared->Lock);
    status.swap(shared->Status);
    position.swap(shared->Position);
    shared->UpdatePosted = false;
  }
  if (!shared->Window) return;
  if (status) shared->Window->SetStatus(*status);
  if (position) shared->Window->SetPosition(*position);
}

void PostUpdate(const std::shared_ptr<TSendProgressHandle::TShared>& shared, std::optional<QString> status,
                std::optional<int> position) {
  {
    std::lock_guard guard(shared->Lock);
    if (status) shared->Status = std::move(status);
    if (position) shared->Position = position;
    if (shared->UpdatePosted) return;
    shared->UpdatePosted = true;
  }
  OnGuiThread([shared] { ApplyPending(shared); });
}

}  // namespace

void TSendProgressHandle::SetStatus(const std::string& text) { PostUpdate(shared_, QString::fromStdString(text), {}); }

void TSendProgressHandle::SetPosition(int percent) { PostUpdate(shared_, {}, percent); }

void TSendProgressHandle::SetProgressPosition(int position) {
  position_ = std::clamp(position, 0, 100);
  SetPosition(position_);
}

void TSendProgressHandle::Close() {
  OnGuiThread([shared = shared_] {
    if (shared->Window) {
      shared->Window->setProperty("ending", true);
      shared->Window->close();
      shared->Window = nullptr;
    }
    std::lock_guard guard(shared->Lock);
    shared->Closed = true;
    shared->Ready.notify_all();
  });
  // A window that came up is gone when this returns, as the sender's next message (the result
  // box) expects; a GUI thread that does not get to it is waited for a short while only.
  std::unique_lock lock(shared_->Lock);
  if (shared_->Shown)
    shared_->Ready.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [&] { return shared_->Closed; });
}

}  // namespace veldorin::crash
