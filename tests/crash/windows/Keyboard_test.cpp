// The reporter's windows used from the keyboard on a real X display with a window manager: the
// keys are typed by xdotool into the focused window, as a user types them, and the outcome is
// read from the dialogs' results, from what reached the development environment's socket and
// from the window manager's own view of the windows.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "crash/core/EIni.h"
#include "crash/windows/EClassicDialog.h"
#include "crash/windows/EDialogLauncher.h"
#include "crash/windows/EExceptionDialog.h"
#include "crash/windows/EListView.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/ESourceInfo.h"
#include "tests/crash/windows/StackRows.h"
#include "tests/crash/windows/UiApp.h"
#include "tests/crash/windows/Xvfb.h"
#include "tests/support/TempDir.h"
#include "tools/TextsFile.h"

namespace veldorin::crash {
namespace {

TEST(KeyboardUnderAWindowManager, EveryWindowAnswersTheKeysAsADesktopUserExpects) {
  TXvfb xvfb("1024x768x24");
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  TWindowManager manager(xvfb.Display());
  ASSERT_TRUE(manager.Running()) << "openbox did not start: " << manager.Output();
  test::TempDir dir;
  EXPECT_EQ(RunChild("KeyboardChild.*", "QT_QPA_PLATFORM=xcb DISPLAY=" + xvfb.Display() + " XDG_CONFIG_HOME=" +
                                            test::ShellQuote(dir.path().string()) + " VELDORIN_KEYBOARD_CHILD=1"),
            0);
}

// Runs `f` on the GUI thread from the typing thread and waits for it.
template <typename F>
void OnGui(F f) {
  QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
}

// The keys, with xdotool's names, into whatever window has the focus.
void Type(const std::string& keys) {
  ASSERT_EQ(test::RunCommand("xdotool key --delay 150 " + keys).exitCode, 0) << keys;
  QThread::msleep(250);
}

// Runs the dialog modally; once it is active, `script` runs on a thread of its own, typing keys
// and looking at the dialog through OnGui. A dialog the script leaves open ends after 120 s. The
// bounds catch a hang, with room for a loaded machine's window manager.
void Drive(QDialog& dialog, const std::function<void()>& script) {
  std::atomic<bool> up{false};
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog, 60000)) << "the new window did not get the focus";
    QTest::qWait(200);
    up = true;
  });
  QTimer::singleShot(120000, &dialog, [&] { dialog.done(QDialog::Rejected); });
  std::atomic<bool> finished{false};
  std::thread typist([&] {
    QElapsedTimer waited;
    waited.start();
    while (!up && waited.elapsed() < 60000) QThread::msleep(10);
    script();
    finished = true;
  });
  dialog.exec();
  // A dialog that ended early still serves the script's looks until it is through.
  QElapsedTimer clock;
  clock.start();
  while (!finished && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  typist.join();
}

class KeyboardChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VELDORIN_KEYBOARD_CHILD")) GTEST_SKIP() << "runs as a child under Xvfb and openbox";
    test::UiApp();
    options.SetMailDeliveryKind(2);
    input.Options = &options;
    input.Message = "'azul' is not a valid integer value.";
    input.GeneralText = "General\r\n";
    input.AssemblerText = "; assembler\r\n";
    input.CPUText = "Registers:\r\n";
    input.CallStack = &stack;
    input.MainThread = 4711;
    program.FileName = "/opt/veldorin/veldorin";
    program.ModuleType = TModuleType::Executable;
    program.DataVersion = 6020;
    libc.FileName = "/usr/lib/x86_64-linux-gnu/libc.so.6";
    constexpr auto kLine = TSourceInfoKind::Line;
    AddStackRows(stack, {
        {kLine, &program, 0x55555557a304, "UnidadeSaude.cpp", "TFUnidadeSaude", "GravarClick", 212, 4, 4711, 0},
        {TSourceInfoKind::ModuleOnly, &libc, 0x7ffff7829d90, "", "", "", 0, 0, 4711, 0},
        {TSourceInfoKind::NoModule, nullptr, 0x7ffff7829e40, "", "", "", 0, 0, 4711, 0},
        {kLine, &program, 0x55555557a3c4, "Requisicao.cpp", "TFRequisicao", "Executar", 77, 1, 4711, 0},
        {kLine, &program, 0x55555557a404, "SendThread.cpp", "TSendThread", "Execute", 45, 3, 4730, 1},
    });
  }

  TZorvakModuleOptions options{"veldorin"};
  TZorvakModuleInfo program, libc;
  TZorvakStackList stack;
  TDialogInput input;
};

