#include "data/Fechamento.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <typeinfo>

#include "data/Sql.h"
#include "data/TelaPrincipal.h"
#include "platform/win/SysUtils.h"
#include "platform/db/ScopedTransaction.h"
#include "platform/win/Cp1252.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {
namespace {

// The error's own class name, without its namespaces, as the message shows it.
std::string NomeDaClasse(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> nome(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                              std::free);
  std::string texto = status == 0 && nome ? nome.get() : typeid(e).name();
  const auto fim = texto.rfind("::");
  return fim == std::string::npos ? texto : texto.substr(fim + 2);
}

using db::Value;

// Conflicts another station's close can cause: worth trying the whole transaction again.
bool Conflito(const db::EDatabaseError& e) { return e.IsConflict() || e.IsKeyViolation(); }

// The character widths of a table's text columns, as the class library cuts values on assignment.
std::map<std::string, int> Larguras(db::TSQLConnection& c, const std::string& tabela) {
  auto cur = c.Query("select * from " + tabela + " where 1 = 0");
  std::map<std::string, int> out;
  for (const auto& f : cur->Fields())
    if (f.type == db::FieldType::String) out[f.name] = f.size;
  return out;
}

Value Cortado(const Value& v, const std::map<std::string, int>& larguras, const std::string& coluna) {
  auto it = larguras.find(coluna);
  if (v.IsNull() || it == larguras.end()) return v;
  return Value(win::Utf8Left(v.AsString(), static_cast<size_t>(it->second)));
}

// An insert of every field of the current row, by position, into the same columns of `tabela`.
void CopiaLinha(db::TSQLConnection& c, db::TDataSet& origem, const std::string& tabela,
                const std::map<std::string, int>& larguras, const std::map<std::string, Value>& trocas) {
  std::string colunas, marcas;
  std::vector<Value> valores;
  for (const auto& f : origem.Fields()) {
    colunas += (colunas.empty() ? "" : ", ") + f->FieldName();
    marcas += marcas.empty() ? "?" : ", ?";
    auto troca = trocas.find(f->FieldName());
    valores.push_back(Cortado(troca != trocas.end() ? troca->second : f->AsValue(), larguras, f->FieldName()));
  }
  c.ExecuteDirect("insert into " + tabela + " (" + colunas + ") values (" + marcas + ")", valores);
}

struct Item {
  std::string estacao, codprod, descricao, fabricante, lote, laboratorio, unidade;
  int64_t npedido = 0;
  Value qde;
};

class Transferencia {
 public:
  Transferencia(TDM& dm, TDM2& dm2, std::vector<std::string>& mensagens)
      : c_(dm.SQLConnection1), dm2_(dm2), mensagens_(mensagens) {}

  void Executa(const std::function<void(const std::string&)>& etapa) {
    const std::string s = win::Utf8Left(dm2_.PEDIDOS.FieldByName("ESTACAO").AsString(), 2);
    const std::string n = std::to_string(dm2_.PEDIDOS.FieldByName("NPEDIDO").AsInteger());
    ApagaRequisicaoCentral(s, n);
    // The main database's copy carries what its save rule sets on a requisition, and the
    // transfer counter one up: only a transfer that commits counts.
    CopiaLinha(c_, dm2_.PEDIDOS, "PEDIDOS", Larguras(c_, "PEDIDOS"),
               {{"VENDEDOR", Value("")},
                {"SITENTREGA", SituacaoEntregaGravada(dm2_.PEDIDOS)},
                {"ENTREGUEPOR", Value(std::to_string(Transferencias() + 1))}});
    if (dm2_.ITENS.Active()) {
      etapa("Atualizando a tabela ITENS.");
      auto larguras = Larguras(c_, "ITENS");
      for (dm2_.ITENS.First(); !dm2_.ITENS.Eof(); dm2_.ITENS.Next()) CopiaLinha(c_, dm2_.ITENS, "ITENS", larguras, {});
    }
    etapa("Fechando as tabelas do Banco de Dados.");
    BaixaEstoqueItens();
    etapa("Atualização do Banco de Dados concluída.");
  }

 private:
  // The transfers counted so far (an empty or non-numeric counter counts as 0).
  int Transferencias() const {
    try {
      return win::StrToInt(dm2_.PEDIDOS.FieldByName("ENTREGUEPOR").AsString());
    } catch (const win::EConvertError&) {
      return 0;
    }
  }

  void ApagaRequisicaoCentral(const std::string& s, const std::string& n) {
    c_.ExecuteDirect("delete from ENTREGAR where ESTACAO = " + QuotedStr(s) + " and PEDIDO = " + QuotedStr(n));
    c_.ExecuteDirect("delete from ITENS where ESTACAO = " + QuotedStr(s) + " and NPEDIDO = " + QuotedStr(n));
    c_.ExecuteDirect("delete from PEDIDOS where ESTACAO = " + QuotedStr(s) + " and NPEDIDO = " + QuotedStr(n));
  }

  void BaixaEstoqueItens() {
    const std::string tipo = win::UpperCase(win::Utf8Left(dm2_.PEDIDOS.FieldByName("TIPOPEDIDO").AsString(), 2));
    if (tipo != "PE" && tipo != "RE") return;  // "Cancel" and "Orçam" move no stock
    if (!dm2_.ITENS.Active()) return;
    movest_ = Larguras(c_, "MOVEST");
    for (dm2_.ITENS.First(); !dm2_.ITENS.Eof(); dm2_.ITENS.Next()) BaixaEstoque(LeItem());
  }

