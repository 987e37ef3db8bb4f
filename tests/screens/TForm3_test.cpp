// The requesting-unit lookup from the main form and the health-unit form it opens: a unique
// name, an ambiguous and an unknown one, the telephone search, quick registration, the
// customer program, and the agreement re-pricing checked against Python's decimal module.
#include <QTimer>

#include <cstdio>
#include <functional>

#include "screens/TForm3.h"
#include "tests/screens/TForm1Fixture.h"
#include "tests/support/Command.h"

namespace veldorin::screens::test {
namespace {

class Form3Test : public Form1Test {
 protected:
  void Abre() {
    Start();
    data::DM2->SQLConnection1.ExecuteDirect(
        "insert into PEDIDOS (ESTACAO, NPEDIDO, VENDEDOR, IMPORTADO, TIPOPEDIDO, RECEBIDOPOR) values "
        "('01', 3, 'MARIA', 'S', 'Requis', 'MARIA')");
    Show();
    Login("MARIA", "1234");
  }
  std::string Interface(const std::string& sql) {
    auto cursor = data::DM2->SQLConnection1.Query(sql);
    return cursor->Next() ? (*cursor)[0].AsString() : "<no row>";
  }
  // Types the unit in the main form's field and leaves it; `noForm3` runs inside the modal
  // health-unit form when it opens (then the form is closed if still shown). False: no form.
  bool Solicitante(const std::string& nome, const std::function<void(TForm3&)>& noForm3) {
    bool aberto = false;
    QTimer::singleShot(0, [&] {
      TForm3* f = form_->Form3Aberto;
      if (!f) return;
      aberto = true;
      noForm3(*f);
      if (form_->Form3Aberto && f->IsShown()) f->Close();
    });
    form_->DBEdit("DBEdit1").SetFocus();
    Type(nome);
    Key(Qt::Key_Return);
    QTest::qWait(5);
    return aberto;
  }
};

TEST_F(Form3Test, AUniqueNameIsTakenWithoutTheForm) {
  Abre();
  EXPECT_FALSE(Solicitante("POSTO D'ÁVILA", [](TForm3&) {}));
  EXPECT_EQ(Interface("select NOME || '|' || FONE from PEDIDOS where NPEDIDO = 3"), "POSTO D'ÁVILA|(11) 3333-0001");
}

TEST_F(Form3Test, AnAmbiguousNameShowsTheListAndTheChosenUnitsAgreementRepricesTheItems) {
  Abre();
  struct Item {
    const char* codigo;
    const char* descricao;
    const char* valunit;
    const char* qde;
    const char* descmax;
  };
  const Item itens[] = {{"0000000000101", "LUVA DE PROCEDIMENTO M CX 100", "32.5", "2", "10"},
                        {"0000000000102", "SERINGA DESCARTÁVEL 5 ML", "0.85", "7", "5"},
                        {"0000000000103", "ÁLCOOL 70% 1 L", "9.9", "3", "20"},
                        {"0000000000104", "GAZE ESTÉRIL 7,5 X 7,5 CM", "2.4", "1.5", "0"},
                        {"0000000000105", "PAPEL SULFITE A4 500 FOLHAS", "24.9", "1", "0"}};
  int ordem = 0;
  for (const auto& i : itens)
    data::DM2->SQLConnection1.ExecuteDirect(
        std::string("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, VALUNIT, QDE, VALTOT, DESCPERC, DESCMAX, "
                    "ORDEM) values ('01', 3, '") +
        i.codigo + "', '" + i.descricao + "', " + i.valunit + ", " + i.qde + ", " + i.valunit + " * " + i.qde +
        ", 0, " + i.descmax + ", " + std::to_string(++ordem) + ")");
  data::DM2->ITENS.Close();
  data::DM2->ITENS.Open();
  dialogs_.Expect("SERINGA DESCARTÁVEL 5 ML\r\nDesconto máximo permitido: 5.00%");
  dialogs_.Expect("GAZE ESTÉRIL 7,5 X 7,5 CM\r\nDesconto máximo permitido: 0.00%");
  int linhas = -1;
  bool lista = false;
  EXPECT_TRUE(Solicitante("UBS JARDIM AMÉRICA", [&](TForm3& f) {
    lista = f.Panel("PainelCliProcura").Visible();
    linhas = data::DM->CLIENTES.RecordCount();
    ASSERT_TRUE(data::DM->CLIENTES.Locate("FONE", {db::Value("(11) 3333-0003")}));
    f.Button("BotCliEnter").Click();
  }));
  EXPECT_TRUE(lista);
  EXPECT_EQ(linhas, 2);
  EXPECT_EQ(Interface("select NOME || '|' || FONE || '|' || CONVENIO || '|' || FORMAPAGAMENTO || '|' || "
                      "coalesce(DATAPAGAMENTO, 'null') from PEDIDOS where NPEDIDO = 3"),
            "UBS JARDIM AMÉRICA|(11) 3333-0003|PREFEITURA MUNICIPAL|Convênio|null");

  // The independent computation: class discounts of the agreement, capped by the item's maximum.
  std::string script =
      "from decimal import Decimal as D, ROUND_HALF_UP\n"
      "q8 = lambda x: x.quantize(D('0.00000001'), ROUND_HALF_UP)\n"
      "q2 = lambda x: x.quantize(D('0.01'), ROUND_HALF_UP)\n"
      "classe = {'MATERIAL MÉDICO': D(8), 'HIGIENE': D(5)}\n"
      "itens = [('MATERIAL MÉDICO', '32.5', '2', '10'), ('MATERIAL MÉDICO', '0.85', '7', '5'),\n"
      "         ('HIGIENE', '9.9', '3', '20'), ('MATERIAL MÉDICO', '2.4', '1.5', '0'), ('ESCRITÓRIO', '24.9', '1', '0')]\n"
      "tot = desc = D(0)\n"
      "for c, vu, q, mx in itens:\n"
      "    vt = D(vu) * D(q); p = classe.get(c, D(0)); p = min(p, D(mx)) if c in classe else D(0)\n"
      "    dd = p * vt / 100; tot += vt; desc += dd\n"
      "    print(f'{q8(p):f}|{q8(dd):f}|{q8(vt - dd):f}')\n"
      "print(f'{q2(tot):f}|{q2(desc):f}|{q2(100 * desc / tot):f}')\n";
  std::string esperado;
  {
    std::FILE* py = popen(("/usr/bin/python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\"").c_str(), "r");
    ASSERT_NE(py, nullptr);
    char buf[256];
    while (std::fgets(buf, sizeof buf, py)) esperado += buf;
    ASSERT_EQ(pclose(py), 0);
  }
  std::string obtido;
  auto cursor = data::DM2->SQLConnection1.Query(
      "select DESCPERC || '|' || DESCDIN || '|' || VALFINAL from ITENS where NPEDIDO = 3 order by ORDEM");
  while (cursor->Next()) obtido += (*cursor)[0].AsString() + "\n";
  obtido += Interface("select PRECOTOTAL || '|' || DESCONTO || '|' || DESCPERC from PEDIDOS where NPEDIDO = 3") + "\n";
  EXPECT_EQ(obtido, esperado);
}

// After a unit's agreement re-priced the items, a new item of another class still gets the
// agreement's discount for its own class: the item's lookup names its agreement and class.
TEST_F(Form3Test, ANewItemAfterTheUnitGetsTheDiscountOfItsOwnClass) {
  Abre();
  data::DM2->SQLConnection1.ExecuteDirect(
      "insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, VALUNIT, QDE, VALTOT, DESCPERC, DESCMAX, ORDEM) "
      "values ('01', 3, '0000000000101', 'LUVA DE PROCEDIMENTO M CX 100', 32.5, 2, 65, 0, 10, 1)");
  data::DM2->ITENS.Close();
  data::DM2->ITENS.Open();
  EXPECT_TRUE(Solicitante("UBS JARDIM AMÉRICA", [&](TForm3& f) {
    ASSERT_TRUE(data::DM->CLIENTES.Locate("FONE", {db::Value("(11) 3333-0003")}));
    f.Button("BotCliEnter").Click();
  }));
  ASSERT_EQ(Interface("select DESCPERC from ITENS where NPEDIDO = 3 and ORDEM = 1"), "8.00000000");
  // ÁLCOOL (class HIGIENE) by its code, two of them.
  form_->DBGrid("DBGridItens").SetFocus();
  Key(Qt::Key_Insert);
  ASSERT_EQ(Focused(), "EditCodProd");
  form_->Edit("EditCodProd").SetText("7891000100035");
  Key(Qt::Key_Return);
  auto& grade = form_->DBGrid("DBGridItens");
  ASSERT_EQ(Focused(), "DBGridItens");
  grade.SetSelectedIndex(1);
  dialogs_.Expect("Não encontrei o lote especificado no estoque");  // by code, no lot yet
  QTest::keyClicks(Target(), "2");
  Key(Qt::Key_Return);
  const auto r = veldorin::test::RunCommand(
      "/usr/bin/python3 -",
      "from decimal import Decimal as D, ROUND_HALF_UP\n"
      "q8 = lambda x: format(x.quantize(D('1E-8'), ROUND_HALF_UP), 'f')\n"
      "vt = D('9.90') * 2; p = min(D(5), D(20)); dd = vt * p / 100\n"
      "print(q8(p) + '|' + q8(dd) + '|' + q8(vt - dd))\n");
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Interface("select DESCPERC || '|' || DESCDIN || '|' || VALFINAL from ITENS where NPEDIDO = 3 and "
                      "CODPROD = '0000000000103'") + "\n",
            r.out);
}

// Esc cancels the unit list from any control of the list, not only after a telephone search;
// back on the main form one field shows the focus colour, the focused one.
TEST_F(Form3Test, EscCancelsTheListAndOneFieldIsHighlightedAfterTheForm) {
  Abre();
  for (const char* foco : {"BotCliInsert", "BotF1"}) {
    SCOPED_TRACE(foco);
    bool lista = true, fechada = false;
    EXPECT_TRUE(Solicitante("UBS JARDIM AMÉRICA", [&](TForm3& f) {
      f.Get<vcl::TWinControl>(foco).SetFocus();
      QTest::keyClick(f.Get<vcl::TWinControl>(foco).FocusWidget(), Qt::Key_Escape);
      lista = f.Panel("PainelCliProcura").Visible();
      fechada = !f.IsShown();
    }));
    EXPECT_FALSE(lista);
    EXPECT_FALSE(fechada);  // the list went, the form stayed
    std::vector<std::string> destacados;
    for (const char* nome : {"DBEdit18", "DBEdit14", "DBEdit1", "DBEdit3", "DBComboBox5"})
      if (form_->Get<vcl::TControl>(nome).Color() == vcl::clYellow) destacados.push_back(nome);
    EXPECT_EQ(destacados, std::vector<std::string>{Focused()});
  }
}

TEST_F(Form3Test, AnUnknownNameListsEveryUnitAndThePhoneSearchFindsOne) {
  Abre();
  int linhas = -1;
  std::string achado;
  EXPECT_TRUE(Solicitante("XYZ", [&](TForm3& f) {
    linhas = data::DM->CLIENTES.RecordCount();
    // F1, as the button's caption says.
    QApplication::setActiveWindow(f.Widget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_TRUE(f.Panel("PainelPesqFone").Visible());
    EXPECT_EQ(f.ActiveControl(), &f.Edit("EditFone"));
    EXPECT_FALSE(f.Button("BotCliEnter").Enabled());
    f.Edit("EditFone").SetText("(11) 3333-0005");
    f.Button("BotPesqFone").Click();
    EXPECT_FALSE(f.Panel("PainelPesqFone").Visible());
    EXPECT_TRUE(f.Button("BotCliEnter").Enabled());
    achado = data::DM->CLIENTES.FieldByName("NOME").AsString();
  }));
  EXPECT_EQ(linhas, 6);
  EXPECT_EQ(achado, "HOSPITAL SÃO JOSÉ");
}

TEST_F(Form3Test, QuickRegistrationRefusesAnEmptyNameAndStoresTheNewUnit) {
  Abre();
  EXPECT_TRUE(Solicitante("UBS NOVA D'OESTE", [&](TForm3& f) {
    f.Button("BotCliInsert").Click();
    EXPECT_TRUE(f.Panel("PainelResumoCliente").Visible());
    EXPECT_FALSE(f.Button("BotCliEnter").Enabled());
    auto& c = data::DM->CLIENTES;
    EXPECT_EQ(c.FieldByName("NOME").AsString(), "UBS NOVA D'OESTE");
    c.FieldByName("NOME").SetAsString("");
    dialogs_.Expect("Informe o nome da Unidade de Saúde.");
    f.Button("BotOKResCliente").Click();
    EXPECT_TRUE(f.Panel("PainelResumoCliente").Visible());
    c.FieldByName("NOME").SetAsString("UBS NOVA D'OESTE");
    c.FieldByName("FONE").SetAsString("(11) 4444-0001");
    f.Button("BotOKResCliente").Click();
  }));
  EXPECT_EQ(MainValue("select ESTACAO || '|' || CODIGO || '|' || FONE || '|' || TIPO from CLIENTES where NOME = "
                      "'UBS NOVA D''OESTE'"),
            "01|8|(11) 4444-0001|5");
  EXPECT_EQ(Interface("select NOME || '|' || FONE from PEDIDOS where NPEDIDO = 3"), "UBS NOVA D'OESTE|(11) 4444-0001");
}

// An invalid document in the quick registration keeps the cursor in its box, whether the clerk
// presses Enter or clicks "OK - Salvar"; only a valid one is saved.
TEST_F(Form3Test, QuickRegistrationKeepsTheCursorOnAnInvalidDocumentAndSavesOnlyAValidOne) {
  Abre();
  std::vector<std::string> focos;
  std::vector<bool> paineis;
  EXPECT_TRUE(Solicitante("UBS NOVA D'OESTE", [&](TForm3& f) {
    QApplication::setActiveWindow(f.Widget());  // the modal form is the active window, as on a desk
    f.Button("BotCliInsert").Click();
    auto& cpf = f.DBEdit("DBEdit4");
    cpf.SetFocus();
    const auto foco = [&f] { return f.ActiveControl() ? f.ActiveControl()->Name() : ""; };
    const std::pair<const char*, const char*> invalidos[] = {{"123", "CNPJ inválido. Favor corrigir."},
                                                             {"52998224726", "CPF inválido. Favor corrigir."}};
    // A key that is not a digit beeps and is not taken.
    QTest::keyClicks(cpf.FocusWidget(), "1a2");
    EXPECT_EQ(cpf.Text(), "12");
    EXPECT_EQ(dialogs_.Beeps(), 1);
    for (auto [numero, mensagem] : invalidos) {
      cpf.SetText("");
      QTest::keyClicks(cpf.FocusWidget(), numero);
      dialogs_.Expect(mensagem);
      QTest::keyClick(cpf.FocusWidget(), Qt::Key_Return);
      focos.push_back(foco());
      dialogs_.Expect(mensagem);
      QTest::mouseClick(f.Button("BotOKResCliente").Widget(), Qt::LeftButton);
      focos.push_back(foco());
      paineis.push_back(f.Panel("PainelResumoCliente").Visible());
    }
    cpf.SetText("");
    QTest::keyClicks(cpf.FocusWidget(), "52998224725");
    QTest::mouseClick(f.Button("BotOKResCliente").Widget(), Qt::LeftButton);
  }));
  EXPECT_EQ(focos, std::vector<std::string>(4, "DBEdit4"));
  EXPECT_EQ(paineis, std::vector<bool>(2, true));
  EXPECT_EQ(MainValue("select count(*) from CLIENTES where CPF in ('123', '52998224726')"), "0");
  EXPECT_EQ(MainValue("select CPF from CLIENTES where NOME = 'UBS NOVA D''OESTE'"), "52998224725");
}

// The quick registration names its seven boxes with a label on each one's row, and the panels
// over the unit list hide it: a bare spot of the telephone search shows the panel's colour,
// not the list under it.
TEST_F(Form3Test, QuickRegistrationBoxesHaveLabelsAndPanelsHideTheList) {
  Abre();
  std::vector<std::string> rotulos;
  QColor ponto, fundo;
  EXPECT_TRUE(Solicitante("XYZ", [&](TForm3& f) {
    f.Button("BotF1").Click();
    auto& fone = f.Panel("PainelPesqFone");
    // Right of the edit and the button, inside the panel, over the list's rows.
    const QPoint bare = fone.Widget()->mapTo(f.Widget(), QPoint(fone.Width() - 12, fone.Height() / 2));
    ponto = f.Widget()->grab().toImage().pixelColor(bare * f.Widget()->devicePixelRatio());
    fundo = fone.Widget()->palette().color(QPalette::Window);
    f.Button("BotPesqFone").Click();
    f.Button("BotCliInsert").Click();
    auto& painel = f.Panel("PainelResumoCliente");
    for (const char* caixa : {"DBEditNomeCliente", "DBEditFoneCliente", "DBEdit63", "DBEdit64", "DBEdit4", "DBEdit6",
                              "DBEdit7"}) {
      const auto& box = f.DBEdit(caixa);
      std::string rotulo = "<none>";
      for (vcl::TControl* c : painel.Controls())
        if (auto* l = dynamic_cast<vcl::TLabel*>(c);
            l && l->Left() + l->Width() <= box.Left() && l->Top() < box.Top() + box.Height() && l->Top() + l->Height() > box.Top())
          rotulo = l->Caption();
      rotulos.push_back(rotulo);
    }
    f.Button("BotCancResCliente").Click();
  }));
  EXPECT_EQ(rotulos, (std::vector<std::string>{"Nome", "Fone", "Complemento", "E-mail", "CPF/CNPJ", "Endereço", "CEP"}));
  EXPECT_EQ(ponto, fundo);
}

TEST_F(Form3Test, TheCustomerProgramGetsTheNameAndPhoneOrAMissingOneIsReported) {
  Abre();
  const auto programa = install_->Folder() / "Clientes";
  const auto saida = install_->Folder() / "args.txt";
  EXPECT_TRUE(Solicitante("XYZ", [&](TForm3& f) {
    dialogs_.Expect("O programa de cadastro de clientes não foi encontrado: " + programa.string());
    f.Button("BotCadClientes").Click();
    Write("Clientes", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + saida.string() + "'\n");
    std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
    f.Button("BotCadClientes").Click();
  }));
  for (int i = 0; i < 100 && !std::filesystem::exists(saida); ++i) QTest::qWait(20);
  QTest::qWait(50);
  ASSERT_EQ(Lines("args.txt").size(), 2u);
  EXPECT_EQ(Lines("args.txt")[0], "XYZ");
}

// Plain arguments; the command line of the program, name and phone is cut to 255 characters.
TEST(ArgumentosCadastroClientes, PlainAndCutTable) {
  const std::string pasta = "C:\\VELDORIN\\";  // 12 characters, "Clientes.exe" makes 24
  const std::string a200(200, 'A');
  struct Caso {
    std::string nome, fone;
    std::vector<std::string> args;
  };
  const std::vector<Caso> casos = {
      {"UBS CENTRO", "(11) 3333-0002", {"UBS CENTRO", "(11) 3333-0002"}},
      {"POSTO D'ÁVILA", "", {"POSTO D'ÁVILA", ""}},
      {"", "", {"", ""}},
      // 24 + 2 + 200 + 3 + 14 + 1 = 244 characters: whole; a phone of 29 makes 259: its end is cut.
      {a200, "(11) 3333-0002", {a200, "(11) 3333-0002"}},
      {a200, "(11) 3333-0002 ramal 12345678", {a200, "(11) 3333-0002 ramal 12345"}},
      // A name that reaches past the limit is cut and the phone is lost.
      {std::string(240, 'B'), "(11) 3333-0002", {std::string(229, 'B')}},
      // Characters, not bytes.
      {std::string(100, 'x') + "ÇÃO", "1", {std::string(100, 'x') + "ÇÃO", "1"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome.substr(0, 20) + "|" + c.fone);
    EXPECT_EQ(ArgumentosCadastroClientes(pasta, c.nome, c.fone), c.args);
  }
}

}  // namespace
}  // namespace veldorin::screens::test