TEST_F(KeyboardChild, EnterPressesTheFocusedButtonInTheClassicDialog) {
  struct TCase {
    const char* keys;
    bool send;
  } cases[] = {{"Tab Return", false}, {"Return", true}, {"Tab space", false}};
  for (const TCase& c : cases) {
    TDialogState state;
    state.Send = true;
    state.Variant = 2;
    TClassicDialogWindow dialog(input, state);
    QString focused;
    Drive(dialog, [&] {
      OnGui([&] { focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); });
      Type(c.keys);
    });
    EXPECT_EQ(focused, "id1000") << "the send button has the focus first";
    EXPECT_FALSE(dialog.isVisible()) << c.keys;
    EXPECT_EQ(state.Send, c.send) << c.keys;
    EXPECT_FALSE(state.Cancelled) << c.keys;
    EXPECT_EQ(state.Variant, 0) << c.keys;
  }
}

TEST_F(KeyboardChild, EnterOnDetailsExpandsAndEnterOnABoxPressesTheDefaultButton) {
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() & ~0x10u));
  {
    TDialogState state;
    state.Send = true;
    TExceptionDialogWindow dialog(input, state, false);
    bool expanded = false, visible = false;
    Drive(dialog, [&] {
      Type("Tab Return");  // OK has the focus; Tab reaches Details
      OnGui([&] {
        expanded = dialog.DetailsExpanded();
        visible = dialog.isVisible();
      });
      Type("Escape");
    });
    EXPECT_TRUE(visible);
    EXPECT_TRUE(expanded);
    EXPECT_TRUE(state.Cancelled);
  }
  {
    // The send box has the focus: Enter is OK's, and the box's choice stands. (Escape above left
    // the box unchecked for next time.)
    options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() | 1u));
    TDialogState state;
    state.Send = true;
    TExceptionDialogWindow dialog(input, state, false);
    QString focused;
    Drive(dialog, [&] {
      Type("Tab Tab");
      OnGui([&] { focused = QApplication::focusWidget()->objectName(); });
      Type("Return");
    });
    EXPECT_EQ(focused, "id3000");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(state.Send);
    EXPECT_FALSE(state.Cancelled);
  }
}

// In the desk's Portuguese, Alt+E is the send box's alone: Enter after it presses OK with the
// box unchecked, and never the button that ends the program.
TEST_F(KeyboardChild, AltAndALetterReachesItsOneControlInTheDesksTexts) {
  std::string error;
  ASSERT_TRUE(tools::ReadTextsFile((test::SourceDir() / "app/TextosRelator.txt").string(), options, error)) << error;
  options.SetDialogOptions(static_cast<std::uint16_t>((options.DialogOptions() | 1u | 0x200u) & ~0x10u));
  options.SetFinalAction(1);
  options.SetTerminateThreshold(0);
  input.ProcessedCount = 1;
  TDialogState state;
  state.Send = true;
  TExceptionDialogWindow dialog(input, state, false);
  bool checked = true, shown = false;
  Drive(dialog, [&] {
    OnGui([&] { shown = dialog.Control(103)->isVisible(); });
    Type("alt+e");
    OnGui([&] { checked = static_cast<QCheckBox*>(dialog.Control(3000))->isChecked(); });
    Type("Return");
  });
  EXPECT_TRUE(shown) << "the end of the program is offered";
  EXPECT_FALSE(checked) << "Alt+E toggles the send box";
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(state.TerminateRequested);
  EXPECT_FALSE(state.Send);
}

