// The reporter's windows on a real X display of 1024x768 with a window manager, in the desk's
// Portuguese: each one is shown, taken from the screen with its frame into a PNG file, and
// checked for texts that do not fit their controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "crash/core/ELists.h"
#include "crash/windows/EClassicDialog.h"
#include "crash/windows/EExceptionDialog.h"
#include "crash/windows/ERequestDialog.h"
#include "crash/windows/ESendProgress.h"
#include "crash/report/EModuleRegistry.h"
#include "crash/report/ESourceInfo.h"
#include "tests/crash/windows/StackRows.h"
#include "tests/crash/windows/UiApp.h"
#include "tests/crash/windows/Xvfb.h"
#include "tests/support/TempDir.h"
#include "tools/TextsFile.h"

namespace veldorin::crash {
namespace {

namespace fs = std::filesystem;

const char* const kPictures[] = {"dialogo_geral.png",    "dialogo_pilha.png",     "dialogo_modulos.png",
                                 "dialogo_processos.png", "dialogo_assembler.png", "dialogo_cpu.png",
                                 "dialogo_recolhido.png", "dialogo_classico.png",  "dialogo_pedido.png",
                                 "janela_envio.png"};

TEST(DialogPictures, EveryWindowUnderXvfbFitsAndIsTaken) {
  TXvfb xvfb("1024x768x24");
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  TWindowManager manager(xvfb.Display());
  ASSERT_TRUE(manager.Running()) << "openbox did not start: " << manager.Output();
  test::TempDir dir;
  ASSERT_EQ(RunChild("DialogPicturesChild.Xvfb", "QT_QPA_PLATFORM=xcb DISPLAY=" + xvfb.Display() +
                                                    " XDG_CONFIG_HOME=" + test::ShellQuote(dir.path().string()) +
                                                    " VELDORIN_DIALOG_PICTURES=" + test::ShellQuote(dir.path().string())),
            0);
  const fs::path kept(VELDORIN_TEST_OUTPUT);
  fs::create_directories(kept);
  for (const char* name : kPictures) {
    const auto check = test::RunCommand("pngcheck " + test::ShellQuote((dir / name).string()));
    EXPECT_EQ(check.exitCode, 0) << name << ": " << check.out;
    std::error_code ec;
    fs::copy_file(dir / name, kept / name, fs::copy_options::overwrite_existing, ec);
  }
}

// Every shown text control of the window shows its whole text, and the window lies on the screen.
void ExpectFits(QWidget& window, const char* name) {
  const QRect screen = window.screen()->geometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry())) << name;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
    EXPECT_TRUE(window.rect().contains(inWindow)) << name << ": " << w->objectName().toStdString() << " lies outside";
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->text().isEmpty()) continue;
      if (label->wordWrap()) {
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name << ": " << label->text().toStdString();
      } else {
        EXPECT_LE(label->sizeHint().width(), label->width()) << name << ": " << label->text().toStdString();
      }
    } else if (qobject_cast<QCheckBox*>(w)) {
      EXPECT_LE(w->sizeHint().width(), w->width()) << name << ": " << static_cast<QCheckBox*>(w)->text().toStdString();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      // A push button's text with a margin on each side (its size hint has a floor of its own).
      const QString text = button->text().remove(QLatin1Char('&'));
      EXPECT_LE(button->fontMetrics().horizontalAdvance(text) + 8, button->width()) << name << ": " << text.toStdString();
    }
  }
}

void Take(QWidget& window, const char* name) {
  // A loaded machine may take long to show a window on the X server.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000)) << name;
  QTest::qWait(300);
  ExpectFits(window, name);
  const QRect r = window.frameGeometry();
  const QPixmap picture = window.screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
  const fs::path out = fs::path(std::getenv("VELDORIN_DIALOG_PICTURES")) / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(out.string()), "PNG")) << out;
}

std::string Fixture(const std::string& name) {
  return test::ReadBytes(test::SourceDir() / "tests/crash/windows/fixtures" / name);
}

