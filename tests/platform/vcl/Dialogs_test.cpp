// The real question box of the dialog service: its buttons read in Portuguese and each one gives
// its answer.
#include <QAbstractButton>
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

}  // namespace
}  // namespace veldorin::vcl::test
