/*
 * The main data module. Its tables are declared as Tabela rows for ModuloDados, and the
 * constructor adds the rules that need code. These cover the header's delivery status and
 * daily-capacity check, deleting a requisition with all its details in one transaction, reloading
 * details when a master scrolls, and numbering health units and accounts. The CLIENTES and
 * CONTASPR rows leave AfterPost out because handlers here write those tables through.
 * DataModuleCreate reads the settings and points the connections at the configured server.
 */
#include "data/TDM.h"

#include <algorithm>

#include "data/Campos.h"
#include "data/Conexoes.h"
#include "data/Sql.h"
#include "data/TDM2.h"
#include "data/TabelasComuns.h"
#include "data/TelaPrincipal.h"
#include "platform/db/ScopedTransaction.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Clock.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {

std::string CaminhoSequencial;
TDM* DM = nullptr;

namespace {

// Today's date, with the time fields left at their defaults, for the date-only columns.
win::DateTime Hoje() {
  win::DateTime agora = win::Clock::Current().Now();
  return {.year = agora.year, .month = agora.month, .day = agora.day};
}

// The current time of day, with the date fields left at their defaults.
win::DateTime HoraAtual() {
  win::DateTime agora = win::Clock::Current().Now();
  return {.hour = agora.hour, .minute = agora.minute, .second = agora.second, .millisecond = agora.millisecond};
}

// A detail reload whose failure is shown with the detail's name instead of passing unseen.
void RecarregaMostrando(db::TClientDataSet& detalhe, const std::string& select) {
  try {
    ModuloDados::Recarrega(detalhe, select);
  } catch (const db::EDatabaseError& e) {
    vcl::ShowMessage(detalhe.Name() + ": " + e.what());
  }
}

// Unquoted integer text, for comparing with the numeric key columns.
std::string Inteiro(const db::TField& f) { return std::to_string(f.AsInteger()); }

// New health units belong to the first station.
constexpr const char* kEstacaoClientes = "01";

}  // namespace

// Only an "Orçam" requisition keeps the delivery status it holds; every other type is written with
// "P1".
db::Value SituacaoEntregaGravada(const db::TDataSet& pedidos) {
  if (pedidos.FieldByName("TIPOPEDIDO").AsString() == "Orçam") return pedidos.FieldByName("SITENTREGA").AsValue();
  return db::Value("P1");
}

