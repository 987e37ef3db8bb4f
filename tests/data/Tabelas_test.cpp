// The five data modules' tables against the seeded databases: fixed selects and column order
// checked against the schema itself, then the write-through, master-detail, cascade, key and
// error rules as a user of the datasets sees them on the server.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "data/Sql.h"
#include "data/TDM.h"
#include "data/TDM2.h"
#include "data/TDM3.h"
#include "data/TDM4.h"
#include "data/TDM5.h"
#include "data/TelaPrincipal.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Clock.h"
#include "tests/support/TestInstallation.h"

namespace veldorin::data {
namespace {

// Message boxes recorded in order (texts of database errors are Firebird's own).
struct Caixas final : vcl::Dialogs {
  // Every text shown or asked, kept in call order. Tests compare the whole vector with an empty
  // one to prove that no dialog appeared.
  std::vector<std::string> textos;
  void ShowMessage(const std::string& text) override { textos.push_back(text); }
  // Records the question and always answers Yes, so a rule that asks for confirmation goes ahead
  // without stopping.
  vcl::ModalResult AskYesNo(const std::string& text) override {
    textos.push_back(text);
    return vcl::ModalResult::Yes;
  }
  // Records a fixed marker instead of a text and returns false, as a cancelled color choice would.
  bool ChooseColor(int32_t&) override {
    textos.push_back("(cores)");
    return false;
  }
  // Makes this recorder the current dialogs for as long as the object lives. It is declared after
  // textos, so it is destroyed before the vector it writes to.
  vcl::ScopedDialogs escopo{*this};
};

// The main form as the rules see it: panels, controls and the calls it received.
struct TelaFake final : TelaPrincipal {
  // Value that PainelPesqPedido3Visivel reports. The main header's scroll rule reloads items only
  // while this is true.
  bool pesquisa = false;
  // When true, FocaBitBtn7 still records its call and then throws. This checks that a focus
  // failure leaves the scroll rule's other effects in place.
  bool bitbtn7_falha = false;
  // Text returned by TextoDBEdit18. A new customer takes it as ATENDENTE, for example "ANA".
  std::string dbedit18;
  // Names of the form calls received, in order. Tests clear it to look at one step alone.
  std::vector<std::string> chamadas;
  // Last text and visibility passed to MostraNumeroPedido. The interface scroll shows station and
  // number joined by a dot, for example "01.5".
  std::string numero;
  bool numero_visivel = false;

