// The reporter's view of the screen: the active form's class and caption for the report's
// "Active Controls" items, from a real form on the screen layer.
#include "app/TReporterGui.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace veldorin::app {
namespace {

class TFormPedidos final : public vcl::TForm {
 public:
  TFormPedidos() : TForm("FormPedidos") {
    Build({{.name = "Edit1", .kind = vcl::TComponentKind::Edit, .bounds = {10, 10, 100, 24}}});
    SetCaption(" VELDORIN  -  Requisição de Suprimentos");
  }
};

TEST(TReporterGui, TheFocusedControlComesWithTheActiveFormsClassAndCaption) {
  int argc = 1;
  char name[] = "tests";
  char* argv[] = {name, nullptr};
  vcl::TApplication app(argc, argv);
  TFormPedidos form;
  form.ShowForm();
  QApplication::setActiveWindow(form.Widget());
  QCoreApplication::processEvents();
  ASSERT_EQ(form.ActiveControl(), &form.Edit("Edit1"));
  const crash::TFocusedControl focus = TReporterGui().FocusedControl();
  EXPECT_EQ(focus.FormClassName, "TFormPedidos");
  EXPECT_EQ(focus.FormText, " VELDORIN  -  Requisição de Suprimentos");
  EXPECT_EQ(focus.ClassName, "QLineEdit");
}

}  // namespace
}  // namespace veldorin::app