std::vector<Tabela> TDM::DefineTabelas() {
  auto& c = SQLConnection1;
  const unsigned todos = kAfterPost | kAfterDelete | kBeforeClose;
  const unsigned gravacao = kAfterPost | kAfterDelete;
  std::vector<Tabela> t;
  // PEDIDOS: AfterPost, AfterDelete and BeforeClose are rules of their own below.
  t.push_back(TabelaPedidos(c, 0, 0));
  t.push_back(TabelaItens(c, todos, 0));
  t.push_back(TabelaEntregar(c, todos, 0));
  t.push_back(TabelaPediform(c, gravacao, 0));
  t.push_back(TabelaCompedid(c, todos, 0));
  // No query or provider of its own: it reads through the provider of ITENS, so it must stay after
  // that row. A Recarrega of either dataset changes the select both of them use.
  t.push_back({.cds = "cds_ItensPesq", .fonte = "ds_ItensPesq", .conexao = &c, .tabela = "ITENS",
               .provedorDe = "ITENS"});
  t.push_back(TabelaCompedidPesquisa(c, "COMPEDID_PESQ"));
  t.push_back({.cds = "COMPONEN", .consulta = "SQLDS_Componen", .provedor = "DSetP_Componen",
               .fonte = "DS_COMPONEN", .conexao = &c, .tabela = "COMPONEN", .chaves = {"CODIGO"},
               .colunas = kCamposComponen, .escrita = gravacao, .maxErros = 0});
  t.push_back({.cds = "cds_Similar", .consulta = "SQLDS_Similar", .provedor = "DSP_Similar",
               .fonte = "DS_Similar", .conexao = &c, .tabela = "COMPONEN", .chaves = {"CODIGO"},
               .colunas = "COMPONENTE, CODIGO", .todasColunas = false});
  t.push_back(TabelaEstLote(c, "EstLote", "DS_ESTLOTE", kAfterPost, 0));
  // The given select overrides the composed one and joins each lot with its component; with no
  // escrita, changes are never written through by an event.
  t.push_back({.cds = "Estoq", .consulta = "SQLDS_Estoq", .provedor = "DSetP_Estoq", .fonte = "DS_Estoq",
               .conexao = &c, .tabela = "ESTLOTE", .chaves = {"LOTE", "FORNECEDOR", "CODIGO", "LABORATORIO"},
               .colunas = kCamposLotes, .todasColunas = false,
               .select = std::string("select ") + kCamposLotes +
                         " from ESTLOTE A, COMPONEN B where A.CODIGO = B.CODIGO order by A.DESCRICAO, A.VALIDADE"});
  t.push_back({.cds = "Movest", .consulta = "SQLDS_Movest", .provedor = "DSetP_Movest", .fonte = "DS_Movest",
               .conexao = &c, .tabela = "MOVEST", .chaves = {"CODMOVEST"}, .colunas = kCamposMovEst,
               .escrita = kAfterPost, .maxErros = 0});
  // CLIENTES: AfterPost is a rule of its own below.
  t.push_back({.cds = "CLIENTES", .consulta = "SQLDS_Clientes", .provedor = "DSetP_Clientes",
               .fonte = "DS_CLIENTES", .conexao = &c, .tabela = "CLIENTES", .chaves = {"ESTACAO", "CODIGO"},
               .colunas = kCamposClientes, .inicio = "select First 1", .escrita = kAfterDelete, .maxErros = 0});
  t.push_back({.cds = "Usuarios", .consulta = "SQLDS_Usuarios", .provedor = "DSetP_Usuarios",
               .fonte = "DS_Usuarios", .conexao = &c, .tabela = "USUARIOS", .chaves = {"USUARIO"},
               .colunas = kCamposUsuarios, .fim = " order by USUARIO"});
  t.push_back({.cds = "Estacoes", .consulta = "SQLDS_Estacoes", .provedor = "DSetP_Estacoes",
               .fonte = "DS_Estacoes", .conexao = &c, .tabela = "ESTACOES", .chaves = {"ESTACAO"},
               .colunas = kCamposEstacoes, .escrita = kAfterPost, .releitura = Releitura::Registro});
  // A CONFIG row written through on post, with no re-read afterwards.
  t.push_back({.cds = "cds_ConfigServidor", .consulta = "SQLDS_ConfigServidor", .provedor = "DSP_ConfigServidor",
               .fonte = "DS_ConfigServidor", .conexao = &c, .tabela = "CONFIG", .colunas = kCamposConfig,
               .escrita = kAfterPost, .releitura = Releitura::Nada});
  // The same CONFIG columns over the second connection, whose database DataModuleCreate sets from
  // CaminhoSequencial.
  t.push_back({.cds = "cdsConfig", .consulta = "SQLDS_Config", .provedor = "DSP_Config", .fonte = "DS_Config",
               .conexao = &sqlconECFATS, .tabela = "CONFIG", .colunas = kCamposConfig, .escrita = kAfterPost});
  t.push_back({.cds = "MEDICOS", .consulta = "SQLDS_Medicos", .provedor = "DSetP_Medicos", .fonte = "DS_MEDICOS",
               .conexao = &c, .tabela = "MEDICOS", .chaves = {"CRM"}, .colunas = kCamposMedicos,
               .escrita = gravacao, .maxErros = 0});
  // CONTASPR: AfterPost is a rule of its own below.
  t.push_back({.cds = "CONTASPR", .consulta = "SQLDS_ContasPR", .provedor = "DSetP_ContasPR",
               .fonte = "DS_CONTASPR", .conexao = &c, .tabela = "CONTASPR", .chaves = {"CODIGOCPR"},
               .colunas = kCamposContasPR, .fim = " order by CODIGOPEDIDO", .escrita = kAfterDelete, .maxErros = 0});
  t.push_back({.cds = "Parcelas", .consulta = "SQLDS_Parcelas", .provedor = "DSetP_Parcelas",
               .fonte = "DS_Parcelas", .conexao = &c, .tabela = "PARCELAS", .chaves = {"CODIGOPARC"},
               .colunas = kCamposParcelas, .escrita = gravacao});
  t.push_back({.cds = "ECFS", .consulta = "SQLDS_Ecfs", .provedor = "DSetP_Ecfs", .fonte = "DS_ECFS",
               .conexao = &c, .tabela = "ECFS", .chaves = {"CODIGOECF"},
               .colunas = "CODIGOECF, ULTIMONCUPOM, PARAM01, PARAM02, PARAM03, PARAM04, PARAM05, PARAM06, PARAM07, "
                          "PARAM08, PARAM09, PARAM10, PARAM11, PARAM12, PARAM13, PARAM14"});
  t.push_back({.cds = "DescPCla", .consulta = "SQLDS_DescPCla", .provedor = "DSetP_DescPCla",
               .fonte = "DS_DescPCla", .conexao = &c, .tabela = "DESCPCLA", .chaves = {"CONVENIO", "CLASSE"},
               .colunas = "CONVENIO, CLASSE, DESCONTO, CODCLASSE, CODCONVENIO", .fim = " order by CONVENIO, CLASSE",
               .escrita = kAfterPost});
  t.push_back({.cds = "Formulas", .consulta = "SQLDS_Formulas", .provedor = "DSetP_Formulas",
               .fonte = "DS_Formulas", .conexao = &c, .tabela = "FORMULAS", .chaves = {"CODIGOFORM"},
               .colunas = "CODIGOFORM, NOMEFORMULA"});
  t.push_back({.cds = "CompForm", .consulta = "SQLDS_CompForm", .provedor = "DSetP_CompForm",
               .fonte = "DS_CompForm", .conexao = &c, .tabela = "COMPFORM", .chaves = {"CODIGOCF"},
               .colunas = kCamposCompForm});
  t.push_back({.cds = "Tutorial", .consulta = "SQLDS_Tutorial", .provedor = "DSetP_Tutorial",
               .fonte = "DS_Tutorial", .conexao = &SQLConnectionTutorial, .tabela = "TUTORIAL",
               .colunas = "ASSUNTO, PAGINA, TEXTO", .escrita = gravacao});
  return t;
}