  void HabilitaCampos() override { chamadas.push_back("HabilitaCampos"); }
  void DesabilitaCampos() override { chamadas.push_back("DesabilitaCampos"); }
  void AtualizaTelaPedido() override { chamadas.push_back("AtualizaTelaPedido"); }
  void RepintaDBGridItens() override { chamadas.push_back("RepintaDBGridItens"); }
  bool PainelPesqPedido3Visivel() const override { return pesquisa; }
  std::string TextoDBEdit18() const override { return dbedit18; }
  void MostraNumeroPedido(const std::string& texto, bool visivel) override {
    numero = texto;
    numero_visivel = visivel;
  }
  void FocaBitBtn7() override {
    chamadas.push_back("FocaBitBtn7");
    // The call is recorded before the throw, so the expected call list still ends with FocaBitBtn7
    // when focusing fails.
    if (bitbtn7_falha) throw std::runtime_error("Cannot focus a disabled or invisible window");
  }
};

// One installation with the five modules created in the main block's order.
struct Instalacao {
  // Declared first, so the seeded installation exists before any module is built and is destroyed
  // after all of them.
  test::TestInstallation install;
  // The clock is fixed, and the scope makes it current. Dates and hours that rules stamp on rows
  // then compare as exact strings.
  win::FixedClock relogio{win::DateTime{.year = 2026, .month = 3, .day = 14, .hour = 9, .minute = 30}};
  win::ScopedClock escopo_relogio{relogio};
  Caixas caixas;
  TelaFake tela;
  // Makes the fake the form that the data modules' rules call back into.
  TelaAtual escopo_tela{tela};
  TDM5 dm5;
  TDM4 dm4;
  TDM dm;
  TDM2 dm2;
  TDM3 dm3;
  // Create runs in the constructor body, after every member is built. Each module therefore starts
  // with the clock, dialogs and form already current. The order dm5, dm4, dm, dm2, dm3 is explicit
  // here and does not follow the declaration order.
  Instalacao() {
    dm5.Create();
    dm4.Create();
    dm.Create();
    dm2.Create();
    dm3.Create();
  }
  // Same order as the Create calls. Tests that walk every table visit the modules in this order.
  std::vector<ModuloDados*> Modulos() { return {&dm5, &dm4, &dm, &dm2, &dm3}; }
};

// Rows of a query as "a,b;c,d;".
std::string Linhas(db::TSQLConnection& c, const std::string& sql) {
  // Each row's fields are joined by commas and each row ends with a semicolon. A single count
  // gives for example "1;", and a query with no rows gives an empty string.
  auto cur = c.Query(sql);
  std::string out;
  while (cur->Next()) {
    for (size_t i = 0; i < cur->Fields().size(); ++i) out += (i ? "," : "") + (*cur)[i].AsString();
    out += ";";
  }
  return out;
}

// The table's columns in the database's own order.
std::string ColunasNoBanco(db::TSQLConnection& c, const std::string& tabela) {
  // Names are trimmed because the system table pads them. Joining with ", " makes the result
  // comparable with a table's declared column string in the same order.
  auto cur = c.Query(
      "select trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = ? order by RDB$FIELD_POSITION",
      {db::Value(tabela)});
  std::string out;
  while (cur->Next()) out += (out.empty() ? "" : ", ") + (*cur)[0].AsString();
  return out;
}

bool TabelaExiste(db::TSQLConnection& c, const std::string& tabela) {
  // True only when the count row reads exactly "1;". The name is compared as RDB$RELATIONS stores
  // it, so it must be given in that form.
  return Linhas(c, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + tabela + "'") == "1;";
}

// The primary key's columns as the database declares them.
std::vector<std::string> ChavePrimaria(db::TSQLConnection& c, const std::string& tabela) {
  // Joins the primary key constraint to its index segments, in segment order, so the result
  // compares with a declared key list position by position. A table without a primary key gives an
  // empty vector.
  auto cur = c.Query(
      "select trim(s.RDB$FIELD_NAME) from RDB$RELATION_CONSTRAINTS r join RDB$INDEX_SEGMENTS s "
      "on s.RDB$INDEX_NAME = r.RDB$INDEX_NAME where r.RDB$RELATION_NAME = ? and "
      "r.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' order by s.RDB$FIELD_POSITION",
      {db::Value(tabela)});
  std::vector<std::string> out;
  while (cur->Next()) out.push_back((*cur)[0].AsString());
  return out;
}

// A requisition with two items and a delivery row, written straight to a database.
void SemeiaPedido(db::TSQLConnection& c, const std::string& estacao, int numero, const std::string& importado = "F") {
  // The items get CODPROD P1 and P2 with ORDEM 1 and 2. The delivery row is keyed by ESTACAO and
  // PEDIDO, not NPEDIDO. Passing "T" as importado marks the header that the interface scroll shows
  // with fields disabled.
  c.ExecuteDirect("insert into PEDIDOS (ESTACAO, NPEDIDO, NOME, IMPORTADO) values (?, ?, 'UBS CENTRO', ?)",
                  {db::Value(estacao), db::Value(numero), db::Value(importado)});
  for (int ordem : {1, 2})
    c.ExecuteDirect("insert into ITENS (ESTACAO, NPEDIDO, CODPROD, DESCRICAO, ORDEM) values (?, ?, ?, 'LUVA', ?)",
                    {db::Value(estacao), db::Value(numero), db::Value("P" + std::to_string(ordem)), db::Value(ordem)});
  c.ExecuteDirect("insert into ENTREGAR (ESTACAO, PEDIDO, NOME) values (?, ?, 'UBS CENTRO')",
                  {db::Value(estacao), db::Value(numero)});
}

TEST(Sql, QuotedStrDoublesEveryApostrophe) {
  // Every apostrophe is doubled and the whole is wrapped in apostrophes. Two apostrophes become
  // six characters, an empty text becomes two, and an integer is quoted like text.
  EXPECT_EQ(QuotedStr("D'ÁVILA"), "'D''ÁVILA'");
  EXPECT_EQ(QuotedStr("''"), "''''''");
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(QuotedStr(int64_t{42}), "'42'");
}

// Walks every table of every module. Each table's fixed select must run, and where a table lists
// all its columns the list must equal the database's columns in their stored order.
TEST(Tabelas, EveryFixedSelectRunsAndFullColumnListsFollowTheTableOrder) {
  Instalacao i;
  int conferidas = 0;
  for (ModuloDados* m : i.Modulos()) {
    for (const Tabela& t : m->Tabelas()) {
      if (t.conexao == &i.dm.SQLConnectionTutorial) continue;  // its own local database, never opened
      // Names the module and dataset in any failure from this iteration.
      SCOPED_TRACE(m->Name() + "." + t.cds);
      // cdsConfig's connection gets its host only after login; the same database otherwise.
      db::TSQLConnection& conexao = t.conexao == &i.dm.sqlconECFATS ? i.dm.SQLConnection1 : *t.conexao;
      if (!TabelaExiste(conexao, t.tabela)) continue;  // declared for the wider system only
      // Only tables with an empty provedorDe run their own fixed select here.
      if (t.provedorDe.empty()) {
        EXPECT_NO_THROW(conexao.Query(t.SelectFixo())->Next()) << t.SelectFixo();
      }
      if (t.todasColunas && t.provedorDe.empty()) {
        // The comparison is of whole strings, so a missing, extra or reordered column fails it.
        EXPECT_EQ(t.colunas, ColunasNoBanco(conexao, t.tabela));
        ++conferidas;
      }
    }
  }
  // Keeps the skips above from emptying the check unnoticed: more than 40 lists must have been
  // compared.
  EXPECT_GT(conferidas, 40);
}

TEST(Tabelas, OrderTableColumnListsMatchAllThreeDatabases) {
  Instalacao i;
  // The order tables' column lists, taken from the form and from the main module. Each must match
  // the table in all three databases.
  const std::map<std::string, std::string> listas = {
      {"PEDIDOS", i.tela.CamposPedidos}, {"ITENS", i.tela.CamposItens}, {"ENTREGAR", i.tela.CamposEntregar},
      {"PEDIFORM", i.dm.TabelaDe(i.dm.PEDIFORM).colunas}, {"COMPEDID", i.dm.TabelaDe(i.dm.COMPEDID).colunas}};
  for (auto* c : {&i.dm.SQLConnection1, &i.dm2.SQLConnection1, &i.dm3.SQLConnection1})
    for (const auto& [tabela, colunas] : listas) EXPECT_EQ(colunas, ColunasNoBanco(*c, tabela)) << tabela;
  // These tables are checked only in the main database.
  EXPECT_EQ(i.tela.CamposComponen, ColunasNoBanco(i.dm.SQLConnection1, "COMPONEN"));
  EXPECT_EQ(i.tela.CamposClientes, ColunasNoBanco(i.dm.SQLConnection1, "CLIENTES"));
  EXPECT_EQ(i.tela.CamposMovEst, ColunasNoBanco(i.dm.SQLConnection1, "MOVEST"));
  EXPECT_EQ(i.tela.CamposConvenio, ColunasNoBanco(i.dm.SQLConnection1, "CONVENIO"));
  // The interface copy keeps a shorter stock location; a longer one is cut when assigned.
  const std::pair<db::TSQLConnection*, int> larguras[] = {
      {&i.dm.SQLConnection1, 20}, {&i.dm2.SQLConnection1, 10}, {&i.dm3.SQLConnection1, 20}};
  // The widths expected are 20, 10 and 20 characters for the main, interface and third databases.
  for (const auto& [conexao, largura] : larguras) {
    auto cur = conexao->Query("select LABORATORIO from PEDIDOS where 1 = 0");
    EXPECT_EQ(cur->Fields()[0].size, largura);
  }
  SemeiaPedido(i.dm2.SQLConnection1, "01", 1);
  i.dm2.PEDIDOS.Open();
  i.dm2.PEDIDOS.Edit();
  i.dm2.PEDIDOS.FieldByName("LABORATORIO").SetAsString("Almoxarifado Central");
  i.dm2.PEDIDOS.Post();
  // "Almoxarifado Central" has 20 characters. The interface column holds 10, so only "Almoxarifa"
  // is stored, and the post does not fail.
  EXPECT_EQ(Linhas(i.dm2.SQLConnection1, "select LABORATORIO from PEDIDOS"), "Almoxarifa;");
}

// Every reference and parameter table: the key it declares is the table's primary key, it opens
// on demand, and a row posted through a write-through rule is on the server when the post returns.
TEST(Tabelas, ReferenceTablesOpenOnDemandAndWriteThroughByTheirKeys) {
  Instalacao i;
  int abertas = 0, gravadas = 0;
  for (ModuloDados* m : {static_cast<ModuloDados*>(&i.dm4), static_cast<ModuloDados*>(&i.dm5)}) {
    // Before any dataset opens, the first table's connection is still closed. Opening is left to
    // the first Open.
    EXPECT_FALSE(m->TabelaDe(m->ClientDataSet(m->Tabelas().front().cds)).conexao->Connected());
    for (const Tabela& t : m->Tabelas()) {
      SCOPED_TRACE(m->Name() + "." + t.cds);
      db::TClientDataSet& cds = m->ClientDataSet(t.cds);
      EXPECT_FALSE(cds.Active());
      // A table missing from the database is tolerated only when it declares no key.
      if (!TabelaExiste(*t.conexao, t.tabela)) {
        EXPECT_TRUE(t.chaves.empty());  // every table with a key exists
        continue;
      }
      if (!t.chaves.empty()) {
        // Declared keys must equal the primary key in the same column order.
        EXPECT_EQ(t.chaves, ChavePrimaria(*t.conexao, t.tabela));
      }
      cds.Open();
      ++abertas;
      // Only tables that write posts through and have a key are written here. Convenios is opened
      // and closed only.
      if (!(t.escrita & kAfterPost) || t.chaves.empty() || t.cds == "Convenios") {
        cds.Close();
        continue;
      }
      // Rows are counted before and after, so the check holds whatever the seed left in the table.
      const std::string conta = "select count(*) from " + t.tabela;
      const std::string antes = Linhas(*t.conexao, conta);
      cds.Append();
      // Each key column is filled by its type. Strings carry an apostrophe to exercise quoting,
      // dates take a fixed day, and every other type takes 7.
      for (const auto& chave : t.chaves) {
        db::TField& f = cds.FieldByName(chave);
        switch (f.DataType()) {
          case db::FieldType::Date: f.SetAsDateTime(win::DateTime{2026, 3, 14}); break;
          case db::FieldType::String: f.SetAsString("D'ÁVILA " + chave); break;
          default: f.SetAsInteger(7); break;
        }
      }
      cds.Post();
      EXPECT_EQ(cds.ChangeCount(), 0);
      // The count must grow by exactly one, for example "12;" becoming "13;", and the change log
      // must already be empty.
      EXPECT_EQ(Linhas(*t.conexao, conta), std::to_string(std::stoi(antes) + 1) + ";");
      ++gravadas;
      // Tables that also write deletions through must bring the count back to its value before the
      // append.
      if (t.escrita & kAfterDelete) {
        cds.Delete();
        EXPECT_EQ(cds.ChangeCount(), 0);
        EXPECT_EQ(Linhas(*t.conexao, conta), antes);
      }
      cds.Close();
    }
  }
  // At least 30 tables opened, and exactly nine took the write-through path.
  EXPECT_GE(abertas, 30);
  // Fornecedor, NFiscal, Compras, TabPoso, UsoC, and the desk's own TabVend, TabCaixa, FormaPag, Usuarios.
  EXPECT_EQ(gravadas, 9);
  // None of these writes may show a dialog.
  EXPECT_EQ(i.caixas.textos, std::vector<std::string>{});
}

TEST(Tabelas, ComponentsCarryTheirNamesAndKeys) {
  Instalacao i;
  // rfind with position 0 checks a prefix. The fixed select of the interface header begins with
  // "First 1".
  EXPECT_EQ(i.dm2.SQLDataSet("SQLDS_Pedidos").CommandText.rfind("select First 1 ESTACAO, NPEDIDO, NOME", 0), 0u);
  EXPECT_EQ(i.dm2.Provider("DSetP_Pedidos").KeyFields, (std::vector<std::string>{"ESTACAO", "NPEDIDO"}));
  EXPECT_EQ(i.dm2.DataSource("DS_PEDIDOS").DataSet(), &i.dm2.PEDIDOS);
  EXPECT_EQ(i.dm.DataSource("ds_ItensPesq").DataSet(), &i.dm.cds_ItensPesq);
  // The search items and the items dataset share one provider, as do EstLote2 and EstLote.
  EXPECT_EQ(i.dm.cds_ItensPesq.Provider, i.dm.ITENS.Provider);
  EXPECT_EQ(i.dm2.EstLote2.Provider, i.dm2.EstLote.Provider);
  EXPECT_EQ(i.dm.EstLote.Provider->KeyFields,
            (std::vector<std::string>{"LOTE", "FORNECEDOR", "CODIGO", "LABORATORIO"}));
  // Looking up an unknown dataset name throws instead of returning anything.
  EXPECT_THROW(i.dm.ClientDataSet("NAOEXISTE"), db::EDatabaseError);
}

TEST(Tabelas, FixedSelectsOfPedidosAndClientesYieldOneRow) {
  Instalacao i;
  // Two headers are seeded, but the fixed select still yields one record. CLIENTES behaves the
  // same way.
  SemeiaPedido(i.dm2.SQLConnection1, "01", 1);
  SemeiaPedido(i.dm2.SQLConnection1, "01", 2);
  i.dm2.PEDIDOS.Open();
  EXPECT_EQ(i.dm2.PEDIDOS.RecordCount(), 1);
  i.dm.CLIENTES.Open();
  EXPECT_EQ(i.dm.CLIENTES.RecordCount(), 1);
}

// After a post or a delete the server holds the change and the change log is empty.
TEST(Tabelas, EveryPostAndDeleteIsOnTheServerBeforeItReturns) {
  Instalacao i;
  // One row written through a dataset. conta counts rows matching its values, with apostrophes
  // doubled, so "1;" means the row was stored exactly.
  struct Caso {
    ModuloDados* modulo;
    db::TClientDataSet* cds;
    std::vector<std::pair<std::string, db::Value>> valores;
    std::string conta;  // counts the row on the server
    bool apaga = true;  // the dataset writes deletions through too
  };
  // Most texts carry an apostrophe. Estacoes and Movest are checked for the post only.
  const std::vector<Caso> casos = {
      {&i.dm2, &i.dm2.ITENS, {{"ESTACAO", "01"}, {"NPEDIDO", 7}, {"CODPROD", "X'1"}, {"DESCRICAO", "GAZE D'ÁGUA"}},
       "select count(*) from ITENS where CODPROD = 'X''1' and DESCRICAO = 'GAZE D''ÁGUA'"},
      {&i.dm, &i.dm.PEDIDOS, {{"ESTACAO", "01"}, {"NPEDIDO", 8}, {"PACIENTE", "O'NEILL"}},
       "select count(*) from PEDIDOS where PACIENTE = 'O''NEILL'"},
      {&i.dm, &i.dm.Estacoes, {{"ESTACAO", "09"}, {"USUARIO", "D'ARC"}},
       "select count(*) from ESTACOES where USUARIO = 'D''ARC'", false},
      {&i.dm2, &i.dm2.ENTREGAR, {{"ESTACAO", "01"}, {"PEDIDO", 7}, {"NOME", "D'ÁVILA"}},
       "select count(*) from ENTREGAR where NOME = 'D''ÁVILA'"},
      {&i.dm, &i.dm.Movest, {{"CODMOVEST", 900}, {"DESCRICAO", "SAÍDA"}}, "select count(*) from MOVEST where CODMOVEST = 900",
       false},
      {&i.dm, &i.dm.ENTREGAR, {{"ESTACAO", "02"}, {"PEDIDO", 3}}, "select count(*) from ENTREGAR where ESTACAO = '02'"},
      {&i.dm5, &i.dm5.TabVend, {{"CODIGOVENDEDOR", 99}, {"VENDEDOR", "JOÃO D'ARC"}},
       "select count(*) from TABVEND where VENDEDOR = 'JOÃO D''ARC'"},
      {&i.dm5, &i.dm5.TabCaixa, {{"CAIXA", "NOITE"}}, "select count(*) from TABCAIXA where CAIXA = 'NOITE'"},
      {&i.dm4, &i.dm4.Convenios, {{"CODIGOCONVENIO", 77}, {"CONVENIO", "SANTA CASA"}},
       "select count(*) from CONVENIO where CODIGOCONVENIO = 77"},
      {&i.dm3, &i.dm3.CabDAV, {{"NUMDAV", 5}, {"OBSERVACAO", "PRÉ-VENDA"}}, "select count(*) from CABDAV where NUMDAV = 5"},
      {&i.dm3, &i.dm3.ITENS, {{"ESTACAO", "01"}, {"NPEDIDO", 1}, {"CODPROD", "B"}}, "select count(*) from ITENS"},
      // Last: its scroll rule filters the interface items and delivery to its own rows.
      {&i.dm2, &i.dm2.PEDIDOS, {{"ESTACAO", "01"}, {"NPEDIDO", 8}, {"NOME", "POSTO D'ÁVILA"}},
       "select count(*) from PEDIDOS where NOME = 'POSTO D''ÁVILA'"},
  };
  // For each case: open, append, fill the values, post, and check that the change log is empty and
  // the row is on the server. Where deletions are written through, it locates by the first value,
  // deletes, and expects "0;".
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modulo->Name() + "." + c.cds->Name());
    // The count runs on the connection the module declares for this dataset, which differs between
    // modules.
    db::TSQLConnection& conexao = *c.modulo->TabelaDe(*c.cds).conexao;
    c.cds->Open();
    c.cds->Append();
    for (const auto& [campo, valor] : c.valores) c.cds->FieldByName(campo).SetValue(valor);
    c.cds->Post();
    EXPECT_EQ(c.cds->ChangeCount(), 0);
    EXPECT_EQ(Linhas(conexao, c.conta), "1;");
    if (!c.apaga) continue;
    // The first value is the one used to locate. After the post the cursor may have moved.
    c.cds->Locate(c.valores[0].first, {c.valores[0].second});
    c.cds->Delete();
    EXPECT_EQ(c.cds->ChangeCount(), 0);
    EXPECT_EQ(Linhas(conexao, c.conta), "0;");
  }
  EXPECT_EQ(i.caixas.textos, std::vector<std::string>{}) ;
}