// An address the classic dialog cannot take ("maria@posto") is asked about only when the report
// is sent with it: Don't Send, Escape, the close box and the auto-close of an unattended program
// each end the dialog at once, without the address.
TEST_F(KeyboardChild, AnInvalidAddressHoldsTheClassicDialogOnlyForItsSend) {
  struct TCase {
    const char* how;
    const char* keys;  // none: the auto-close ends it
    bool send, cancelled;
  } cases[] = {{"don't send", "alt+d", false, false},
               {"escape", "Escape", false, true},
               {"close box", "alt+F4", true, false},
               {"auto-close", "", true, false}};
  for (const TCase& c : cases) {
    options.SetAutoCloseTime(*c.keys ? 0 : 3);
    TDialogState state;
    state.Send = true;
    state.Variant = 2;
    TClassicDialogWindow dialog(input, state);
    auto* email = static_cast<QLineEdit*>(dialog.Control(111));
    int refusals = 0;
    qint64 endedAfter = -1;
    Drive(dialog, [&] {
      OnGui([&] { email->setFocus(); });
      ASSERT_EQ(test::RunCommand("xdotool type --delay 60 maria@posto").exitCode, 0);
      QElapsedTimer clock;
      clock.start();
      if (*c.keys) Type(c.keys);
      // A refusal's box is answered and counted; the dialog must end by itself.
      bool visible = true;
      while (visible && clock.elapsed() < 60000) {
        OnGui([&] {
          if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++refusals;
            box->accept();
          }
          visible = dialog.isVisible();
        });
        QThread::msleep(100);
      }
      endedAfter = visible ? -1 : clock.elapsed();
      if (visible) OnGui([&] {
          email->clear();
          dialog.close();
        });
    });
    EXPECT_EQ(refusals, 0) << c.how;
    EXPECT_GE(endedAfter, 0) << c.how << ": the dialog waited on the address";
    if (!*c.keys) {
      EXPECT_GE(endedAfter, 2000) << c.how;
      EXPECT_LT(endedAfter, 30000) << c.how;  // a three-second close, late on a loaded machine
    }
    EXPECT_EQ(state.Send, c.send) << c.how;
    EXPECT_EQ(state.Cancelled, c.cancelled) << c.how;
    EXPECT_EQ(state.UserEmail, "") << c.how;
    EXPECT_EQ(options.MailFrom(), kDefaultMailFrom) << c.how;
    EXPECT_EQ(ReadIniString(kDialogIniFile, "User", "Email", ""), "") << c.how;
  }
  // Sent with it, the address is refused and the dialog stays.
  options.SetAutoCloseTime(0);
  TDialogState state;
  state.Send = true;
  state.Variant = 2;
  TClassicDialogWindow dialog(input, state);
  auto* email = static_cast<QLineEdit*>(dialog.Control(111));
  QString refusal;
  bool stayed = false;
  Drive(dialog, [&] {
    OnGui([&] { email->setFocus(); });
    ASSERT_EQ(test::RunCommand("xdotool type --delay 60 maria@posto").exitCode, 0);
    Type("alt+s");
    for (int i = 0; i < 300 && refusal.isEmpty(); ++i) {
      OnGui([&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          refusal = box->text();
          box->accept();
        }
      });
      QThread::msleep(100);
    }
    QThread::msleep(300);
    OnGui([&] {
      stayed = dialog.isVisible();
      email->clear();
    });
    Type("alt+d");
  });
  EXPECT_EQ(refusal, "Invalid email.");
  EXPECT_TRUE(stayed);
  EXPECT_FALSE(state.Send);
}