TDM::TDM() : ModuloDados("DM") {
  PreparaConexao(SQLConnection1, "VeldDados", "", kCaminhoDados);
  PreparaConexao(sqlconECFATS, "VeldDados", "", kCaminhoDados);
  PreparaConexao(SQLConnectionTutorial, "IBConnection", "", "C:\\VELDORIN\\TUTORIAL.BD");

  // Requisitions: the delivery-capacity rule joins this write-through.
  PEDIDOS.BeforePost = [this](db::TDataSet&) {
    db::TField& situacao = PEDIDOS.FieldByName("SITENTREGA");
    if (const db::Value nova = SituacaoEntregaGravada(PEDIDOS); !(nova == situacao.AsValue())) situacao.SetValue(nova);
  };
  // Applies with maxErros -1, re-reads only the posted header, then runs the daily-capacity check.
  PEDIDOS.AfterPost = [this](db::TDataSet&) {
    GravaEAtualiza(PEDIDOS, -1, Releitura::Registro);
    ConfereCapacidadeAposGravar();
  };
  PEDIDOS.BeforeClose = [this](db::TDataSet&) {
    // The re-read runs only after an apply with no errors; the details close whether or not the
    // apply succeeded.
    if (PEDIDOS.ApplyUpdates(0) == 0) {
      try {
        PEDIDOS.Refresh();
      } catch (const db::EDatabaseError&) {
        // The rows are written; a re-read just before closing has nothing left to show.
      }
    }
    PEDIFORM.Close();
    ITENS.Close();
    ENTREGAR.Close();
  };
  PEDIDOS.AfterScroll = [this](db::TDataSet&) { PEDIDOSAfterScroll(); };
  PEDIDOS.BeforeDelete = [this](db::TDataSet&) { PEDIDOSBeforeDelete(); };
  PEDIDOS.AfterDelete = [this](db::TDataSet&) { PEDIDOSAfterDelete(); };
  PEDIDOS.OnPostError = [](db::TDataSet&, const db::EDatabaseError& e, db::TDataAction&) {
    vcl::ShowMessage(std::string("Pedidos.Post erro: ") + e.what());
  };
  PEDIDOS.OnReconcileError = [](db::TClientDataSet&, const db::EDatabaseError& e, db::TUpdateKind,
                                db::TReconcileAction&) {
    vcl::ShowMessage(std::string("PEDIDOSReconcileError: ") + e.what() + "\rClasse: EDatabaseError");
  };

  // Writes the formulas through, then closes their components, which are loaded per formula.
  PEDIFORM.BeforeClose = [this](db::TDataSet&) {
    GravaEAtualiza(PEDIFORM);
    COMPEDID.Close();
  };
  PEDIFORM.AfterScroll = [this](db::TDataSet&) { PEDIFORMAfterScroll(); };
  PEDIFORM.BeforeDelete = [this](db::TDataSet&) {
    // The formula's components are deleted on the server at once; the formula row itself goes
    // through its AfterDelete write-through.
    SQLConnection1.ExecuteDirect(
        "Delete from COMPEDID where ESTACAO = " + QuotedStr(PEDIFORM.FieldByName("ESTACAO").AsString()) +
        " and NPEDIDO = " + Inteiro(PEDIFORM.FieldByName("NPEDIDO")) +
        " and NFORMULA = " + Inteiro(PEDIFORM.FieldByName("NFORMULA")));
    Releia(COMPEDID);
    Releia(COMPEDID_PESQ);
  };
  PEDIFORM.OnReconcileError = [](db::TClientDataSet&, const db::EDatabaseError& e, db::TUpdateKind,
                                 db::TReconcileAction&) {
    vcl::ShowMessage(e.what());
    vcl::ShowMessage("EDatabaseError");
  };

  Movest.OnReconcileError = [](db::TClientDataSet&, const db::EDatabaseError& e, db::TUpdateKind,
                               db::TReconcileAction&) {
    vcl::ShowMessage(std::string("Reconcile erro: ") + e.what());
  };
  Movest.OnPostError = [](db::TDataSet&, const db::EDatabaseError& e, db::TDataAction&) {
    vcl::ShowMessage(std::string("Post erro: ") + e.what());
  };
  EstLote.OnPostError = [](db::TDataSet&, const db::EDatabaseError& e, db::TDataAction&) {
    vcl::ShowMessage(std::string("Erro no Post do ESTLOTE: ") + e.what());
  };
  ClientDataSet("cdsConfig").OnPostError = [](db::TDataSet&, const db::EDatabaseError& e, db::TDataAction&) {
    vcl::ShowMessage(e.what());
  };

  CLIENTES.BeforeInsert = [this](db::TDataSet&) { CLIENTESBeforeInsert(); };
  CLIENTES.AfterInsert = [this](db::TDataSet&) { CLIENTESAfterInsert(); };
  CLIENTES.BeforePost = [this](db::TDataSet&) { CLIENTES.FieldByName("DATAULTIMALTERACAO").SetAsDateTime(Hoje()); };
  // renumerando_cliente_ is set while GravaClientes posts a new code. This handler then returns,
  // so that post does not start another GravaClientes.
  CLIENTES.AfterPost = [this](db::TDataSet&) {
    if (renumerando_cliente_) return;
    // A unit posted with an empty name is removed rather than written.
    if (CLIENTES.FieldByName("NOME").AsString().empty()) CLIENTES.Delete();
    GravaClientes();
  };
  // A unit typed but not yet written is never dropped unseen.
  CLIENTES.BeforeClose = [this](db::TDataSet&) {
    if (CLIENTES.ChangeCount() == 0) return;
    try {
      GravaClientes();
    } catch (const db::EDatabaseError& e) {
      // A failure is shown only while changes are still pending. When only the re-read failed,
      // nothing is shown, and the close goes on either way.
      if (CLIENTES.ChangeCount() > 0) vcl::ShowMessage(e.Message());
    }
  };

  CONTASPR.AfterInsert = [this](db::TDataSet&) {
    // The 0 holds the place of the account number, which CONTASPRBeforePost assigns.
    CONTASPR.FieldByName("CODIGOCPR").SetAsInteger(0);
    CONTASPR.FieldByName("ESTACAO").SetAsString(TelaPrincipal::Atual().EstacaoAtual);
    CONTASPR.FieldByName("NATUREZA").SetAsString("R");
    CONTASPR.FieldByName("DATAREGISTRO").SetAsDateTime(Hoje());
    CONTASPR.FieldByName("HORAREGISTRO").SetAsDateTime(HoraAtual());
  };
  CONTASPR.BeforePost = [this](db::TDataSet&) { CONTASPRBeforePost(); };
  CONTASPR.AfterPost = [this](db::TDataSet&) {
    // Marks the requisition as changed before writing the account through.
    PedidoAlterado = true;
    GravaEAtualiza(CONTASPR);
  };
  CONTASPR.AfterScroll = [this](db::TDataSet&) {
    // A reload failure here propagates to the caller, unlike the formulas' components below, which
    // are reloaded with the error shown.
    Recarrega(Parcelas, std::string("Select ") + kCamposParcelas + " from PARCELAS where CODIGOCPR = " +
                            Inteiro(CONTASPR.FieldByName("CODIGOCPR")));
  };
  CONTASPR.BeforeDelete = [this](db::TDataSet&) {
    // The instalments are deleted on the server at once; the account row follows through its
    // AfterDelete write-through.
    SQLConnection1.ExecuteDirect("Delete from Parcelas where CODIGOCPR = " + Inteiro(CONTASPR.FieldByName("CODIGOCPR")));
    Releia(Parcelas);
  };

  Formulas.AfterScroll = [this](db::TDataSet&) {
    RecarregaMostrando(CompForm, std::string("Select ") + kCamposCompForm + " from COMPFORM where CODIGOFORM = " +
                                     Inteiro(Formulas.FieldByName("CODIGOFORM")) + " order by ORDEM");
  };
  Formulas.BeforeClose = [this](db::TDataSet&) { CompForm.Close(); };
}