TEST(Tabelas, AnItemIsWrittenBackByItsKeyAloneWhateverItsPosition) {
  Instalacao i;
  // The two seeded items both have ESTACAO 01 and NPEDIDO 5, so CODPROD tells them apart.
  SemeiaPedido(i.dm2.SQLConnection1, "01", 5);
  i.dm2.ITENS.Open();
  i.dm2.ITENS.Locate("CODPROD", {"P2"});
  // ORDEM is changed on the server after the items were loaded.
  i.dm2.SQLConnection1.ExecuteDirect("update ITENS set ORDEM = 9 where CODPROD = 'P2'");
  i.dm2.ITENS.Edit();
  i.dm2.ITENS.FieldByName("DESCRICAO").SetAsString("LUVA NITRÍLICA");
  i.dm2.ITENS.Post();
  // The update still finds the row, and ORDEM stays 9. The write matched the row by its key
  // without the stale ORDEM and did not restore the loaded value 2.
  EXPECT_EQ(Linhas(i.dm2.SQLConnection1, "select ORDEM, DESCRICAO from ITENS where CODPROD = 'P2'"),
            "9,LUVA NITRÍLICA;");
}

TEST(Tabelas, InterfaceHeaderScrollLoadsItsItemsAndDeliveryAndUpdatesTheForm) {
  Instalacao i;
  SemeiaPedido(i.dm2.SQLConnection1, "01", 5);
  // Headers 01/5, 01/6 (imported) and 02/5. The select below keeps station 01 ordered by NPEDIDO,
  // so the first row is 5 and the next is 6.
  SemeiaPedido(i.dm2.SQLConnection1, "01", 6, "T");
  SemeiaPedido(i.dm2.SQLConnection1, "02", 5);
  i.dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
      "select " + i.tela.CamposPedidos + " from PEDIDOS where ESTACAO = '01' order by NPEDIDO";
  i.tela.bitbtn7_falha = true;  // a focus failure changes nothing
  // Opening moves to 01/5. Its two items are loaded with ORDEM 1 first, along with one delivery
  // row, even though every focus attempt throws.
  i.dm2.PEDIDOS.Open();
  EXPECT_EQ(i.tela.numero, "01.5");
  EXPECT_TRUE(i.tela.numero_visivel);
  EXPECT_EQ(i.dm2.ITENS.RecordCount(), 2);
  EXPECT_EQ(i.dm2.ITENS.FieldByName("ORDEM").AsInteger(), 1);
  EXPECT_EQ(i.dm2.ENTREGAR.RecordCount(), 1);
  // The open rule updates the form, then the scroll to the first row does it again.
  EXPECT_EQ(i.tela.chamadas, (std::vector<std::string>{"AtualizaTelaPedido", "HabilitaCampos", "AtualizaTelaPedido",
                                                       "HabilitaCampos", "FocaBitBtn7"}));
  i.tela.chamadas.clear();
  // Moving to the imported 01/6 disables the fields instead of enabling them.
  i.dm2.PEDIDOS.Next();
  EXPECT_EQ(i.tela.numero, "01.6");
  EXPECT_EQ(i.tela.chamadas, (std::vector<std::string>{"AtualizaTelaPedido", "DesabilitaCampos", "FocaBitBtn7"}));
  i.dm2.ITENS.First();
  // The items were reloaded for number 6.
  EXPECT_EQ(i.dm2.ITENS.FieldByName("NPEDIDO").AsInteger(), 6);
}