// The mouse at a point of a widget, as the user moves and clicks it.
void ClickAt(QWidget& w, QPoint at) {
  QPoint global;
  OnGui([&] { global = w.mapToGlobal(at); });
  ASSERT_EQ(test::RunCommand("xdotool mousemove " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
                             " sleep 0.2 click 1").exitCode, 0);
  QThread::msleep(300);
}

// The stay-on-top dialog as the program launches it: after the send box is unchecked, its
// support link opens the page and leaves the dialog as it was; Enter then ends it unsent.
TEST_F(KeyboardChild, TheSupportLinkKeepsTheStayOnTopDialogAndItsChoices) {
  options.SetDialogOptions(static_cast<std::uint16_t>((options.DialogOptions() | 1u | 2u | 0x20u | 0x80u | 0x100u) &
                                                      ~0x10u));
  options.SetDeliverySwitches(0x51);
  options.SetDialogString("http://127.0.0.1/suporte");
  QTextBrowser opened;  // stands for the browser: it takes the page's address
  QDesktopServices::setUrlHandler("http", &opened, "setSource");
  TDialogState state;
  state.Send = true;
  state.Variant = 3;
  std::set<QWidget*> windows;
  std::string onTopBefore, onTopAfter;
  bool sameAndShown = false, boxAfter = true, expandedAfter = true;
  std::atomic<bool> finished{false};
  std::thread user([&] {
    TExceptionDialogWindow* dialog = nullptr;
    for (int i = 0; i < 600 && !dialog; ++i) {
      OnGui([&] {
        dialog = dynamic_cast<TExceptionDialogWindow*>(QApplication::activeModalWidget());
        if (dialog && !dialog->isActiveWindow()) dialog = nullptr;
      });
      QThread::msleep(100);
    }
    if (dialog) {
      windows.insert(dialog);
      OnGui([&] { onTopBefore = test::RunCommand("xprop -id " + std::to_string(dialog->winId()) + " _NET_WM_STATE").out; });
      auto* send = dialog->Control(3000);
      ClickAt(*send, QPoint(8, send->height() / 2));
      QRect link;
      OnGui([&] { link = dialog->LinkRect(); });
      ClickAt(*dialog, link.center());
      QThread::msleep(500);
      OnGui([&] {
        auto* now = QApplication::activeModalWidget();
        if (now) windows.insert(now);
        sameAndShown = now == dialog && dialog->isVisible();
        if (sameAndShown) {
          boxAfter = static_cast<QCheckBox*>(dialog->Control(3000))->isChecked();
          expandedAfter = dialog->DetailsExpanded();
          onTopAfter = test::RunCommand("xprop -id " + std::to_string(dialog->winId()) + " _NET_WM_STATE").out;
        }
      });
      test::RunCommand("xdotool windowactivate --sync " + std::to_string(dialog->winId()));
      Type("Return");
    }
    // Whatever window is still up ends, so the launcher returns.
    for (int i = 0; i < 50; ++i) {
      bool any = false;
      OnGui([&] {
        if (auto* w = QApplication::activeModalWidget()) {
          windows.insert(w);
          any = true;
          w->close();
        }
      });
      if (!any) break;
      QThread::msleep(200);
    }
    finished = true;
  });
  ShowExceptionDialog(input, state, false);
  QElapsedTimer clock;
  clock.start();
  while (!finished && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  user.join();
  QDesktopServices::unsetUrlHandler("http");
  EXPECT_NE(onTopBefore.find("_NET_WM_STATE_ABOVE"), std::string::npos) << onTopBefore;
  EXPECT_EQ(opened.source(), QUrl("http://127.0.0.1/suporte"));
  EXPECT_TRUE(sameAndShown) << "the link closed or replaced the dialog";
  EXPECT_EQ(onTopAfter.find("_NET_WM_STATE_ABOVE"), std::string::npos) << onTopAfter;
  EXPECT_FALSE(boxAfter);
  EXPECT_FALSE(expandedAfter);
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_FALSE(state.Send) << "sent against the user's choice";
  EXPECT_EQ(state.Variant, 0);
}

// A message of 2,000 lines on a 1024x768 screen: the compact dialog stays inside the screen's free
// area with its buttons and boxes, the message scrolls under the wheel, and its indentation stays.
TEST_F(KeyboardChild, ALongMessageScrollsInsideTheScreen) {
  options.SetDialogOptions(static_cast<std::uint16_t>((options.DialogOptions() | 0x80u) & ~0x10u));
  std::string message = "Falha ao gravar a requisição:\n";
  for (int i = 1; i <= 2000; ++i)
    message += (i % 2 ? "  linha " : "      detalhe ") + std::to_string(i) + (i < 2000 ? "\n" : "");
  input.Message = message;
  TDialogState state;
  state.Send = true;
  TExceptionDialogWindow dialog(input, state, false);
  QRect frame, area;
  std::vector<std::pair<std::string, QRect>> controls;
  QRect inside;
  bool scrollBar = false, expandedBar = true;
  int scrolled = -1;
  QString text;
  Drive(dialog, [&] {
    QWidget* messageArea = nullptr;
    OnGui([&] {
      frame = dialog.frameGeometry();
      area = dialog.screen()->availableGeometry();
      inside = dialog.rect();
      for (int id : {101, 102, 104, 3000}) {
        QWidget* w = dialog.Control(id);
        controls.emplace_back(w->objectName().toStdString(),
                              QRect(w->mapTo(&dialog, QPoint(0, 0)), w->isVisible() ? w->size() : QSize()));
      }
      auto* scroll = dialog.findChild<QScrollArea*>("id101area");
      messageArea = scroll;
      scrollBar = scroll && scroll->verticalScrollBar()->isVisible() && scroll->verticalScrollBar()->maximum() > 0;
      text = static_cast<QLabel*>(dialog.Control(101))->text();
      const QPixmap picture = dialog.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
      std::filesystem::create_directories(VELDORIN_TEST_OUTPUT);
      picture.save(QString(VELDORIN_TEST_OUTPUT) + "/dialogo_mensagem_longa.png");
    });
    if (messageArea) {
      ClickAt(*messageArea, QPoint(messageArea->width() / 2, messageArea->height() / 2));
      test::RunCommand("xdotool click --repeat 10 --delay 30 5");
      QThread::msleep(300);
      OnGui([&] {
        scrolled = static_cast<QScrollArea*>(messageArea)->verticalScrollBar()->value();
        // The details show the dialog's own short text, which does not scroll.
        static_cast<QPushButton*>(dialog.Control(104))->click();
        expandedBar = static_cast<QScrollArea*>(messageArea)->verticalScrollBar()->isVisible();
      });
    }
    Type("Escape");
  });
  EXPECT_TRUE(area.contains(frame)) << "frame " << frame.y() << "+" << frame.height() << " on " << area.height();
  controls.erase(controls.begin());  // the message label is as tall as its text, inside its area
  for (const auto& [name, r] : controls) {
    EXPECT_FALSE(r.isEmpty()) << name << " hidden";
    EXPECT_TRUE(inside.contains(r)) << name << " outside the window";
  }
  EXPECT_TRUE(scrollBar);
  EXPECT_GT(scrolled, 0) << "the wheel did not scroll the message";
  EXPECT_FALSE(expandedBar);
  EXPECT_TRUE(text.contains("\n      detalhe 2\n  linha 3\n")) << text.left(120).toStdString();
  EXPECT_TRUE(text.endsWith("      detalhe 2000"));
  EXPECT_TRUE(state.Cancelled);
}

// Dragging a column's edge on the call-stack page with the mouse stores that column's width
// alone; the others keep following the defaults.
TEST_F(KeyboardChild, OnlyTheColumnTheUserDragsKeepsItsWidth) {
  options.SetInitialTab(1);
  TDialogState state;
  state.Send = true;
  TExceptionDialogWindow dialog(input, state, true);
  int before = 0, after = 0;
  Drive(dialog, [&] {
    QHeaderView* header = nullptr;
    QPoint edge, global;
    OnGui([&] {
      header = dialog.PageWidget()->findChild<TListView*>("id103")->header();
      before = header->sectionSize(3);
      edge = QPoint(header->sectionViewportPosition(3) + before - 1, header->height() / 2);
      global = header->viewport()->mapToGlobal(edge);
    });
    const std::string at = std::to_string(global.x()) + " " + std::to_string(global.y());
    const std::string to = std::to_string(global.x() + 40) + " " + std::to_string(global.y());
    ASSERT_EQ(test::RunCommand("xdotool mousemove " + at + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + to +
                               " sleep 0.2 mouseup 1").exitCode, 0);
    QThread::msleep(300);
    OnGui([&] { after = header->sectionSize(3); });
    Type("Escape");
  });
  EXPECT_GT(after, before + 20) << "the drag did not widen the column";
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(ReadIniString(kDialogIniFile, "Coordinates", "Col" + std::to_string(c), "none"),
              c == 3 ? std::to_string(after) : "none") << c;
}

// A development environment of our own: the datagram socket named for this process.
class TDevelopmentEnvironment final {
 public:
  TDevelopmentEnvironment() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const std::string name = "ZorvakLog" + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address),
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
    timeval wait{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~TDevelopmentEnvironment() { ::close(fd_); }
  bool Bound() const { return bound_; }
  // The next record, empty when none came within 2 s.
  std::string Receive() {
    char buffer[1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

std::string Field(const std::string& record, std::size_t at) {
  return record.substr(at + 1, static_cast<unsigned char>(record[at]));
}
std::int32_t Number(const std::string& record, std::size_t at) {
  std::int32_t v = 0;
  std::memcpy(&v, record.data() + at, 4);
  return v;
}

TEST_F(KeyboardChild, TheCallStackPageIsReachedAfterTheTabsAndItsRowsAnswerEnter) {
  options.SetInitialTab(1);
  TDevelopmentEnvironment environment;
  ASSERT_TRUE(environment.Bound());
  TDialogState state;
  state.Send = true;
  TExceptionDialogWindow dialog(input, state, true);
  auto* list = dialog.PageWidget()->findChild<TListView*>("id103");
  ASSERT_NE(list, nullptr);
  // Only the kinds the report shows: the libc and unknown frames stay out. Two groups, the
  // second after an empty row.
  QStringList firstTexts;
  for (int r = 0; r < list->Items().ShownCount(); ++r)
    firstTexts << list->Items().Items(list->Items().RecordOfRow(r)).Texts.value(0);
  ASSERT_EQ(firstTexts.size(), 6) << firstTexts.join('|').toStdString();
  EXPECT_TRUE(firstTexts[0].startsWith("Exception Thread: ID=4711")) << firstTexts[0].toStdString();
  EXPECT_TRUE(firstTexts[0].contains("[Main]"));
  EXPECT_TRUE(firstTexts[3].isEmpty());
  EXPECT_TRUE(firstTexts[4].startsWith("Running Thread: ID=4730"));
  EXPECT_EQ(list->Items().Items(list->Items().RecordOfRow(0)).ColourKind, 3);
  EXPECT_EQ(list->Items().Items(list->Items().RecordOfRow(4)).ColourKind, 1);
  EXPECT_EQ(list->Items().Items(list->Items().RecordOfRow(1)).ImageIndex, 3);  // a line of our source

  QStringList order;
  int collapsed = -1, restored = -1;
  bool stillOpen = false;
  std::string record;
  Drive(dialog, [&] {
    for (int i = 0; i < 12; ++i) {
      QString name;
      OnGui([&] { name = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); });
      order << name;
      if (name == "id103") break;
      Type("Tab");
    }
    Type("Home Return");  // the first group's header
    OnGui([&] { collapsed = list->Items().ShownCount(); });
    Type("Return");
    OnGui([&] { restored = list->Items().ShownCount(); });
    Type("Down Return");  // a line of the first group goes to the environment
    record = environment.Receive();
    OnGui([&] { stillOpen = dialog.isVisible(); });
    Type("Escape");
  });
  ASSERT_GE(order.size(), 2);
  EXPECT_EQ(order.back(), "id103") << order.join(' ').toStdString();
  EXPECT_EQ(order[order.size() - 2], "id1000") << "the list comes right after the tabs: " << order.join(' ').toStdString();
  EXPECT_EQ(collapsed, 4);
  EXPECT_EQ(restored, 6);
  EXPECT_TRUE(stillOpen) << "Enter on a row is the row's, not the OK button's";
  ASSERT_EQ(record.size(), kDevelopmentRecordSize);
  EXPECT_EQ(Field(record, 0), "");
  EXPECT_EQ(Field(record, 90), "UnidadeSaude.cpp");
  EXPECT_EQ(Field(record, 180), "TFUnidadeSaude");
  EXPECT_EQ(Field(record, 270), "GravarClick");
  EXPECT_EQ(Number(record, 360), 212);
  EXPECT_EQ(Number(record, 364), 4);
  EXPECT_EQ(Number(record, 368), 6020);
  EXPECT_TRUE(state.Cancelled);
}

// The window manager's allowed actions of a window, as it publishes them.
std::string AllowedActions(const QWidget& w) {
  return test::RunCommand("xprop -id " + std::to_string(w.winId()) + " _NET_WM_ALLOWED_ACTIONS").out;
}

TEST_F(KeyboardChild, TheExpandedDialogMaximizesAndKeepsThatState) {
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() & ~0x10u));
  TDialogState state;
  state.Send = true;
  TExceptionDialogWindow dialog(input, state, false);
  std::string compact, expanded;
  bool maximized = false;
  QRect area;
  Drive(dialog, [&] {
    OnGui([&] { compact = AllowedActions(dialog); });
    Type("Tab Return");  // Details
    OnGui([&] {
      expanded = AllowedActions(dialog);
      dialog.showMaximized();
    });
    QThread::msleep(500);
    OnGui([&] {
      maximized = dialog.isMaximized();
      area = dialog.screen()->availableGeometry();
    });
    Type("Return");  // Details has the focus still: back to compact, which saves the state
    Type("Escape");
  });
  EXPECT_EQ(compact.find("MAXIMIZE"), std::string::npos) << compact;
  EXPECT_NE(expanded.find("_NET_WM_ACTION_MAXIMIZE_HORZ"), std::string::npos) << expanded;
  EXPECT_TRUE(maximized);
  EXPECT_EQ(ReadIniString(kDialogIniFile, "Coordinates", "WindowsState", ""), "3");
}

TEST_F(KeyboardChild, TheDialogComesBackInFrontOfTheProgramsEarlierWindows) {
  QWidget main;
  main.setWindowTitle("Requisição");
  main.resize(400, 300);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 30000));
  TDialogState state;
  state.Send = true;
  TExceptionDialogWindow dialog(input, state, false);
  bool backInFront = false, laterStays = false;
  QWidget later;
  Drive(dialog, [&] {
    test::RunCommand("xdotool windowactivate " + std::to_string(main.winId()));
    QThread::msleep(400);
    OnGui([&] { backInFront = QApplication::activeWindow() == &dialog; });
    OnGui([&] {
      later.setWindowTitle("Correio");
      later.setWindowModality(Qt::ApplicationModal);
      later.resize(300, 200);
      later.show();
    });
    QThread::msleep(400);
    test::RunCommand("xdotool windowactivate " + std::to_string(later.winId()));
    QThread::msleep(400);
    OnGui([&] {
      laterStays = QApplication::activeWindow() == &later;
      later.close();
    });
    QThread::msleep(300);
    OnGui([&] { dialog.close(); });
  });
  EXPECT_TRUE(backInFront);
  EXPECT_TRUE(laterStays);
}

}  // namespace
}  // namespace veldorin::crash