void TDM::DataModuleCreate() {
  startup::LeConfiguracoes();
  // The connections are closed so the new parameters take effect. The sequential connection's
  // database becomes CaminhoSequencial, a colon and the data path, set after LeConfiguracoes ran.
  sqlconECFATS.Close();
  sqlconECFATS.SetParam("DataBase", CaminhoSequencial + ":" + kCaminhoDados);
  SQLConnection1.Close();
  sqlconECFATS.Close();
  // The main connection goes to the address held in the central server setting.
  ApontaConexao(SQLConnection1, startup::Config().Valor("IP DO SERVIDOR CENTRAL"), kCaminhoDados);
}

int64_t TDM::LeInteiro(const std::string& sql, const std::vector<db::Value>& params) {
  auto cursor = SQLConnection1.Query(sql, params);
  // The first column of the first row, or 0 when the query returns no rows.
  return cursor->Next() ? (*cursor)[0].AsInteger() : 0;
}

void TDM::PEDIDOSAfterScroll() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  // Details are reloaded only while the search panel shows them, and never for a header without a
  // station or number.
  if (!tela.PainelPesqPedido3Visivel()) return;
  const std::string estacao = PEDIDOS.FieldByName("ESTACAO").AsString();
  if (estacao.empty() || PEDIDOS.FieldByName("NPEDIDO").IsNull()) return;
  // The number goes in as a quoted literal; ENTREGAR names its number column PEDIDO instead of
  // NPEDIDO.
  const std::string numero = QuotedStr(PEDIDOS.FieldByName("NPEDIDO").AsInteger());
  RecarregaMostrando(ITENS, "Select " + tela.CamposItens + " from ITENS where ESTACAO = " + QuotedStr(estacao) +
                                " and NPEDIDO = " + numero);
  RecarregaMostrando(ENTREGAR, "Select " + tela.CamposEntregar + " from ENTREGAR where ESTACAO = " +
                                   QuotedStr(estacao) + " and PEDIDO = " + numero);
}