TEST(Tabelas, MainHeaderScrollReloadsItemsOnlyWhileTheSearchPanelIsVisible) {
  Instalacao i;
  SemeiaPedido(i.dm.SQLConnection1, "01", 5);
  SemeiaPedido(i.dm.SQLConnection1, "01", 6);
  i.dm.SQLDataSet("SQLDS_Pedidos").CommandText =
      "select " + i.tela.CamposPedidos + " from PEDIDOS order by NPEDIDO";
  // The main items dataset opens with its fixed select: two headers with two items each give 4
  // rows.
  i.dm.ITENS.Open();  // the fixed select: every item
  i.dm.PEDIDOS.Open();
  i.dm.PEDIDOS.Next();
  // The panel is hidden, so scrolling the header left all four items.
  EXPECT_EQ(i.dm.ITENS.RecordCount(), 4);
  i.tela.pesquisa = true;
  // With the panel visible, moving back to number 5 reloads only its 2 items and its one delivery
  // row.
  i.dm.PEDIDOS.Prior();
  EXPECT_EQ(i.dm.ITENS.RecordCount(), 2);
  EXPECT_EQ(i.dm.ITENS.FieldByName("NPEDIDO").AsInteger(), 5);
  EXPECT_EQ(i.dm.ENTREGAR.RecordCount(), 1);
}

