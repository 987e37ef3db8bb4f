// The real question box of the dialog service: its buttons read in Portuguese and each one gives
// its answer.
#include <QAbstractButton>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>

#include "platform/vcl/Dialogs.h"
#include "tests/platform/vcl/ScreenFixture.h"

namespace veldorin::vcl::test {
namespace {

// The service the program runs with: no script installed.
class DialogsTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char arg0_[8] = "tests";
  char* argv_[2] = {arg0_, nullptr};
  TApplication app_{argc_, argv_};
};

// The button texts of the open question box, and a click on the one whose text is `clica`.
struct Visto {
  std::vector<QString> botoes;
};

void ClicaQuandoAbrir(const QString& clica, Visto& visto) {
  QTimer::singleShot(20, [clica, &visto] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return ClicaQuandoAbrir(clica, visto);
    QAbstractButton* alvo = nullptr;
    for (auto* b : box->buttons()) {
      visto.botoes.push_back(b->text());
      if (b->text() == clica) alvo = b;
    }
    if (alvo) alvo->click();
    else box->reject();
  });
}

TEST_F(DialogsTest, TheQuestionAnswersSimAndNao) {
  struct Caso {
    QString clica;
    ModalResult resposta;
  };
  for (const Caso& c : {Caso{"&Sim", ModalResult::Yes}, Caso{QString::fromUtf8("&Não"), ModalResult::No}}) {
    Visto visto;
    ClicaQuandoAbrir(c.clica, visto);
    EXPECT_EQ(Dialogs::Current().AskYesNo("Deseja continuar?"), c.resposta);
    std::sort(visto.botoes.begin(), visto.botoes.end());
    EXPECT_EQ(visto.botoes, (std::vector<QString>{QString::fromUtf8("&Não"), "&Sim"}));
  }
}

// The colour dialog the program opens (a double click on the requisition panel) and the other
// standard dialogs speak Portuguese: their title and buttons, with the machine's language English.
TEST_F(DialogsTest, TheStandardDialogsSpeakPortuguese) {
  ASSERT_TRUE(QLocale::system().name().startsWith("en") || QLocale::system().name() == "C");
  QString titulo;
  std::vector<std::string> botoes;
  QTimer::singleShot(20, [&] {
    auto* dialogo = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (!dialogo) return;
    titulo = dialogo->windowTitle();
    for (auto* caixa : dialogo->findChildren<QDialogButtonBox*>())
      for (auto* b : caixa->buttons()) botoes.push_back(b->text().toStdString());
    dialogo->reject();
  });
  int32_t cor = 0x00FFFF;
  EXPECT_FALSE(Dialogs::Current().ChooseColor(cor));
  EXPECT_EQ(titulo.toStdString(), "Selecionar cor");
  std::sort(botoes.begin(), botoes.end());
  EXPECT_EQ(botoes, (std::vector<std::string>{"Cancelar", "OK"}));
  QMessageBox aviso(QMessageBox::NoIcon, "", "", QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(aviso.button(QMessageBox::Cancel)->text().toStdString(), "Cancelar");
}

}  // namespace
}  // namespace veldorin::vcl::test