void TDM::PEDIDOSBeforeDelete() {
  // The key is taken before the delete, so AfterDelete can remove the details by it.
  excluido_ = {PEDIDOS.FieldByName("ESTACAO").AsString(), PEDIDOS.FieldByName("NPEDIDO").AsInteger()};
}

void TDM::PEDIDOSAfterDelete() {
  // Every detail of the requisition by SQL, whether loaded or not, in the header's own
  // transaction: a header the database refuses to delete keeps all its details.
  const auto chave = std::exchange(excluido_, std::nullopt);
  // A loaded detail list may hold other requisitions' rows, so it is re-read rather than emptied.
  auto releia_detalhes = [this] {
    for (db::TClientDataSet* d : {&COMPEDID, &COMPEDID_PESQ, &PEDIFORM, &ITENS, &cds_ItensPesq, &ENTREGAR}) Releia(*d);
  };
  // gravado becomes true only once the header and its details have committed together.
  bool gravado = false;
  try {
    db::ScopedTransaction transacao(SQLConnection1);
    if (chave) {
      const std::vector<db::Value> p{chave->first, chave->second};
      SQLConnection1.ExecuteDirect("Delete from COMPEDID where ESTACAO = ? and NPEDIDO = ?", p);
      SQLConnection1.ExecuteDirect("Delete from PEDIFORM where ESTACAO = ? and NPEDIDO = ?", p);
      SQLConnection1.ExecuteDirect("Delete from ITENS where ESTACAO = ? and NPEDIDO = ?", p);
      SQLConnection1.ExecuteDirect("Delete from ENTREGAR where ESTACAO = ? and PEDIDO = ?", p);
    }
    // A refused header reaches the reconcile handler, which tells the user; the transaction
    // then ends undone.
    if (PEDIDOS.ApplyUpdates(0) == 0) {
      transacao.Commit();
      gravado = true;
    }
  } catch (...) {
    PEDIDOS.CancelUpdates();  // the header is back on screen, as it is on the server
    releia_detalhes();
    throw;
  }
  // On success the header list is re-read from the server; otherwise the local delete is undone.
  // Either way the details are re-read.
  if (gravado) PEDIDOS.Refresh();
  else PEDIDOS.CancelUpdates();
  releia_detalhes();
}

