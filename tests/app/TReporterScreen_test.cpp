// The reporter's message boxes on the program's screen: each real box carries the caption and the
// icon the reporter asked for, not the application's name and no icon. The program's window the
// reporter finds among real Qt windows is an application window, never a popup or a tooltip.
#include "app/TReporterScreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "app/TReporterScreenLink.h"
#include "crash/core/EScreen.h"
#include "platform/vcl/Application.h"

namespace veldorin::app {
namespace {

struct TBoxCase {
  const char* Name;
  const char* Caption;
  unsigned Style;
  QMessageBox::Icon Icon;
  int Answer;  // what the box gives when its No (or only) button is pressed
};

const TBoxCase kBoxCases[] = {
    {"warning_error", "Error.", 0x242010, QMessageBox::Critical, 1},
    {"internal_bug_question", "ZorvakLog 6.0.21 critical bug.", 0x24, QMessageBox::Question, 7},
    {"mail_client_information", "Information", 0x40, QMessageBox::Information, 1},
    {"send_result_error", "Relatório de erro", 0x242010, QMessageBox::Critical, 1},
};

void PrintTo(const TBoxCase& c, std::ostream* out) { *out << c.Name; }

class ReporterMessageBox : public ::testing::TestWithParam<TBoxCase> {};

TEST_P(ReporterMessageBox, ShowsTheCaptionAndTheIconAskedFor) {
  const TBoxCase& c = GetParam();
  int argc = 1;
  char name[] = "tests";
  char* argv[] = {name, nullptr};
  vcl::TApplication app(argc, argv);
  QApplication::setApplicationDisplayName("VELDORIN - Zephrano");
  TReporterScreenLink link;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool seen = false;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || seen) return;
    seen = true;
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    QAbstractButton* press = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->button(QMessageBox::Ok);
    ASSERT_NE(press, nullptr);
    press->click();
  });
  answerer.start(10);
  const int answer = crash::ShowMessageBox("Cannot show the window.", c.Caption, c.Style);
  ASSERT_TRUE(seen);
  EXPECT_EQ(title.toStdString(), c.Caption);
  EXPECT_EQ(text.toStdString(), "Cannot show the window.");
  EXPECT_EQ(icon, c.Icon);
  EXPECT_EQ(answer, c.Answer);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReporterMessageBox, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Which visible window counts as the program's: `Other` is shown beside the main window (shown only
// when `MainShown`); the window found is the main one, `Other`, or none.
enum class TFound { Main, Other, None };
struct TWindowCase {
  const char* Name;
  Qt::WindowType OtherType;
  bool OwnedByMain;
  bool MainShown;
  TFound Found;
};

const TWindowCase kWindowCases[] = {
    {"popup_alone", Qt::Popup, false, false, TFound::None},
    {"tooltip_alone", Qt::ToolTip, false, false, TFound::None},
    {"tool_window_alone", Qt::Tool, false, false, TFound::None},
    {"splash_alone", Qt::SplashScreen, false, false, TFound::None},
    {"dialog_owned_by_a_hidden_window", Qt::Dialog, true, false, TFound::None},
    {"dialog_of_its_own", Qt::Dialog, false, false, TFound::Other},
    {"main_beside_a_tooltip", Qt::ToolTip, false, true, TFound::Main},
    {"main_beside_its_dialog", Qt::Dialog, true, true, TFound::Main},
};

void PrintTo(const TWindowCase& c, std::ostream* out) { *out << c.Name; }

class ReporterProcessWindow : public ::testing::TestWithParam<TWindowCase> {};

TEST_P(ReporterProcessWindow, IsAnApplicationWindow) {
  const TWindowCase& c = GetParam();
  int argc = 1;
  char name[] = "tests";
  char* argv[] = {name, nullptr};
  vcl::TApplication app(argc, argv);
  TReporterScreenLink link;
  QWidget main;
  main.resize(300, 200);
  auto other = std::make_unique<QWidget>(c.OwnedByMain ? &main : nullptr, c.OtherType);
  other->resize(120, 40);
  other->show();
  if (c.MainShown) main.show();
  QApplication::processEvents();
  const crash::WindowId expected = c.Found == TFound::Main    ? static_cast<crash::WindowId>(main.winId())
                                   : c.Found == TFound::Other ? static_cast<crash::WindowId>(other->winId())
                                                              : 0;
  EXPECT_EQ(crash::FindProcessWindow(), expected);
  other.reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, ReporterProcessWindow, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The development environment's main window is known by its class name.
TEST(ReporterProcessWindow, TheDevelopmentEnvironmentsWindowIsFoundByItsClass) {
  int argc = 1;
  char name[] = "tests";
  char* argv[] = {name, nullptr};
  vcl::TApplication app(argc, argv);
  TReporterScreenLink link;
  QWidget window;
  EXPECT_FALSE(crash::ProcessHasIDEWindow());
  window.setObjectName("TAppBuilder");
  EXPECT_TRUE(crash::ProcessHasIDEWindow());
}

}  // namespace
}  // namespace veldorin::app