  Item LeItem() {
    auto texto = [&](const char* campo, size_t largura) {
      return win::Utf8Left(dm2_.ITENS.FieldByName(campo).AsString(), largura);
    };
    Item i;
    i.estacao = texto("ESTACAO", 2);
    i.npedido = dm2_.ITENS.FieldByName("NPEDIDO").AsInteger();
    i.codprod = texto("CODPROD", 13);
    i.descricao = texto("DESCRICAO", 70);
    i.fabricante = texto("FABRICANTE", 35);
    i.lote = texto("NUMLOTEMEDICAM", 30);
    i.laboratorio = texto("LABORATORIO", 20);
    i.unidade = dm2_.ITENS.FieldByName("UNIDADE").AsString();
    i.qde = dm2_.ITENS.FieldByName("QDE").AsValue();
    return i;
  }

  std::string Guardado(const std::string& coluna, const std::string& valor) {
    return Cortado(Value(valor), movest_, coluna).AsString();
  }

  void BaixaEstoque(const Item& item) {
    const std::string lote = item.lote.empty() ? "-" : item.lote;
    const std::string fornecedor = item.fabricante.empty() ? "-" : item.fabricante;
    // The duplicate test compares what a movement actually stores, so closing again never issues
    // an item twice.
    auto ja = c_.Query(
        "select count(*) from MOVEST where ESTACAO = ? and NPEDIDO = ? and CODPROD = ? and LOTE = ? and "
        "FORNECEDOR = ? and DESCRICAO = ? and LABORATORIO = ?",
        {item.estacao, item.npedido, item.codprod, Guardado("LOTE", lote), Guardado("FORNECEDOR", fornecedor),
         Guardado("DESCRICAO", item.descricao), Guardado("LABORATORIO", item.laboratorio)});
    ja->Next();
    if ((*ja)[0].AsInteger() > 0) return;

    const bool ecf = win::UpperCase(win::Utf8Left(startup::Config().Valor("DAV/ECF ATIVO"), 1)) != "N";
    // Balances are lowered in SQL, so concurrent closes of one lot add up.
    int64_t lotes = c_.ExecuteDirect(
        std::string("update ESTLOTE set SALDOPREVISTO = SALDOPREVISTO - ?") +
            (ecf ? "" : ", SALDOCORRENTE = SALDOCORRENTE - ?") +
            " where CODIGO = ? and LOTE = ? and FORNECEDOR = ? and LABORATORIO = ?",
        ecf ? std::vector<Value>{item.qde, item.codprod, lote, fornecedor, item.laboratorio}
            : std::vector<Value>{item.qde, item.qde, item.codprod, lote, fornecedor, item.laboratorio});
    if (lotes == 0) {
      mensagens_.push_back("Não foi possível baixar o estoque para:\r\nDescrição.: " + item.descricao +
                           "\r\nCódigo....: " + item.codprod + "\r\nLote......: " + lote + "\r\nFornecedor: " +
                           fornecedor + "\r\nLocal.....: " + item.laboratorio +
                           "\r\nESTE PRODUTO NÃO ESTÁ REGISTRADO OU SEU REGISTRO ESTÁ INCOMPLETO NA TABELA DE "
                           "POSIÇÃO DO ESTOQUE");
    }
    auto maior = c_.Query("select coalesce(max(CODMOVEST), 0) from MOVEST");
    maior->Next();
    const int64_t chave = (*maior)[0].AsInteger() + 1;
    // A movement whose lot was not found is recorded as not taken from any balance.
    const std::string prev = lotes == 0 ? "0" : "1";
    const std::string cor = lotes == 0 || ecf ? "0" : "1";
    c_.ExecuteDirect(
        "insert into MOVEST (CODMOVEST, ESTACAO, NPEDIDO, CODPROD, LOTE, FORNECEDOR, DESCRICAO, LABORATORIO, "
        "QUANTIDADE, UNIDADE, USADOESTPREV, USADOESTCOR) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {chave, item.estacao, item.npedido, item.codprod, Guardado("LOTE", lote), Guardado("FORNECEDOR", fornecedor),
         Guardado("DESCRICAO", item.descricao), Guardado("LABORATORIO", item.laboratorio), item.qde,
         Guardado("UNIDADE", item.unidade), prev, cor});
  }

  db::TSQLConnection& c_;
  TDM2& dm2_;
  std::vector<std::string>& mensagens_;
  std::map<std::string, int> movest_;
};

}  // namespace

ResultadoFechamento TransfereEBaixaRequisicao(TDM& dm, TDM2& dm2,
                                               const std::function<void(const std::string&)>& etapa) {
  ResultadoFechamento resultado;
  db::TSQLConnection& c = dm.SQLConnection1;
  std::mt19937 espera(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int tentativa = 1;; ++tentativa) {
    std::vector<std::string> mensagens;
    try {
      // Whatever leaves before the commit undoes the whole transfer.
      db::ScopedTransaction transacao(c);
      Transferencia(dm, dm2, mensagens).Executa(etapa);
      transacao.Commit();
      resultado.gravado = true;
      resultado.mensagens = std::move(mensagens);
      break;
    } catch (const db::EDatabaseError& e) {
      if (Conflito(e) && tentativa < kTentativasFechamento) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + espera() % 80));
        continue;
      }
      resultado.mensagens.push_back(e.Message());
      resultado.classeErro = NomeDaClasse(e);
      break;
    }
  }
  if (resultado.gravado) dm.ConfereCapacidadeAposGravar();
  return resultado;
}

}  // namespace veldorin::data