void TDM::PEDIFORMAfterScroll() {
  const std::string estacao = PEDIFORM.FieldByName("ESTACAO").AsString();
  if (estacao.empty() || PEDIFORM.FieldByName("NPEDIDO").IsNull() || PEDIFORM.FieldByName("NFORMULA").IsNull())
    return;
  const std::string base = std::string("select ") + kCamposCompedid + " from COMPEDID where ESTACAO = " +
                           QuotedStr(estacao) + " and NPEDIDO = " + QuotedStr(PEDIFORM.FieldByName("NPEDIDO").AsInteger()) +
                           " and NFORMULA = " + QuotedStr(PEDIFORM.FieldByName("NFORMULA").AsInteger());
  // COMPEDID and COMPEDID_PESQ show the same components of the formula, one in key order and one
  // in ORDEM order.
  Recarrega(COMPEDID, base + "  order by Estacao, NPedido, Nformula, ordem");
  Recarrega(COMPEDID_PESQ, base + " order by ORDEM");
}

void TDM::CLIENTESBeforeInsert() {
  // The highest code among TIPO 5 customers of any station, read before the insert;
  // CLIENTESAfterInsert starts one above it.
  codigo_cliente_ = LeInteiro("Select First 1 CODIGO from CLIENTES WHERE TIPO = 5 order by CODIGO DESC");
}

// Example: asked for 10 while station 01 holds 10, 11 and 13, the loop steps past 10 and 11 and
// stops at 13, returning 12. Because the codes come in ascending order, the first gap is the
// answer.
int64_t TDM::CodigoLivreCliente(int64_t codigo) {
  // The health-unit sequence, skipping codes that other customers of the station already hold.
  auto ocupados = SQLConnection1.Query("select CODIGO from CLIENTES where ESTACAO = ? and CODIGO >= ? order by CODIGO",
                                       {db::Value(kEstacaoClientes), db::Value(codigo)});
  while (ocupados->Next() && (*ocupados)[0].AsInteger() == codigo) ++codigo;
  return codigo;
}

void TDM::CLIENTESAfterInsert() {
  CLIENTES.FieldByName("ATENDENTE").SetAsString(TelaPrincipal::Atual().TextoDBEdit18());
  // Station 01 and the first free code above the highest health-unit code; GravaClientes moves it
  // on if another station takes that code first.
  CLIENTES.FieldByName("CODIGO").SetAsInteger(CodigoLivreCliente(codigo_cliente_ + 1));
  CLIENTES.FieldByName("ESTACAO").SetAsString(kEstacaoClientes);
  CLIENTES.FieldByName("STATUS").SetAsString("");
  CLIENTES.FieldByName("DATAULTIMALTERACAO").SetAsDateTime(Hoje());
}