TEST(DialogPicturesChild, Xvfb) {
  if (!std::getenv("VELDORIN_DIALOG_PICTURES")) GTEST_SKIP() << "runs as a child of the pictures test";
  test::UiApp();
  TZorvakModuleOptions options("veldorin");
  std::string error;
  ASSERT_TRUE(tools::ReadTextsFile((test::SourceDir() / "app/TextosRelator.txt").string(), options, error)) << error;
  options.SetMailDeliveryKind(2);
  options.SetLogSwitches(0x32);
  options.SetDialogOptions(static_cast<std::uint16_t>(options.DialogOptions() | 4u | 0x200u));
  options.SetDialogString("http://127.0.0.1/suporte");
  options.SetFinalAction(2);
  options.SetTerminateThreshold(0);

  // A program's call stack, modules and processes as the report holds them.
  TZorvakModulesList modules;
  auto program = std::make_unique<TZorvakModuleInfo>();
  program->Handle = 0x555555554000;
  program->FileName = "/opt/veldorin/veldorin";
  program->Description = "Requisição de Suprimentos";
  program->Version = "1.0.0.12";
  program->FileSize = 4382720;
  program->ModuleType = TModuleType::Executable;
  auto qt = std::make_unique<TZorvakModuleInfo>();
  qt->Handle = 0x7ffff7400000;
  qt->FileName = "/usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6";
  qt->Description = "Qt Widgets";
  qt->Version = "6.4.2.0";
  qt->FileSize = 6815744;
  qt->ModuleType = TModuleType::Library;
  const TZorvakModuleInfo* programInfo = program.get();
  const TZorvakModuleInfo* qtInfo = qt.get();
  modules.Add(std::move(program));
  modules.Add(std::move(qt));
  TZorvakStackList stack;
  constexpr auto kLine = TSourceInfoKind::Line;
  AddStackRows(stack, {
      {kLine, programInfo, 0x55555557a2c4, "UnidadeSaude.cpp", "TFUnidadeSaude", "GravarClick", 212, 4, 4711, 0},
      {kLine, programInfo, 0x55555557a010, "UnidadeSaude.cpp", "TFUnidadeSaude", "Gravar", 188, 2, 4711, 0},
      {TSourceInfoKind::ModuleOnly, qtInfo, 0x7ffff74a1f30, "", "", "QAbstractButton::click", 0, 0, 4711, 0},
      {kLine, programInfo, 0x555555561e80, "Requisicao.cpp", "TFRequisicao", "Executar", 77, 1, 4711, 0},
      {kLine, programInfo, 0x555555590a14, "SendThread.cpp", "TSendThread", "Execute", 45, 3, 4730, 1},
  });
  TZorvakProcessesList processes;
  for (auto [id, name, threads] : {std::tuple{1u, "/sbin/init", 1u}, std::tuple{812u, "/usr/sbin/fbguard", 2u},
                                   std::tuple{4711u, "/opt/veldorin/veldorin", 6u}}) {
    auto p = std::make_unique<TZorvakProcessInfo>();
    p->ProcessId = id;
    p->FileName = name;
    p->ThreadCount = threads;
    p->MemoryUse = 48u << 20;
    processes.Add(std::move(p));
  }

  TDialogInput input;
  input.Options = &options;
  input.Message = "Não foi possível abrir o arquivo /home/balcao/requisicoes/jardim_america_numero_" + std::string(60, '7') +
                  "_unidade_de_saude.txt: arquivo inexistente.";
  input.GeneralText = Fixture("general.txt");
  input.AssemblerText = Fixture("assembler.txt");
  input.CPUText = Fixture("cpu.txt");
  input.CallStack = &stack;
  input.Modules = &modules;
  input.Processes = &processes;
  input.ProcessedCount = 1;
  input.MainThread = 4711;

  {
    TDialogState state;
    state.Send = true;
    TExceptionDialogWindow dialog(input, state, true);
    dialog.setGeometry(CentredInWorkArea(QSize(745, 468)));
    dialog.show();
    for (int tab = 0; tab < 6; ++tab) {
      dialog.Tabs().setCurrentIndex(tab);
      Take(dialog, kPictures[tab]);
    }
    static_cast<QAbstractButton*>(dialog.Control(104))->click();  // the compact form
    Take(dialog, kPictures[6]);
    dialog.close();
  }
  {
    TDialogState state;
    state.Send = true;
    TClassicDialogWindow dialog(input, state);
    dialog.show();
    Take(dialog, kPictures[7]);
    dialog.close();
  }
  {
    TDialogState state;
    options.SetReproduceText("Abri a unidade de saúde e cliquei em Gravar.");
    TRequestDialogWindow dialog(input, state);
    dialog.show();
    Take(dialog, kPictures[8]);
    dialog.close();
  }
  {
    options.SetDeliverySwitches(0x51);
    std::unique_ptr<TSendProgressHandle> progress = ShowSendProgress(options, true);
    ASSERT_TRUE(progress->Shown());
    progress->SetStatus(options.GetCustomizedText(116));
    progress->SetPosition(60);
    QTest::qWait(100);
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TSendProgressWindow*>(w) && w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    Take(*window, kPictures[9]);
  }
}

}  // namespace
}  // namespace veldorin::crash
