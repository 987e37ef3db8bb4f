// The reporter's message boxes on the program's screen: each real box carries the caption and the
// icon the reporter asked for, not the application's name and no icon.
#include "app/TReporterScreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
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

}  // namespace
}  // namespace veldorin::app