TEST(Tabelas, FormulaScrollLoadsItsComponents) {
  Instalacao i;
  auto& c = i.dm.SQLConnection1;
  for (int f : {1, 2}) {
    // Two formulas, each with component B at ORDEM 1 and A at ORDEM 2. Ordering by name would put
    // A first.
    c.ExecuteDirect("insert into PEDIFORM (ESTACAO, NPEDIDO, NFORMULA) values ('01', 5, ?)", {db::Value(f)});
    for (const char* comp : {"B", "A"})
      c.ExecuteDirect("insert into COMPEDID (ESTACAO, NPEDIDO, NFORMULA, COMPONENTE, ORDEM) values ('01', 5, ?, ?, ?)",
                      {db::Value(f), db::Value(comp), db::Value(comp[0] == 'A' ? 2 : 1)});
  }
  i.dm.PEDIFORM.Open();
  // Opening the formulas loads the components of formula 1 only.
  EXPECT_EQ(i.dm.COMPEDID.RecordCount(), 2);
  // B comes first, so components are ordered by ORDEM.
  EXPECT_EQ(i.dm.COMPEDID_PESQ.FieldByName("COMPONENTE").AsString(), "B");  // by ORDEM
  i.dm.PEDIFORM.Next();
  EXPECT_EQ(i.dm.COMPEDID.FieldByName("NFORMULA").AsInteger(), 2);
}

// Deleting a header removes its details on the server, loaded or not, and nothing else.
TEST(Tabelas, DeletingARequisitionRemovesDetailsThatWereNeverLoaded) {
  Instalacao i;
  // Interface database, with an apostrophe in the station code.
  SemeiaPedido(i.dm2.SQLConnection1, "D'", 5);
  SemeiaPedido(i.dm2.SQLConnection1, "01", 5);
  i.dm2.SQLDataSet("SQLDS_Pedidos").CommandText =
      "select " + i.tela.CamposPedidos + " from PEDIDOS where ESTACAO = 'D''' ";
  i.dm2.PEDIDOS.Open();
  // The details are closed before the delete. Their rows on the server must be removed without
  // having been loaded.
  i.dm2.ITENS.Close();
  i.dm2.ENTREGAR.Close();
  i.dm2.PEDIDOS.Delete();
  auto& c2 = i.dm2.SQLConnection1;
  // Only the other station's rows remain in ITENS, ENTREGAR and PEDIDOS.
  EXPECT_EQ(Linhas(c2, "select ESTACAO, count(*) from ITENS group by ESTACAO"), "01,2;");
  EXPECT_EQ(Linhas(c2, "select ESTACAO from ENTREGAR"), "01;");
  EXPECT_EQ(Linhas(c2, "select ESTACAO from PEDIDOS"), "01;");
  EXPECT_EQ(i.tela.chamadas.back(), "RepintaDBGridItens");

  // Main database, with formulas and their components.
  auto& c = i.dm.SQLConnection1;
  for (int n : {5, 6}) {
    SemeiaPedido(c, "01", n);
    c.ExecuteDirect("insert into PEDIFORM (ESTACAO, NPEDIDO, NFORMULA) values ('01', ?, 1)", {db::Value(n)});
    c.ExecuteDirect("insert into COMPEDID (ESTACAO, NPEDIDO, NFORMULA, COMPONENTE) values ('01', ?, 1, 'X')",
                    {db::Value(n)});
  }
  // Both requisitions' formulas are loaded. Deleting header 5 must drop its loaded formula too.
  i.dm.PEDIFORM.Open();  // every formula of every requisition is loaded
  i.dm.SQLDataSet("SQLDS_Pedidos").CommandText =
      "select " + i.tela.CamposPedidos + " from PEDIDOS where NPEDIDO = 5";
  i.dm.PEDIDOS.Open();
  i.dm.PEDIDOS.Delete();
  for (const char* t : {"PEDIDOS", "ITENS", "PEDIFORM", "COMPEDID"})
    EXPECT_EQ(Linhas(c, std::string("select distinct NPEDIDO from ") + t), "6;") << t;
  EXPECT_EQ(Linhas(c, "select PEDIDO from ENTREGAR"), "6;");
  EXPECT_EQ(i.dm.PEDIFORM.RecordCount(), 1);

  // A formula takes its components with it.
  i.dm.PEDIFORM.Delete();
  // Deleting the remaining formula removes its component on the server.
  EXPECT_EQ(Linhas(c, "select count(*) from COMPEDID"), "0;");
}