void TDM::GravaClientes() {
  // Another station may have stored the same code since this unit took it: the new unit then
  // takes the next free code and is applied again, as requisition numbers are.
  for (int tentativa = 1;; ++tentativa) {
    try {
      GravaEAtualiza(CLIENTES);
      return;
    } catch (const db::EDatabaseError& e) {
      if (CLIENTES.ChangeCount() == 0) throw;  // written; only the re-read failed
      // A unit never stored has a null old code, and only such a unit may be renumbered.
      const bool novo = !CLIENTES.IsEmpty() && CLIENTES.FieldByName("CODIGO").OldValue().IsNull();
      // Any other error, an existing unit or the twentieth failed attempt ends the loop, with the
      // unit's name added to the message and the error codes kept.
      if (!e.IsKeyViolation() || !novo || tentativa >= 20)
        throw db::EDatabaseError("Não foi possível gravar a unidade de saúde \"" +
                                     CLIENTES.FieldByName("NOME").AsString() + "\":\r" + e.Message(),
                                 e.Codes());
      const int64_t maior = LeInteiro("Select First 1 CODIGO from CLIENTES WHERE TIPO = 5 order by CODIGO DESC");
      const int64_t atual = CLIENTES.FieldByName("CODIGO").AsInteger();
      renumerando_cliente_ = true;
      try {
        CLIENTES.Edit();
        // Example: code 15 is refused while the highest health-unit code is 17, so the unit tries
        // 18 or the next free code after it, and the loop applies again.
        CLIENTES.FieldByName("CODIGO").SetAsInteger(CodigoLivreCliente(std::max(maior, atual) + 1));
        CLIENTES.Post();
      } catch (...) {
        // The guard is cleared on every path, so later posts write through again.
        renumerando_cliente_ = false;
        throw;
      }
      renumerando_cliente_ = false;
    }
  }
}

void TDM::CONTASPRBeforePost() {
  // Only a new account takes a number: renumbering an existing one would orphan its instalments.
  if (CONTASPR.State() != db::TDataSetState::dsInsert) return;
  // The number is the table's maximum plus one, read just before the post.
  CONTASPR.FieldByName("CODIGOCPR")
      .SetAsInteger(LeInteiro("Select Max(CODIGOCPR) as MaiorCodigoCPR from CONTASPR") + 1);
}

// The sum of formula counts of Pedido and Repos requisitions due on the given day, with the date
// written as a mm/dd/yy literal.
int64_t TDM::CargaDoDia(const win::DateTime& dia) {
  SQLQuery1.Close();
  SQLQuery1.CommandText =
      "Select SUM(QDEFORMULAS) as QdeF from PEDIDOS where (TIPOPEDIDO = 'Pedido' or TIPOPEDIDO = 'Repos') "
      "and DATAENTREGA = " + QuotedStr(win::FormatDateTime("mm/dd/yy", dia));
  SQLQuery1.Open();
  int64_t carga = SQLQuery1.FieldByName("QdeF").AsInteger();
  SQLQuery1.Close();
  return carga;
}

void TDM::ConfereCapacidadeAposGravar() {
  // The capacity dialog and Padrao are reached only when the expected delivery day already holds
  // the daily capacity.
  if (CargaDoDia(TelaPrincipal::Atual().ProximaDataEntrega) >= TelaPrincipal::Atual().CapacidadeDiaria)
    VerificaCapacidadeEntrega();
}

void TDM::VerificaCapacidadeEntrega() {
  TelaPrincipal& tela = TelaPrincipal::Atual();
  db::TClientDataSet& padrao = DM2->Padrao;
  ReabreLinhaUnica(padrao);
  // The stored date is read afresh and becomes the screen's next delivery date even when that day
  // is not full.
  const win::DateTime antiga = padrao.FieldByName("DATAENTREGA").AsDateTime();
  tela.ProximaDataEntrega = antiga;
  if (CargaDoDia(antiga) >= tela.CapacidadeDiaria) {
    win::DateTime nova = win::IncDay(antiga, 1);
    // Example: a full Saturday moves to Monday. The new day is not checked here; the next post's
    // check moves it again if it is full too.
    if (win::DayOfWeek(nova) == 1) nova = win::IncDay(nova, 1);  // Sunday; Saturday is a working day
    vcl::ShowMessage("ATENÇÃO: Foi atingida a capacidade de manipulação (" + std::to_string(tela.CapacidadeDiaria) +
                     " fórmulas) para entrega na data " + win::FormatDateTime("dd/mm/yy", antiga) + ".\r" +
                     "A Data de Entrega dos próximos pedidos será " + win::FormatDateTime("dd/mm/yy", nova));
    // Written through AlteraLinhaUnica, so the date is changed on a fresh copy and the table is
    // closed at once.
    AlteraLinhaUnica(padrao, [&](db::TClientDataSet& p) { p.FieldByName("DATAENTREGA").SetAsDateTime(nova); });
    tela.ProximaDataEntrega = nova;
  }
  padrao.Close();
}

}  // namespace veldorin::data
