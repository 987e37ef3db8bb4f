// The reporter's view of the screen: the active form's class and caption for the report's
// "Active Controls" items, from a real form on the screen layer.
#include "app/TReporterGui.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"

namespace veldorin::app {
namespace {

// The report is expected to name this C++ class, TFormPedidos, not the object name FormPedidos
// passed to TForm.
class TFormPedidos final : public vcl::TForm {
 public:
  TFormPedidos() : TForm("FormPedidos") {
    // A single edit, so it takes the focus and becomes the form's active control.
    Build({{.name = "Edit1", .kind = vcl::TComponentKind::Edit, .bounds = {10, 10, 100, 24}}});
    // The leading blank and double spaces must reach FormText unchanged.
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
  // Activating the window and processing events lets focus settle on Edit1 before the reporter
  // looks.
  QApplication::setActiveWindow(form.Widget());
  QCoreApplication::processEvents();
  ASSERT_EQ(form.ActiveControl(), &form.Edit("Edit1"));
  const crash::TFocusedControl focus = TReporterGui().FocusedControl();
  EXPECT_EQ(focus.FormClassName, "TFormPedidos");
  EXPECT_EQ(focus.FormText, " VELDORIN  -  Requisição de Suprimentos");
  // For an Edit the control's class is the underlying Qt widget's.
  EXPECT_EQ(focus.ClassName, "QLineEdit");
}

class TFormLongCaption final : public vcl::TForm {
 public:
  explicit TFormLongCaption(const QString& caption) : TForm("FormLongCaption") {
    Build({{.name = "Edit1", .kind = vcl::TComponentKind::Edit, .bounds = {10, 10, 100, 24}}});
    SetCaption(caption.toStdString());
  }
};

TEST(TReporterGui, TheFormTextIsCutTo256CharactersWithControlCharactersAsBlanks) {
  int argc = 1;
  char name[] = "tests";
  char* argv[] = {name, nullptr};
  vcl::TApplication app(argc, argv);
  // Tab and newline become blanks: "Requisição nº 7" is 15 characters, plus 300 x's makes 315,
  // which is cut to 256.
  const QString caption = QStringLiteral("Requisição\tnº\n7") + QString(300, QLatin1Char('x'));
  TFormLongCaption form(caption);
  form.ShowForm();
  QApplication::setActiveWindow(form.Widget());
  QCoreApplication::processEvents();
  const crash::TFocusedControl focus = TReporterGui().FocusedControl();
  // left(256) counts QString units, so ç and º count as one each.
  const QString expected = (QStringLiteral("Requisição nº 7") + QString(300, QLatin1Char('x'))).left(256);
  EXPECT_EQ(focus.FormText, expected.toStdString());
}

}  // namespace
}  // namespace veldorin::app
