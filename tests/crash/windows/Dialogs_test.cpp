/*
 * Drives the crash dialogs through Qt's test tools and checks what they leave behind. The fixture
 * points XDG_CONFIG_HOME at a temporary folder for each test, so every test reads and writes its
 * own ini file. It fills a TDialogInput with a message and text sections, and hands it with a
 * TDialogState to TExceptionDialogWindow, TClassicDialogWindow, TRequestDialogWindow or
 * ShowExceptionDialog. Modal runs work by queuing the test's actions on timers before exec() or
 * ShowExceptionDialog blocks, so the actions fire inside the dialog's own loop; runs that pass
 * through several windows poll activeModalWidget until one appears. Results are read from the
 * state, the options object and the ini file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

#include "crash/core/EIni.h"
#include "crash/core/EInternalError.h"
#include "crash/windows/EClassicDialog.h"
#include "crash/windows/EDialogLauncher.h"
#include "crash/windows/EExceptionDialog.h"
#include "crash/windows/EListView.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/EModulesList.h"
#include "crash/report/ESourceInfo.h"
#include "crash/windows/ERequestDialog.h"
#include "crash/windows/ESendProgress.h"
#include "tests/crash/windows/StackRows.h"
#include "tests/crash/windows/UiApp.h"
#include "tests/crash/windows/Xvfb.h"
#include "tests/support/TempDir.h"

namespace veldorin::crash {
namespace {

// Each test keeps its "ZorvakLog.ini" in a folder of its own.
class Dialogs : public ::testing::Test {
 protected:
  // test::UiApp() is called before anything else. setenv's third argument 1 replaces any inherited
  // value, so the ini file is written to this test's folder and options stored by another test
  // cannot leak in.
  void SetUp() override {
    test::UiApp();
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // A nonzero delivery kind gives the dialogs a send method; the tests that set it to 0 find the
    // send boxes hidden and no progress window.
    options.SetMailDeliveryKind(2);
    // The input holds a pointer to the fixture's own options, which live as long as every dialog
    // built in the test.
    input.Options = &options;
    input.Message = "List index out of bounds (-1).";
    input.GeneralText = "General section\r\n";
    input.AssemblerText = "; assembler\r\n";
    input.CPUText = "Registers:\r\n";
    // Send starts true so each test can see whether a dialog cleared it.
    state.Send = true;
  }
  // Removes the variable so a later test never writes into this test's deleted folder.
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  // Runs the dialog modally, doing `act` once it is up.
  template <typename D, typename F>
  void Run(D& dialog, F act) {
    // The zero-delay timer is queued before exec() starts its loop, so it fires inside the modal
    // loop with the window up. Either act or the dialog itself must end the dialog, or exec()
    // never returns. The lambda captures by reference, which holds because exec() blocks until the
    // dialog is done.
    QTimer::singleShot(0, &dialog, [&] {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
      act();
    });
    dialog.exec();
  }

  // The temporary folder that XDG_CONFIG_HOME points at during the test.
  test::TempDir dir;
  // The options every dialog in the test reads and writes through input.Options.
  TZorvakModuleOptions options{"veldorin"};
  TDialogInput input;
  TDialogState state;
};

// Each case maps log switches and a wanted initial tab to the tabs shown and the page opened. Page
// numbers are fixed per kind, not tab positions: with 0x20 and tab 5 the CPU page is opened
// although it is the fourth tab. With 0x10 and tab 5, page 5 is not among the tabs, so the dialog
// falls back to page 0; the same happens with 0x00 and tab 4.
TEST_F(Dialogs, TabsFollowTheLogSwitchesAndTheInitialTabFallsBack) {
  struct TCase {
    std::uint8_t logSwitches, initialTab;
    QStringList tabs;
    int page;
  } cases[] = {
      {0x00, 4, {"General", "Call Stack"}, 0},
      {0x00, 1, {"General", "Call Stack"}, 1},
      {0x10, 3, {"General", "Call Stack", "Modules", "Processes"}, 3},
      {0x10, 5, {"General", "Call Stack", "Modules", "Processes"}, 0},
      {0x20, 5, {"General", "Call Stack", "Assembler", "CPU"}, 5},
      {0x30, 4, {"General", "Call Stack", "Modules", "Processes", "Assembler", "CPU"}, 4},
  };
  // options persists across iterations, so each case sets both values afresh.
  for (const TCase& c : cases) {
    options.SetLogSwitches(c.logSwitches);
    options.SetInitialTab(c.initialTab);
    TExceptionDialogWindow dialog(input, state, true);
    QStringList tabs;
    // Collects the tab captions in order so the whole list is compared at once.
    for (int i = 0; i < dialog.Tabs().count(); ++i) tabs << dialog.Tabs().tabText(i);
    EXPECT_EQ(tabs, c.tabs) << "log switches " << int(c.logSwitches);
    EXPECT_EQ(dialog.CurrentPage(), c.page) << "log switches " << int(c.logSwitches) << " tab " << int(c.initialTab);
    // Every tab opens its page: a list for the lists, rich text for the rest.
    for (int i = 0; i < dialog.Tabs().count(); ++i) {
      dialog.Tabs().setCurrentIndex(i);
      // PageOfTab turns a tab index into the fixed page number under the same switches, the same
      // mapping CurrentPage reports.
      const int page = TExceptionDialogWindow::PageOfTab(i, c.logSwitches);
      EXPECT_EQ(dialog.CurrentPage(), page);
      ASSERT_NE(dialog.PageWidget(), nullptr);
      // Every page puts its content in a child named "id103", whatever its kind.
      QWidget* content = dialog.PageWidget()->findChild<QWidget*>("id103");
      ASSERT_NE(content, nullptr);
      // Pages 1 to 3 are the list pages (Call Stack, Modules, Processes); pages 0, 4 and 5 are
      // shown as rich text.
      EXPECT_STREQ(content->metaObject()->className(), (page >= 1 && page <= 3) ? "QTreeView" : "QTextEdit");
    }
  }
}

// Escape cancels and clears both boxes, while the close box keeps what the user checked and does
// not count as a cancel.
TEST_F(Dialogs, EscapeCancelsButTheCloseBoxKeepsTheBoxes) {
  struct TCase {
    const char* how;
    bool send, copy, cancelled;
  } cases[] = {{"escape", false, false, true}, {"close", true, true, false}};
  for (const TCase& c : cases) {
    // Send box checked (the dialog writes its last state back), copy box shown.
    options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() | 1u | 4u));
    // A fresh state per case, so one case's results cannot pass for the next one's.
    TDialogState s;
    s.Send = true;
    TExceptionDialogWindow dialog(input, s, false);
    Run(dialog, [&] {
      // The box at 5000 is checked so that the close case can show its state reaching
      // CopyToClipboard.
      static_cast<QCheckBox*>(dialog.Control(5000))->setChecked(true);
      if (std::string(c.how) == "escape")
        QTest::keyClick(&dialog, Qt::Key_Escape);
      else
        dialog.close();
    });
    EXPECT_FALSE(dialog.isVisible()) << c.how;
    EXPECT_EQ(s.Send, c.send) << c.how;
    EXPECT_EQ(s.CopyToClipboard, c.copy) << c.how;
    EXPECT_EQ(s.Cancelled, c.cancelled) << c.how;
    // Both ways of leaving reset Variant to 0.
    EXPECT_EQ(s.Variant, 0) << c.how;
    // Painted is set because the dialog was exposed before act ran.
    EXPECT_TRUE(s.Painted) << c.how;
  }
}

TEST_F(Dialogs, TheBoxesReachTheResultsAndTheStoredOptions) {
  // Bits 1 and 2 are both set here; the assertion at the end shows what the send box does to them.
  options.SetDialogOptions(static_cast<std::uint16_t>(1u | 2u | 4u | 8u | 0x80u | 0x100u));
  options.SetDeliverySwitches(0x51);
  TExceptionDialogWindow dialog(input, state, false);
  auto* send = static_cast<QCheckBox*>(dialog.Control(3000));
  auto* shot = static_cast<QCheckBox*>(dialog.Control(4000));
  Run(dialog, [&] {
    EXPECT_TRUE(send->isVisible());
    EXPECT_TRUE(shot->isVisible());
    EXPECT_TRUE(send->isChecked());
    EXPECT_TRUE(shot->isEnabled());
    // QTest::mouseClick toggles the box as a user would, so the dialog's own toggled handler runs.
    QTest::mouseClick(send, Qt::LeftButton);  // unchecking the send box disables the screenshot box
    EXPECT_FALSE(shot->isEnabled());
    // The push button at 102 ends the dialog, so exec() in Run returns.
    QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(102)), Qt::LeftButton);
  });
  EXPECT_FALSE(state.Send);
  EXPECT_TRUE(state.Screenshot);  // the box's own state, disabled or not
  // The stored bits started as 1|2, and unchecking the send box leaves 2 in the low two bits: bit
  // 1 follows the box while bit 2 stays set.
  EXPECT_EQ(options.DialogOptions() & 3u, 2u);
}

TEST_F(Dialogs, WithoutASendMethodTheBoxesHideAndTheClassicDialogOffersOnlyOK) {
  // With no delivery kind the dialogs have no way to send.
  options.SetMailDeliveryKind(0);
  TExceptionDialogWindow detailed(input, state, false);
  EXPECT_FALSE(detailed.Flags().CanSend);
  // isVisibleTo answers for a dialog that was never shown, judging only whether the control would
  // be visible within it.
  EXPECT_FALSE(detailed.Control(3000)->isVisibleTo(&detailed));
  EXPECT_FALSE(detailed.Control(4000)->isVisibleTo(&detailed));
  TClassicDialogWindow classic(input, state);
  auto* send = static_cast<QPushButton*>(classic.Control(1000));
  auto* other = static_cast<QPushButton*>(classic.Control(1001));
  EXPECT_FALSE(send->isVisibleTo(&classic));
  // The remaining button takes the &OK caption and becomes the default button.
  EXPECT_EQ(other->text(), "&OK");
  EXPECT_TRUE(other->isDefault());
}

// With a one-second auto-close, ShowExceptionDialog returns by itself, and the state ends as after
// the close box: shown, not cancelled, Send kept. The loop runs the same check for variants 3 and
// 2.
TEST_F(Dialogs, AutoCloseEndsAQuietDialogAsTheCloseBoxDoes) {
  options.SetAutoCloseTime(1);
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() | 1u));
  for (int variant : {3, 2}) {
    TDialogState s;
    s.Send = true;
    s.Variant = static_cast<std::uint8_t>(variant);
    QElapsedTimer clock;
    clock.start();
    ShowExceptionDialog(input, s, false);
    // The 900 to 2900 ms window leaves room for timer slack and a slow machine around the one
    // second set above.
    EXPECT_GE(clock.elapsed(), 900) << variant;
    EXPECT_LT(clock.elapsed(), 2900) << variant;
    EXPECT_TRUE(s.Painted) << variant;
    EXPECT_FALSE(s.Cancelled) << variant;
    EXPECT_TRUE(s.Send) << variant;
  }
}

// Any key restarts the count, so the dialog outlives its own two-second timeout.
TEST_F(Dialogs, KeysRestartTheAutoCloseCount) {
  options.SetAutoCloseTime(2);
  TExceptionDialogWindow dialog(input, state, false);
  QElapsedTimer clock;
  clock.start();
  Run(dialog, [&] {
    // A key every 0.7 s for 3 s keeps a 2-second dialog open.
    auto* keys = new QTimer(&dialog);
    QObject::connect(keys, &QTimer::timeout, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Shift); });
    // Keys land near 0.7, 1.4, 2.1 and 2.8 s; the timer stops at 3 s, and the count runs out about
    // 2 s after the last key, near 4.8 s, inside the 6000 ms bound.
    keys->start(700);
    // keys is the context object, so this lambda is dropped if keys is destroyed first.
    QTimer::singleShot(3000, keys, [keys] { keys->stop(); });
  });
  EXPECT_GE(clock.elapsed(), 3000);  // left alone it closes after 2 s
  EXPECT_LT(clock.elapsed(), 6000);
}

// Customized texts replace the built-in captions: index 3 is the title of both dialogs, 22 the
// detailed dialog's send box, 35 the classic dialog's send button and 26 the classic dialog's
// label at 102.
TEST_F(Dialogs, AChangedCustomizableTextShows) {
  options.SetCustomizedText(3, "Ocorreu um erro");
  options.SetCustomizedText(22, "&Enviar este erro");
  options.SetCustomizedText(35, "&Enviar relatório");
  options.SetCustomizedText(26, "O programa encontrou um problema.");
  TExceptionDialogWindow detailed(input, state, false);
  EXPECT_EQ(detailed.windowTitle(), "Ocorreu um erro");
  EXPECT_EQ(static_cast<QCheckBox*>(detailed.Control(3000))->text(), "&Enviar este erro");
  TClassicDialogWindow classic(input, state);
  EXPECT_EQ(classic.windowTitle(), "Ocorreu um erro");
  EXPECT_EQ(static_cast<QPushButton*>(classic.Control(1000))->text(), "&Enviar relatório");
  EXPECT_EQ(static_cast<QLabel*>(classic.Control(102))->text(), "O programa encontrou um problema.");
}

// Four cases: a well-formed address, a domain with no dot, an address with a space, and an empty
// field, which is accepted but stores nothing.
TEST_F(Dialogs, ClassicDialogTakesAValidAddressAndRefusesAnInvalidOne) {
  options.SetLogSwitches(0x32);  // the steps box
  struct TCase {
    const char* address;
    bool refused;
  } cases[] = {{"ana@farmacia.br", false}, {"ana@farmacia", true}, {"a b@c.d", true}, {"", false}};
  for (const TCase& c : cases) {
    // A fresh state per case so the stored address and Send come from this case only.
    TDialogState s;
    s.Send = true;
    TClassicDialogWindow dialog(input, s);
    bool refused = false;
    Run(dialog, [&] {
      static_cast<QLineEdit*>(dialog.Control(111))->setText(c.address);
      // The padded text checks that the steps are trimmed on both ends.
      static_cast<QPlainTextEdit*>(dialog.Control(109))->setPlainText("  abri a requisição  ");
      // The refusal's message box answers first, then the dialog is left with Don't Send.
      QTimer::singleShot(300, &dialog, [&] {
        // While the refusal is open it is the active modal widget; with no refusal nothing is
        // found and refused stays false.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          refused = box->text() == "Invalid email.";
          box->accept();
        }
      });
      // The button at 1000 sends. An accepted address closes the dialog inside this call; a
      // refused one leaves it open once the box is accepted.
      QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(1000)), Qt::LeftButton);
      // Still visible only after a refusal; the field is cleared and the button at 1001 ends the
      // dialog as Don't Send.
      if (dialog.isVisible()) {
        QTest::qWait(600);
        static_cast<QLineEdit*>(dialog.Control(111))->clear();
        QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(1001)), Qt::LeftButton);
      }
    });
    EXPECT_EQ(refused, c.refused) << c.address;
    // The empty address is accepted, but it has nothing to store, so the stored-value checks are
    // skipped for it.
    if (!c.refused && *c.address) {  // an accepted address is stored
      EXPECT_EQ(s.UserEmail, c.address);
      EXPECT_EQ(options.MailFrom(), c.address);
      // The default "none" shows whether the key was written at all.
      EXPECT_EQ(ReadIniString(kDialogIniFile, "User", "Email", "none"), c.address);
      EXPECT_TRUE(s.Send);
    }
    if (c.refused) {
      EXPECT_FALSE(s.Send) << "left with Don't Send";
    }
    // The steps text is trimmed and stored in every case, refused addresses included.
    EXPECT_EQ(s.ReproduceText, "abri a requisição");
    EXPECT_EQ(options.ReproduceText(), "abri a requisição");
  }
}

// Escape typed into the steps box ends the whole classic dialog as a cancel; a link in the classic
// dialog opens the detailed one.
TEST_F(Dialogs, EscapeInTheStepsBoxCancelsAndTheLinkOpensTheDetailedDialog) {
  options.SetLogSwitches(0x32);
  {
    TClassicDialogWindow dialog(input, state);
    Run(dialog, [&] {
      // Focus goes to the steps box first so the key is handled where a user would type it.
      dialog.Control(109)->setFocus();
      QTest::keyClick(dialog.Control(109), Qt::Key_Escape);
    });
    EXPECT_FALSE(state.Send);
    EXPECT_TRUE(state.Cancelled);
  }
  // The link, then the launcher's next window: the detailed dialog, expanded, without Details.
  TDialogState s;
  // Through ShowExceptionDialog, variant 2 opens the classic dialog first.
  s.Variant = 2;
  s.Send = true;
  int windows = 0;
  bool expanded = false, detailsShown = true;
  // drive polls every 50 ms until a modal window exists; it is a std::function so the lambda can
  // requeue itself.
  std::function<void()> drive = [&] {
    QWidget* active = QApplication::activeModalWidget();
    if (!active) {
      QTimer::singleShot(50, drive);
      return;
    }
    ++windows;
    if (auto* classic = dynamic_cast<TClassicDialogWindow*>(active)) {
      const QRect r = classic->Link()->rect();
      // The click lands at the link's centre; 200 ms later the next poll finds the launcher's next
      // window.
      QTest::mouseClick(classic->Link(), Qt::LeftButton, {}, QPoint(r.width() / 2, r.height() / 2));
      QTimer::singleShot(200, drive);
    } else if (auto* detailed = dynamic_cast<TExceptionDialogWindow*>(active)) {
      // Records whether the detailed dialog opened expanded and whether the control at 104 shows,
      // then closes it, which ends ShowExceptionDialog.
      expanded = detailed->DetailsExpanded();
      detailsShown = detailed->Control(104)->isVisible();
      detailed->close();
    }
  };
  QTimer::singleShot(300, drive);
  ShowExceptionDialog(input, s, false);
  // Exactly two polls found a window: the classic one, then the detailed one.
  EXPECT_EQ(windows, 2);
  EXPECT_TRUE(expanded);
  EXPECT_FALSE(detailsShown);
  // The launcher resets Variant to 0 once it is done.
  EXPECT_EQ(s.Variant, 0);
}

TEST_F(Dialogs, TheRequestDialogKeepsItsTextOnOKAndOnEscape) {
  options.SetLogSwitches(0x32);
  options.SetReproduceText("antes");
  // Runs OK first, then Escape, with the same options object.
  for (bool escape : {false, true}) {
    TRequestDialogWindow dialog(input, state);
    auto* edit = static_cast<QPlainTextEdit*>(dialog.Control(101));
    // The first round stores its trimmed text in options, so the second dialog opens with "passo
    // 1" in place of "antes".
    EXPECT_EQ(edit->toPlainText(), escape ? "passo 1" : "antes");
    Run(dialog, [&] {
      edit->setPlainText(" passo 1 ");
      if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
      else
        QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(2)), Qt::LeftButton);
    });
    // Both OK and Escape trim the text and keep it in the state and the options.
    EXPECT_EQ(state.ReproduceText, "passo 1");
    EXPECT_EQ(options.ReproduceText(), "passo 1");
  }
  // Not asked for: no window.
  options.SetLogSwitches(0x30);
  // Under 0x30 the dialog is not asked for, so ShowRequestDialog returns false and opens no
  // window.
  EXPECT_FALSE(ShowRequestDialog(input, state));
}

// Closing stores the dialog's rectangle and its list column widths under Coordinates in the ini
// file, and a new dialog reads them back.
TEST_F(Dialogs, DetailedDialogKeepsItsPlaceAndColumnsInTheIniFile) {
  options.SetLogSwitches(0x30);
  {
    TExceptionDialogWindow dialog(input, state, true);
    dialog.setGeometry(20, 30, 700, 500);
    // Tab 1 is the Call Stack list, whose first column is resized below.
    dialog.Tabs().setCurrentIndex(1);
    auto* list = dialog.PageWidget()->findChild<QTreeView*>("id103");
    list->header()->resizeSection(0, 111);
    dialog.close();
  }
  EXPECT_EQ(ReadIniString(kDialogIniFile, "Coordinates", "Left", ""), "20");
  EXPECT_EQ(ReadIniString(kDialogIniFile, "Coordinates", "Width", ""), "700");
  // The resized first column is stored as Col0.
  EXPECT_EQ(ReadIniString(kDialogIniFile, "Coordinates", "Col0", ""), "111");
  TExceptionDialogWindow again(input, state, true);
  EXPECT_EQ(again.geometry(), QRect(20, 30, 700, 500));
  // A stored rectangle off the work area is centred instead.
  WriteIniString(kDialogIniFile, "Coordinates", "Left", "5000");
  TExceptionDialogWindow centred(input, state, true);
  EXPECT_EQ(centred.geometry().center().x(), WorkArea().center().x());
}

TEST_F(Dialogs, ACollapsedDialogWithAShortMessageIs340PixelsWide) {
  // Clearing 0x10 makes the dialog open collapsed.
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() & ~0x10u));
  input.Message = "x";
  // Short captions and a one-character message keep every part narrower than the fixed 340-pixel
  // width.
  options.SetCustomizedText(22, "&Send");
  options.SetCustomizedText(23, "&Shot");
  options.SetCustomizedText(24, "&Copy");
  TExceptionDialogWindow dialog(input, state, false);
  EXPECT_FALSE(dialog.DetailsExpanded());
  EXPECT_EQ(dialog.width(), 340);
  EXPECT_FALSE(dialog.Tabs().isVisibleTo(&dialog));
}

TEST_F(Dialogs, ALongWordInTheCompactDialogBreaksInsteadOfBeingCut) {
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() & ~0x10u));
  // The 120 x's make a single word wider than the dialog's widest allowed size.
  const std::string path = "/home/farmacia/requisicoes/unidades/jardim_america_numero_" + std::string(120, 'x') + "_fim.txt";
  input.Message = "Cannot open file \"" + path + "\". No such file or directory.";
  TExceptionDialogWindow dialog(input, state, false);
  auto* label = static_cast<QLabel*>(dialog.Control(101));
  // Every character is there, every line fits, and the label is tall enough for all of them.
  EXPECT_EQ(label->text().remove('\n').remove(' '), QString::fromStdString(input.Message).remove(' '));
  EXPECT_GT(label->text().count('\n'), 0);
  for (const QString& line : label->text().split('\n'))
    EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width()) << line.toStdString();
  // heightForWidth gives the height the wrapped text needs at the label's width; the label must be
  // at least that tall.
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
  EXPECT_LE(dialog.width(), 640);
}

// Only the expanded dialog may be maximized: the compact one has a fixed size and no maximize
// button, on the widget and on the window the window system sees, before and after Details.
TEST_F(Dialogs, OnlyTheExpandedDialogHasAMaximizeButton) {
  // Sets 0x08 and clears 0x10, so the dialog opens compact.
  options.SetDialogOptions(static_cast<std::uint16_t>((options.DialogOptions() | 0x08u) & ~0x10u));
  TExceptionDialogWindow dialog(input, state, false);
  // Checks the widget's flags and the window handle's flags together, so both views must agree at
  // every step.
  const auto maximizable = [&] {
    const bool widget = dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.windowHandle()->flags().testFlag(Qt::WindowMaximizeButtonHint), widget);
    return widget;
  };
  std::vector<bool> seen;
  Run(dialog, [&] {
    seen.push_back(maximizable());
    // The button at 104 toggles Details: expanded after the first click, compact again after the
    // second.
    QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(104)), Qt::LeftButton);
    seen.push_back(maximizable());
    QTest::mouseClick(static_cast<QPushButton*>(dialog.Control(104)), Qt::LeftButton);
    seen.push_back(maximizable());
    // Toggling Details must not close the dialog.
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
  });
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
}

// The processes page shows each process as the report's table does: a kernel thread's name whole
// (it is not a path), the priority class by name, memory in bytes, "??" for an unknown count.
TEST_F(Dialogs, TheProcessesPageShowsWhatTheReportsTableShows) {
  // 0x10 shows the Processes list as tab 3.
  options.SetLogSwitches(0x10);
  TZorvakProcessesList processes;
  const auto add = [&](std::uint32_t id, const char* file, std::uint32_t priority, std::uint64_t memory,
                       std::uint32_t threads) {
    auto p = std::make_unique<TZorvakProcessInfo>();
    p->ProcessId = id;
    p->FileName = file;
    p->PriorityClass = priority;
    p->MemoryUse = memory;
    p->ThreadCount = threads;
    processes.Add(std::move(p));
  };
  // A kernel thread with no memory or thread count, and a program given by full path.
  add(7, "kworker/0:0-events", kNormalPriorityClass, 0, 0);
  add(4711, "/opt/veldorin/veldorin", kHighPriorityClass, 123456789, 9);
  input.Processes = &processes;
  TExceptionDialogWindow dialog(input, state, true);
  dialog.Tabs().setCurrentIndex(3);
  auto* list = dialog.PageWidget()->findChild<TListView*>("id103");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> rows;
  for (int r = 0; r < list->Items().Count(); ++r)
    rows.push_back(list->Items().Items(r).Texts.join(QLatin1Char('|')).toStdString());
  EXPECT_EQ(rows, (std::vector<std::string>{"7|kworker/0:0-events|||0|Normal|??|",
                                            "4711|veldorin|||123456789|High|9|/opt/veldorin"}));
}

// With no stored widths, each column of the Modules and Processes lists is at least as wide as its
// longest text plus its margins.
TEST_F(Dialogs, WithoutStoredWidthsTheListColumnsFitTheirTexts) {
  options.SetLogSwitches(0x30);
  TZorvakModuleInfo program;
  program.FileName = "/opt/veldorin/veldorin";
  program.Version = "1.0.0.12";
  program.Description = "Requisição de Suprimentos";
  program.ModuleType = TModuleType::Executable;
  TZorvakStackList stack;
  // One call-stack row in the executable, so the lists have content to size.
  AddStackRows(stack, {{TSourceInfoKind::Line, &program, 0x55555557a2c4, "UnidadeSaude.cpp", "", "GravarClick", 212, 4, 4711, 0}});
  TZorvakModulesList modules;
  auto m = std::make_unique<TZorvakModuleInfo>();
  m->FileName = program.FileName;
  m->Version = program.Version;
  m->Description = program.Description;
  modules.Add(std::move(m));
  TZorvakProcessesList processes;
  auto p = std::make_unique<TZorvakProcessInfo>();
  p->ProcessId = 4711;
  p->FileName = "/opt/veldorin/veldorin";
  processes.Add(std::move(p));
  input.CallStack = &stack;
  input.Modules = &modules;
  input.Processes = &processes;
  TExceptionDialogWindow dialog(input, state, true);
  // Tabs 2 and 3 are Modules and Processes under 0x30.
  for (int tab = 2; tab <= 3; ++tab) {  // the call-stack page opens with its default widths
    dialog.Tabs().setCurrentIndex(tab);
    auto* list = dialog.PageWidget()->findChild<TListView*>("id103");
    ASSERT_NE(list, nullptr);
    const QFontMetrics fm(list->font());
    for (int r = 0; r < list->Items().Count(); ++r) {
      const TListViewRow& row = list->Items().Items(r);
      // Header rows are skipped; only data rows must fit.
      if (row.IsHeader) continue;
      for (int c = 0; c < row.Texts.size(); ++c)  // the text between its margins as painted
        EXPECT_LE(fm.horizontalAdvance(row.Texts[c]) + (c == 0 ? 22 : 12), list->header()->sectionSize(c))
            << "tab " << tab << ": " << row.Texts[c].toStdString();
    }
  }
}

// Without a width the user set, the call-stack page opens with the default widths, whatever its
// texts: every column from the address to the line lies in the view of the dialog at its default
// size, and nothing is written back. A width the user changes is kept, alone.
TEST_F(Dialogs, TheCallStackPageOpensWithItsDefaultWidthsAndKeepsOnlyTheUsersOwn) {
  // 0x30 gives all six tabs, and initial tab 1 opens the Call Stack list at once.
  options.SetLogSwitches(0x30);
  options.SetInitialTab(1);
  TZorvakModuleInfo program;
  program.FileName = "/opt/veldorin/veldorin";
  program.ModuleType = TModuleType::Executable;
  TZorvakStackList stack;
  // Long names make the texts wider than the default columns, to show the defaults still stand.
  AddStackRows(stack, {{TSourceInfoKind::Line, &program, 0x55555557a2c4, "RequisicaoDeSuprimentosDaUnidadeDeSaude.cpp",
                        "std::_Function_handler<void (), veldorin::screens::TFRequisicao::Gravar()::{lambda()#1}>",
                        "std::_Function_handler<void (), veldorin::screens::TFRequisicao::Gravar()::{lambda()#1}>::_M_invoke",
                        212, 4, 4711, 0}});
  input.CallStack = &stack;
  // The default widths of the six call-stack columns, in order.
  const std::vector<int> defaults{89, 92, 126, 126, 200, 61};
  // Opens the dialog, reads the six widths, the view's width and the right edge of column 5, then
  // optionally resizes one column to 150 as a user would.
  const auto columns = [&](std::vector<int> expected, int userColumn) {
    TExceptionDialogWindow dialog(input, state, true);
    std::vector<int> widths;
    int view = 0, right = 0;
    QString address;
    int addressWidth = 0;
    Run(dialog, [&] {
      auto* list = dialog.PageWidget()->findChild<TListView*>("id103");
      ASSERT_NE(list, nullptr);
      for (int c = 0; c < 6; ++c) widths.push_back(list->header()->sectionSize(c));
      view = list->viewport()->width();
      right = list->header()->sectionViewportPosition(5) + list->header()->sectionSize(5);
      // Row 0 is passed over; row 1 is the first stack row, whose address must fit column 0 with
      // its 22-pixel margin.
      address = list->Items().Items(1).Texts[0];
      addressWidth = list->fontMetrics().horizontalAdvance(address) + 22;
      if (userColumn >= 0) list->header()->resizeSection(userColumn, 150);
      dialog.close();
    });
    if (expected == defaults) {
      // At default size, the column ending with the line must lie wholly in the view.
      EXPECT_LE(right, view) << "the line column lies outside the view";
    }
    // Column 0 may grow past its default to hold the address.
    EXPECT_GE(widths[0], addressWidth) << address.toStdString();
    // Other columns may shrink below what is expected, to bring column 5 into view, but never
    // grow.
    for (int c = 1; c < 6; ++c) EXPECT_LE(widths[c], expected[static_cast<std::size_t>(c)]) << "column " << c;
    // The address aside, the defaults stand but for what the view lacks for the line; a width
    // the user set is left as it is.
    if (expected != defaults) {
      // With a stored user width, columns 1 to 5 are exactly as expected, only column 0 being free
      // to follow the address.
      EXPECT_EQ(widths, (std::vector<int>{widths[0], 92, 126, 150, 200, 61}));
    }
    EXPECT_EQ(widths[1], expected[1]);
    EXPECT_EQ(widths[5], expected[5]);
    return widths;
  };
  // Opened twice without a user width, the dialog writes no Col key either time.
  for (int round = 0; round < 2; ++round) {
    columns(defaults, -1);
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(ReadIniString(kDialogIniFile, "Coordinates", "Col" + std::to_string(c), "none"), "none") << c;
  }
  // A user resize of column 3 to 150 writes that column alone.
  columns(defaults, 3);
  for (int c = 0; c < 6; ++c)
    EXPECT_EQ(ReadIniString(kDialogIniFile, "Coordinates", "Col" + std::to_string(c), "none"), c == 3 ? "150" : "none") << c;
  std::vector<int> kept = defaults;
  kept[3] = 150;
  // Reopened, the stored 150 comes back for column 3.
  const std::vector<int> again = columns(kept, -1);
  EXPECT_EQ(again[3], 150);
}

TEST_F(Dialogs, TheFlatLookGivesTheSmallCaptionFlatButtonsAndItsColourButNotToTheClassicDialog) {
  // Bit 0x40 turns the flat look on.
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() | 0x40u));
  TExceptionDialogWindow detailed(input, state, false);
  EXPECT_EQ(detailed.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(static_cast<QPushButton*>(detailed.Control(102))->isFlat());
  // The flat look also sets this window colour on the detailed dialog.
  EXPECT_EQ(detailed.palette().color(QPalette::Window), QColor(212, 208, 200));
  TRequestDialogWindow request(input, state);
  // The request dialog follows the flat look too.
  EXPECT_EQ(request.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  TClassicDialogWindow classic(input, state);
  // The classic dialog keeps its normal window type and raised buttons under the same options.
  EXPECT_EQ(classic.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_FALSE(static_cast<QPushButton*>(classic.Control(1000))->isFlat());
  // With the bit cleared the detailed dialog is a normal dialog again.
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() & ~0x40u));
  TExceptionDialogWindow plain(input, state, false);
  EXPECT_EQ(plain.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_FALSE(static_cast<QPushButton*>(plain.Control(102))->isFlat());
}

TEST_F(Dialogs, ACancelledEndShowsTheDialogAgain) {
  options.SetFinalAction(1);
  options.SetTerminateThreshold(0);
  input.ProcessedCount = 1;
  int asked = 0;
  // The first call returns false, which cancels the end and brings the dialog back; the second
  // returns true.
  input.Terminating = [&] { return ++asked > 1; };  // the first handler call cancels the end
  TDialogState s;
  s.Variant = 3;
  s.Send = true;
  int windows = 0;
  // Polls until the detailed dialog is visible, clicks the button at 103 and polls again only
  // after the first window.
  std::function<void()> drive = [&] {
    auto* detailed = dynamic_cast<TExceptionDialogWindow*>(QApplication::activeModalWidget());
    if (!detailed || !detailed->isVisible()) {
      QTimer::singleShot(50, drive);
      return;
    }
    ++windows;
    QTest::mouseClick(static_cast<QPushButton*>(detailed->Control(103)), Qt::LeftButton);
    if (windows < 2) QTimer::singleShot(200, drive);
  };
  QTimer::singleShot(300, drive);
  ShowExceptionDialog(input, s, false);
  // Two windows and two handler calls: the cancelled end showed the dialog a second time.
  EXPECT_EQ(windows, 2);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(s.TerminateRequested);
  // The launcher resets Variant to 0 when it returns.
  EXPECT_EQ(s.Variant, 0);
}

// The end's handlers see no warning of an earlier step as if it were the end's own.
TEST_F(Dialogs, TheEndIsAnnouncedWithTheLastWarningCleared) {
  options.SetFinalAction(1);
  options.SetTerminateThreshold(0);
  input.ProcessedCount = 1;
  // A warning from an earlier step is left in place before the dialog opens.
  ShowInternalWarning(TWarningCode::Tracker, "an earlier send failed");
  // Starts from a non-empty value, so a None below proves the handler ran and read a cleared
  // warning.
  TInternalWarning seen{TWarningCode::Tracker, "not asked"};
  input.Terminating = [&] {
    seen = LastInternalWarning();
    return true;
  };
  TDialogState s;
  s.Variant = 3;
  s.Send = true;
  std::function<void()> drive = [&] {
    auto* detailed = dynamic_cast<TExceptionDialogWindow*>(QApplication::activeModalWidget());
    if (!detailed || !detailed->isVisible()) {
      QTimer::singleShot(50, drive);
      return;
    }
    QTest::mouseClick(static_cast<QPushButton*>(detailed->Control(103)), Qt::LeftButton);
  };
  QTimer::singleShot(300, drive);
  ShowExceptionDialog(input, s, false);
  EXPECT_TRUE(s.TerminateRequested);
  // The warning was cleared before the handlers were called.
  EXPECT_EQ(seen.Code, TWarningCode::None);
  EXPECT_EQ(seen.Text, "");
}

TEST_F(Dialogs, AProgressWindowFedAThousandTimesFromAWorkerStaysResponsive) {
  options.SetDeliverySwitches(0x51);
  // The switches and delivery kind set here are enough for the window to show.
  std::unique_ptr<TSendProgressHandle> progress = ShowSendProgress(options, true);
  ASSERT_TRUE(progress->Shown());
  EXPECT_TRUE(SendProgressWindowShown());
  // The window's first paint is over before the sender starts.
  QTest::qWait(100);
  // A probe is a call queued to the event loop; its answer time on the GUI thread's own clock is
  // the work queued ahead of it, which a busy machine does not stretch as it stretches the wall
  // clock's (the thread waits for a processor there).
  struct TAnswer {
    qint64 WallMs = 0;
    double GuiCpuMs = 0;
  };
  auto guiCpuMs = [] {
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread's processor time, here the GUI
    // thread's.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  // Queues a call on the event loop, pumps events in waits of at most 5 ms until it runs, and
  // returns both the wall time and the GUI thread's processor time spent.
  auto probeOnce = [&] {
    QElapsedTimer probe;
    probe.start();
    const double cpu = guiCpuMs();
    bool answered = false;
    QMetaObject::invokeMethod(qApp, [&] { answered = true; }, Qt::QueuedConnection);
    while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return TAnswer{probe.elapsed(), guiCpuMs() - cpu};
  };
  // done marks the last update; release lets the sender end only after the measurement.
  std::atomic<bool> done{false}, release{false};
  std::thread sender([&] {
    for (int i = 1; i <= 1000; ++i) {
      progress->SetStatus("Sending message... " + std::to_string(i));
      // Integer division maps updates 1..1000 onto positions 0..100, so the last update sets 100.
      progress->SetPosition(i / 10);
      // 1000 pauses of 500 µs make the updates last at least half a second.
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    done = true;
    // The thread's own end (heavy under the sanitizers) comes after the measurement.
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // A probe every 10 ms: the GUI thread must answer each after at most 50 ms of its own work.
  TAnswer worst;
  int probes = 0, worstAt = -1;
  QElapsedTimer clock;
  clock.start();
  // Probes continue until the sender is done and at least five answers exist; the 60 s assertion
  // ends a run that hangs.
  while (!done || probes < 5) {
    // The worst answer is judged by processor time, not wall time.
    if (const TAnswer answer = probeOnce(); answer.GuiCpuMs > worst.GuiCpuMs) {
      worst = answer;
      worstAt = probes;
    }
    ++probes;
    QTest::qWait(10);
    ASSERT_LT(clock.elapsed(), 60000);
  }
  // The sender may now end, and join waits for it outside the measurement.
  release = true;
  sender.join();
  // Lets the last queued updates reach the window before it is read.
  QCoreApplication::processEvents();
  // Records the worst processor time in the test's output for later comparison.
  RecordProperty("worst_probe_cpu_ms", static_cast<int>(worst.GuiCpuMs));
  // The instrumented build runs the same code several times slower; the bound scales with it.
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kBound = 150;
#else
  constexpr double kBound = 50;
#endif
  EXPECT_LT(worst.GuiCpuMs, kBound) << "probe " << worstAt << " of " << probes << ", " << worst.WallMs
                                    << " ms on the wall clock";
  auto windows = QApplication::topLevelWidgets();
  TSendProgressWindow* window = nullptr;
  // The last visible progress window among the top-level widgets is the one read.
  for (QWidget* w : windows)
    if (auto* p = dynamic_cast<TSendProgressWindow*>(w); p && p->isVisible()) window = p;
  ASSERT_NE(window, nullptr);
  // The final status and position show every update arrived in order.
  EXPECT_EQ(window->Status().text(), "Sending message... 1000");
  EXPECT_EQ(window->Bar().value(), 100);
  progress->Close();
  // Gives the close time to take effect before the window is checked as gone.
  QTest::qWait(50);
  EXPECT_FALSE(SendProgressWindowShown());
}

TEST_F(Dialogs, NoProgressWindowWithoutTheSwitchOrASendMethod) {
  // Without the lowest bit of the switches there is no window; with it but no delivery kind,
  // neither.
  options.SetDeliverySwitches(0x50);
  EXPECT_FALSE(ShowSendProgress(options, true)->Shown());
  options.SetDeliverySwitches(0x51);
  options.SetMailDeliveryKind(0);
  EXPECT_FALSE(ShowSendProgress(options, true)->Shown());
}

}  // namespace
}  // namespace veldorin::crash

namespace veldorin::crash {
namespace {

// Without an application object no window can appear: the never-painted road.
TEST(DialogsWithoutWindows, TheLauncherReportsTheDialogAsNotShown) {
  // RunChild runs the child test with the variable it requires and is expected to return 0.
  EXPECT_EQ(RunChild("DialogsChild.NoApplication", "VELDORIN_DIALOGS_CHILD=noapp"), 0);
}

TEST(DialogsChild, NoApplication) {
  // Skipped in a normal run, which sets no such variable.
  if (!std::getenv("VELDORIN_DIALOGS_CHILD")) GTEST_SKIP() << "runs as a child";
  // The child must start with no application object, so no window can appear.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  TZorvakModuleOptions options("veldorin");
  options.SetMailDeliveryKind(2);
  options.SetLogSwitches(0x32);
  TDialogInput input;
  input.Options = &options;
  input.Message = "Falha";
  // Variants 2, 3 and 1 each take the never-painted road and must end the same way.
  for (std::uint8_t variant : {2, 3, 1}) {
    // Cleared each round so the warning checked below comes from this round.
    ClearInternalWarning();
    TDialogState state;
    state.Variant = variant;
    state.Send = true;
    ShowExceptionDialog(input, state, true);
    EXPECT_FALSE(state.Painted) << int(variant);
    EXPECT_TRUE(state.DialogFailed) << int(variant);
    // Even a failed dialog resets Variant to 0.
    EXPECT_EQ(state.Variant, 0) << int(variant);
    EXPECT_EQ(LastInternalWarning().Code, TWarningCode::ShowError) << int(variant);
    EXPECT_EQ(LastInternalWarning().Text, "Cannot show the DialogBox window.");
    // After a failed window the request dialog and the progress window are not tried.
    EXPECT_FALSE(ShowRequestDialog(input, state));
    // These switches alone would allow the window; passing DialogFailed is what keeps it from
    // showing.
    options.SetDeliverySwitches(0x51);
    EXPECT_FALSE(ShowSendProgress(options, true, state.DialogFailed)->Shown());
  }
}

}  // namespace
}  // namespace veldorin::crash