// A header the database refuses to delete keeps every detail, in both databases, and stays on
// screen with its items.
TEST(Tabelas, ARefusedRequisitionDeleteKeepsItsDetails) {
  Instalacao i;
  // Adds a before-delete trigger that raises an exception, so the server refuses every PEDIDOS
  // delete.
  auto trava = [](db::TSQLConnection& c) {
    c.ExecuteDirect("create exception PEDIDO_TRAVADO 'pedido travado'");
    c.ExecuteDirect("create trigger PEDIDOS_TRAVA for PEDIDOS before delete as begin exception PEDIDO_TRAVADO; end");
  };
  auto& c2 = i.dm2.SQLConnection1;
  SemeiaPedido(c2, "01", 5);
  trava(c2);
  i.dm2.SQLDataSet("SQLDS_Pedidos").CommandText = "select " + i.tela.CamposPedidos + " from PEDIDOS";
  i.dm2.PEDIDOS.Open();
  // In the interface module the refusal reaches the caller as an exception.
  EXPECT_THROW(i.dm2.PEDIDOS.Delete(), db::EDatabaseError);
  // Header, two items and one delivery row all remain on the server, and the datasets still show
  // them with an empty change log.
  EXPECT_EQ(Linhas(c2, "select (select count(*) from PEDIDOS), (select count(*) from ITENS), "
                       "(select count(*) from ENTREGAR) from RDB$DATABASE"),
            "1,2,1;");
  EXPECT_EQ(i.dm2.PEDIDOS.RecordCount(), 1);
  EXPECT_EQ(i.dm2.PEDIDOS.ChangeCount(), 0);
  EXPECT_EQ(i.dm2.ITENS.RecordCount(), 2);
  EXPECT_EQ(i.dm2.ENTREGAR.RecordCount(), 1);

  auto& c = i.dm.SQLConnection1;
  SemeiaPedido(c, "01", 5);
  c.ExecuteDirect("insert into PEDIFORM (ESTACAO, NPEDIDO, NFORMULA) values ('01', 5, 1)");
  c.ExecuteDirect("insert into COMPEDID (ESTACAO, NPEDIDO, NFORMULA, COMPONENTE) values ('01', 5, 1, 'X')");
  trava(c);
  i.dm.SQLDataSet("SQLDS_Pedidos").CommandText = "select " + i.tela.CamposPedidos + " from PEDIDOS where NPEDIDO = 5";
  i.dm.PEDIDOS.Open();
  // Cleared so that only the delete's messages are counted.
  i.caixas.textos.clear();
  // In the main module the delete does not throw. The refusal appears as exactly one message that
  // names the reconcile error and carries the trigger's exception text.
  i.dm.PEDIDOS.Delete();
  ASSERT_EQ(i.caixas.textos.size(), 1u);
  EXPECT_EQ(i.caixas.textos[0].rfind("PEDIDOSReconcileError: ", 0), 0u) << i.caixas.textos[0];
  EXPECT_NE(i.caixas.textos[0].find("pedido travado"), std::string::npos) << i.caixas.textos[0];
  for (const char* t : {"PEDIDOS", "ITENS", "PEDIFORM", "COMPEDID"})
    EXPECT_NE(Linhas(c, std::string("select count(*) from ") + t + " where NPEDIDO = 5"), "0;") << t;
  EXPECT_EQ(Linhas(c, "select count(*) from ENTREGAR where PEDIDO = 5"), "1;");
  EXPECT_EQ(i.dm.PEDIDOS.RecordCount(), 1);
  EXPECT_EQ(i.dm.PEDIDOS.ChangeCount(), 0);
}

TEST(Tabelas, NewCustomerCodesFollowTheHealthUnitSequenceAndNeverCollide) {
  Instalacao i;
  auto& c = i.dm.SQLConnection1;
  // One past the highest health unit code, that is, the code a sequence of health units alone
  // would give next.
  const int64_t proximo = std::stoll(Linhas(c, "select max(CODIGO) + 1 from CLIENTES where TIPO = 5"));
  // Other kinds of customer of the station hold the codes after the last health unit.
  c.ExecuteDirect("insert into CLIENTES (ESTACAO, CODIGO, NOME, TIPO) select '01', max(CODIGO) + 1, 'PARTICULAR', 1"
                  " from CLIENTES where ESTACAO = '01'");
  const int64_t livre = std::stoll(Linhas(c, "select max(CODIGO) + 1 from CLIENTES where ESTACAO = '01'"));
  ASSERT_GT(livre, proximo + 1);
  // Every code from proximo up to livre - 1 is taken. For example, proximo 10 and livre 13 mean
  // three rows at 10, 11 and 12.
  ASSERT_EQ(Linhas(c, "select count(*) from CLIENTES where ESTACAO = '01' and CODIGO >= " + std::to_string(proximo)),
            std::to_string(livre - proximo) + ";");
  i.tela.dbedit18 = "ANA";
  i.dm.CLIENTES.Open();
  i.dm.CLIENTES.Append();
  // The new customer takes livre, the station's first free code, along with the station and the
  // attendant typed on the form.
  EXPECT_EQ(i.dm.CLIENTES.FieldByName("CODIGO").AsInteger(), livre);
  EXPECT_EQ(i.dm.CLIENTES.FieldByName("ESTACAO").AsString(), "01");
  EXPECT_EQ(i.dm.CLIENTES.FieldByName("ATENDENTE").AsString(), "ANA");
  i.dm.CLIENTES.FieldByName("NOME").SetAsString("UBS SANT'ANA");
  i.dm.CLIENTES.FieldByName("TIPO").SetAsInteger(5);
  i.dm.CLIENTES.Post();
  // The stored row keeps the code and attendant, and the fixed clock's date as the last change.
  EXPECT_EQ(Linhas(c, "select CODIGO, ATENDENTE, DATAULTIMALTERACAO from CLIENTES where NOME = 'UBS SANT''ANA'"),
            std::to_string(livre) + ",ANA,14/03/2026;");
}

