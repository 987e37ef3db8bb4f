// The real main form on a private installation: the application object, the five data
// modules in the main block's order, scripted message boxes and a fixed clock. Tests show the
// form, drive it by keys and clicks, and read the databases back through connections of their
// own.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>
#include <string>

#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/DBCtrls.h"
#include "platform/vcl/DBGrids.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Clock.h"
#include "platform/win/TextFile.h"
#include "screens/TForm1.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::screens::test {

using veldorin::test::Settings;
using Answer = vcl::ModalResult;

inline constexpr const char* kTipoDoc =
    "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"Codigo\" fieldtype=\"i4\"/><FIELD attrname=\"Descricao\" fieldtype=\"string\" WIDTH=\"50\"/>"
    "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Codigo=\"1\" Descricao=\"Carteira de identidade\"/>"
    "</ROWDATA></DATAPACKET>";

class Form1Test : public ::testing::Test {
 protected:
  // Friday 11/12/2026 10:00.
  static constexpr win::DateTime kAgora{.year = 2026, .month = 12, .day = 11, .hour = 10};

  // The installation, the data modules and the form (created, not shown).
  void Start(Settings settings = {}, bool tipodoc = true) {
    install_.emplace(std::move(settings));
    if (tipodoc) Write("drives/c/QorSNGPC2/TipoDoc.Xml", kTipoDoc);
    app_ = std::make_unique<vcl::TApplication>(argc_, argv_);
    app_->CreateDataModule(data::DM5);
    app_->CreateDataModule(data::DM4);
    app_->CreateDataModule(data::DM);
    app_->CreateDataModule(data::DM2);
    app_->CreateDataModule(data::DM3);
    app_->CreateForm(form_);
  }

  // Presses the items navigator's OK button with the mouse.
  void ClickNavigatorOk() {
    QToolButton* ok = nullptr;
    for (auto* b : form_->DBNavigator("DBNavigator2").Widget()->findChildren<QToolButton*>())
      if (b->text() == "OK") ok = b;
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  }

  void Show() {
    form_->ShowForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_->Widget()));
    QApplication::setActiveWindow(form_->Widget());
    QTest::qWait(10);
  }

  // Writes bytes into a file of the installation (path relative to the program folder).
  void Write(const std::string& relative, const std::string& bytes) {
    auto path = install_->Folder() / relative;
    std::filesystem::create_directories(path.parent_path());
    veldorin::test::WriteBytes(path, bytes);
  }
  std::vector<std::string> Lines(const std::string& relative) {
    return win::ReadTextLines((install_->Folder() / relative).string());
  }
  bool Exists(const std::string& relative) { return std::filesystem::exists(install_->Folder() / relative); }

  // A statement on the main database, through a connection of its own.
  void Main(const std::string& sql) {
    data::TDM5 dm5;
    dm5.Create();
    dm5.SQLConnection5.ExecuteDirect(sql);
  }
  std::string MainValue(const std::string& sql) {
    data::TDM5 dm5;
    dm5.Create();
    auto cursor = dm5.SQLConnection5.Query(sql);
    return cursor->Next() ? (*cursor)[0].AsString() : "<no row>";
  }
  std::string EmUso(const std::string& estacao) {
    return MainValue("select EMUSO from ESTACOES where ESTACAO = '" + estacao + "'");
  }

  void Key(Qt::Key key) { QTest::keyClick(Target(), key); }
  void Type(const std::string& text) { QTest::keyClicks(Target(), QString::fromStdString(text)); }
  QWidget* Target() {
    QWidget* w = QApplication::focusWidget();
    if (w && w->window() == form_->Widget()) return w;
    return form_->ActiveControl() ? form_->ActiveControl()->FocusWidget() : form_->Widget();
  }
  std::string Focused() { return form_->ActiveControl() ? form_->ActiveControl()->Name() : ""; }

  // Logs in from the panel with the texts put in the boxes and Enter in the password box.
  void Login(const std::string& nome, const std::string& senha) {
    form_->Edit("EditNome").SetText(nome);
    form_->Edit("EditSenhaU").SetText(senha);
    form_->Edit("EditSenhaU").SetFocus();
    Key(Qt::Key_Return);
  }

  win::FixedClock clock_{kAgora};
  win::ScopedClock scoped_clock_{clock_};
  std::optional<veldorin::test::TestInstallation> install_;
  veldorin::test::ScriptedDialogs dialogs_;
  int argc_ = 1;
  char arg0_[8] = "tests";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<vcl::TApplication> app_;
  TForm1* form_ = nullptr;
};

}  // namespace veldorin::screens::test