// Two stations take the same free code for a new unit; the later post takes the next free one,
// so both units are stored and later posts go on.
TEST(Tabelas, HealthUnitsTypedAtTwoStationsAtOnceAreBothStored) {
  Instalacao i;
  // A second main module on the same database stands for another station.
  TDM outra;
  outra.Create();
  auto& c = i.dm.SQLConnection1;
  i.dm.CLIENTES.Open();
  outra.CLIENTES.Open();
  i.dm.CLIENTES.Append();
  outra.CLIENTES.Append();
  const int64_t codigo = i.dm.CLIENTES.FieldByName("CODIGO").AsInteger();
  // Both appends propose the same code.
  ASSERT_EQ(outra.CLIENTES.FieldByName("CODIGO").AsInteger(), codigo);
  // The main module posts first and keeps the code. The other's post moves to the next free code,
  // and the change logs still empty.
  for (auto* cds : {&i.dm.CLIENTES, &outra.CLIENTES}) {
    cds->FieldByName("NOME").SetAsString(cds == &outra.CLIENTES ? "UBS NORTE" : "UBS SUL");
    cds->FieldByName("TIPO").SetAsInteger(5);
    cds->Post();
    EXPECT_EQ(cds->ChangeCount(), 0);
  }
  outra.CLIENTES.Append();
  outra.CLIENTES.FieldByName("NOME").SetAsString("UBS LESTE");
  outra.CLIENTES.FieldByName("TIPO").SetAsInteger(5);
  outra.CLIENTES.Post();
  outra.CLIENTES.Close();
  EXPECT_EQ(Linhas(c, "select CODIGO - " + std::to_string(codigo) + ", NOME from CLIENTES where CODIGO >= " +
                          std::to_string(codigo) + " and TIPO = 5 order by CODIGO"),
            "0,UBS SUL;1,UBS NORTE;2,UBS LESTE;");
  EXPECT_TRUE(i.caixas.textos.empty());
}

TEST(Tabelas, ACustomerPostedWithoutANameLeavesNoRow) {
  Instalacao i;
  auto& c = i.dm.SQLConnection1;
  const std::string antes = Linhas(c, "select count(*) from CLIENTES");
  i.dm.CLIENTES.Open();
  i.dm.CLIENTES.Append();
  // The post does not throw, leaves the count unchanged and still empties the change log.
  i.dm.CLIENTES.Post();
  EXPECT_EQ(Linhas(c, "select count(*) from CLIENTES"), antes);
  EXPECT_EQ(i.dm.CLIENTES.ChangeCount(), 0);
}

TEST(Tabelas, TheCompanyRecordStaysSingle) {
  Instalacao i;
  auto& c = i.dm5.SQLConnection5;
  const std::string firma = Linhas(c, "select FIRMA, CNPJ from DADOSGER");
  // Both Append and Insert of a second company record leave one record in the dataset and the
  // server row unchanged.
  for (bool anexa : {true, false}) {
    i.dm5.DadosGer.Open();
    anexa ? i.dm5.DadosGer.Append() : i.dm5.DadosGer.Insert();
    i.dm5.DadosGer.FieldByName("FIRMA").SetAsString("OUTRA");
    i.dm5.DadosGer.Post();
    EXPECT_EQ(i.dm5.DadosGer.RecordCount(), 1);
    EXPECT_EQ(Linhas(c, "select FIRMA, CNPJ from DADOSGER"), firma);
    i.dm5.DadosGer.Close();
  }
  // Editing the one record still writes through.
  i.dm5.DadosGer.Open();
  i.dm5.DadosGer.Edit();
  i.dm5.DadosGer.FieldByName("CNPJ").SetAsString("11222333000181");
  i.dm5.DadosGer.Post();
  EXPECT_EQ(Linhas(c, "select count(*), max(CNPJ) from DADOSGER"), "1,11222333000181;");
}

// The company record is read with every column the table has and written back by the columns
// changed: a change made meanwhile by another station to another column stays, and columns
// that a WHERE could not match (a null, a float, a text blob) do not stop the write.
TEST(Tabelas, TheCompanyRecordIsReadWholeAndWrittenByItsChangedColumns) {
  Instalacao i;
  auto& c = i.dm5.SQLConnection5;
  // Adds five columns, including a float and a text blob, on top of those seeded.
  c.ExecuteDirect("alter table DADOSGER add E_MAIL varchar(60), add RESPTECNICO varchar(40), "
                  "add ALIQUOTA double precision, add OBS blob sub_type text, add AUTFUNC varchar(20)");
  c.ExecuteDirect("update DADOSGER set E_MAIL = 'farmacia@veldorin.example', ALIQUOTA = 0.1, OBS = 'Matriz'");
  auto& dados = i.dm5.DadosGer;
  dados.Open();
  // After the five new columns the dataset reads 8 fields, every column of the table.
  ASSERT_EQ(dados.Fields().size(), 8u);
  EXPECT_EQ(dados.FieldByName("E_MAIL").AsString(), "farmacia@veldorin.example");
  EXPECT_TRUE(dados.FieldByName("AUTFUNC").IsNull());
  // FIRMA changes on the server after the read. The post must neither fail on it nor restore the
  // old name.
  c.ExecuteDirect("update DADOSGER set FIRMA = 'FARMACIA NOVA LTDA'");  // another station
  dados.Edit();
  dados.FieldByName("RESPTECNICO").SetAsString("Dra. Helena");
  dados.Post();
  EXPECT_EQ(dados.ChangeCount(), 0);
  // Only RESPTECNICO was written. FIRMA keeps the other station's value, and the e-mail and CNPJ
  // are untouched.
  EXPECT_EQ(Linhas(c, "select count(*), max(FIRMA), max(RESPTECNICO), max(E_MAIL), max(CNPJ) from DADOSGER"),
            "1,FARMACIA NOVA LTDA,Dra. Helena,farmacia@veldorin.example,12345678000195;");
  dados.Close();
}

TEST(Tabelas, AccountsTakeTheNextNumberOnceAndTakeTheirInstalmentsWithThem) {
  Instalacao i;
  auto& c = i.dm.SQLConnection1;
  // An existing account 41 makes the next number 42.
  c.ExecuteDirect("insert into CONTASPR (CODIGOCPR, CODIGOPEDIDO) values (41, 1)");
  // The new account takes its station from the form.
  i.tela.EstacaoAtual = "03";
  i.dm.CONTASPR.Open();
  i.dm.CONTASPR.Append();
  i.dm.CONTASPR.FieldByName("CODIGOPEDIDO").SetAsInteger(2);
  i.dm.CONTASPR.Post();
  EXPECT_EQ(Linhas(c, "select CODIGOCPR, ESTACAO, NATUREZA, DATAREGISTRO, HORAREGISTRO from CONTASPR where CODIGOPEDIDO = 2"),
            "42,03,R,14/03/2026,09:30:00;");
  EXPECT_TRUE(PedidoAlterado);
  i.dm.CONTASPR.Edit();
  i.dm.CONTASPR.FieldByName("NATUREZA").SetAsString("P");
  i.dm.CONTASPR.Post();
  // Editing after the post keeps 42, so the number is taken once only.
  EXPECT_EQ(Linhas(c, "select CODIGOCPR from CONTASPR where CODIGOPEDIDO = 2"), "42;");
  c.ExecuteDirect("insert into PARCELAS (CODIGOPARC, CODIGOCPR) values (1, 42)");
  // One instalment for the new account and one for account 41.
  c.ExecuteDirect("insert into PARCELAS (CODIGOPARC, CODIGOCPR) values (2, 41)");
  i.dm.CONTASPR.Delete();
  // Deleting account 42 removes only its own instalment.
  EXPECT_EQ(Linhas(c, "select CODIGOPARC from PARCELAS"), "2;");
}

TEST(Tabelas, FailuresReachTheUserWithTheirDatasetsMessages) {
  Instalacao i;
  SemeiaPedido(i.dm.SQLConnection1, "01", 5);
  // Post error of the main header: a key left empty.
  i.dm.PEDIDOS.Open();
  i.dm.PEDIDOS.Append();
  // A header with empty keys fails to post. The error both throws and shows a message.
  EXPECT_THROW(i.dm.PEDIDOS.Post(), db::EDatabaseError);
  ASSERT_EQ(i.caixas.textos.size(), 1u);
  EXPECT_EQ(i.caixas.textos[0].rfind("Pedidos.Post erro: ", 0), 0u) << i.caixas.textos[0];
  // Cancel leaves the append, so the next Append starts clean.
  i.dm.PEDIDOS.Cancel();
  // Reconcile error of the main header: the key already exists.
  i.dm.PEDIDOS.Append();
  i.dm.PEDIDOS.FieldByName("ESTACAO").SetAsString("01");
  i.dm.PEDIDOS.FieldByName("NPEDIDO").SetAsInteger(5);
  // This header duplicates the seeded 01/5. The post returns and the server's refusal appears as a
  // reconcile message with a class line.
  i.dm.PEDIDOS.Post();
  ASSERT_EQ(i.caixas.textos.size(), 2u);
  EXPECT_EQ(i.caixas.textos[1].rfind("PEDIDOSReconcileError: ", 0), 0u);
  EXPECT_NE(i.caixas.textos[1].find("\rClasse: "), std::string::npos);
  // Stock movements and lots.
  i.dm.SQLConnection1.ExecuteDirect("insert into MOVEST (CODMOVEST) values (1)");
  i.dm.Movest.Open();
  i.dm.Movest.Append();
  i.dm.Movest.FieldByName("CODMOVEST").SetAsInteger(1);
  // A duplicate stock movement code is reported through the Movest reconcile message.
  i.dm.Movest.Post();
  EXPECT_EQ(i.caixas.textos.back().rfind("Reconcile erro: ", 0), 0u);
  i.dm.EstLote.Open();
  i.dm.EstLote.Append();
  // An empty lot throws and also shows the lot's own message.
  EXPECT_THROW(i.dm.EstLote.Post(), db::EDatabaseError);
  EXPECT_EQ(i.caixas.textos.back().rfind("Erro no Post do ESTLOTE: ", 0), 0u);
  // Without a handler the failure itself names the dataset.
  SemeiaPedido(i.dm2.SQLConnection1, "01", 5);
  i.dm2.ITENS.Open();
  i.dm2.ITENS.Append();
  i.dm2.ITENS.FieldByName("ESTACAO").SetAsString("01");
  i.dm2.ITENS.FieldByName("NPEDIDO").SetAsInteger(5);
  i.dm2.ITENS.FieldByName("CODPROD").SetAsString("P1");
  // This item duplicates the seeded item P1's station, number and product code. With no handler on
  // this dataset, the error's text starts with the dataset name.
  try {
    i.dm2.ITENS.Post();
    ADD_FAILURE() << "no error";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ITENS: ", 0), 0u) << e.what();
  }
}

TEST(Tabelas, StartingTheProgramOpensNoConnectionOfTheBackupModule) {
  // Points the backup database setting at a host that does not exist.
  test::TestInstallation install(test::Settings{{"IP DO BACKUP DO BD LOCAL (BKPPED)", "servidor-inexistente"}});
  TDM5 dm5;
  dm5.Create();
  TDM3 dm3;
  dm3.Create();
  // Creating both modules leaves both of dm3's connections closed.
  EXPECT_FALSE(dm3.SQLConnection1.Connected());
  EXPECT_FALSE(dm3.Pelorinth.Connected());
}

}  // namespace
}  // namespace veldorin::data
