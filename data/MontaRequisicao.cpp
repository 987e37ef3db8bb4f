/*
 * Lays out the current requisition as lines. A heading ends with the requisition number at the
 * configured width, followed by up to five more header lines from Identif. Then come the
 * requester, date and attendant lines, one line per item read afresh from ITENS, the observations
 * and the dashed rules. Each line is cut to 132 characters; only the file copy gets the left
 * margin and the final blank feed lines.
 */
#include "data/MontaRequisicao.h"

#include <algorithm>
#include <exception>

#include "data/Sql.h"
#include "data/TelaPrincipal.h"
#include "platform/win/Cp1252.h"
#include "platform/win/SysUtils.h"
#include "platform/win/TextFile.h"
#include "startup/LeConfiguracoes.h"

namespace veldorin::data {
namespace {

constexpr size_t kLargura = 132;

// Pads by character count and never shortens: a text already at or past the width comes back
// unchanged.
std::string Preenche(std::string texto, size_t largura, char com) {
  size_t n = win::Utf8Length(texto);
  if (n < largura) texto.append(largura - n, com);
  return texto;
}

int Inteiro(const char* rotulo) { return startup::Config().ValorInteiro(rotulo); }

}  // namespace

// Example: 2.5 gives "2.500" and then "2.5"; 3 gives "3.000" and then "3". A text without a point
// is left as it is.
std::string FormataQuantidade(const db::Value& quantidade) {
  std::string t = quantidade.AsDecimal().Rescaled(3).ToString();
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t == "-0" ? "0" : t;
}

std::vector<std::string> MontaRequisicao(TDM2& dm2, TDM5& dm5) {
  const TelaPrincipal& tela = TelaPrincipal::Atual();
  const int w = Inteiro("LAGURA DA REQUISICAO (QDE TRACOS)");
  const int m = Inteiro("MARGEM ESQUERDA DA REQUISICAO");
  // Only the dash rule and the margin use the clamped values; the heading and the item columns
  // below use the width as configured.
  const std::string tracos(static_cast<size_t>(std::clamp(w, 0, 160)), '-');
  const std::string margem(static_cast<size_t>(std::clamp(m, 0, 100)), ' ');

  dm5.Identif.Open();
  std::string cab[7];
  for (int k = 1; k <= 6; ++k)
    cab[k] = dm5.Identif.FieldByName(k == 1 ? "CABECALHO" : "CABECALHO" + std::to_string(k)).AsString();
  dm5.Identif.Close();

  std::vector<std::string> linhas;
  auto adiciona = [&](const std::string& linha) { linhas.push_back(win::Utf8Left(linha, kLargura)); };
  db::TClientDataSet& pedidos = dm2.PEDIDOS;
  auto valor = [&](const char* campo) { return pedidos.FieldByName(campo).AsString(); };
  const std::string estacao = valor("ESTACAO");
  const std::string numero = std::to_string(pedidos.FieldByName("NPEDIDO").AsInteger());

  const std::string n = "  REQUISICAO N. " + estacao + "." + numero;
  // Example with width 80 and number 01.123: the suffix "  REQUISICAO N. 01.123" has 22
  // characters, so the first header line is padded or cut to 58. With a width of 22 or less that
  // header line vanishes.
  const int resto = w - static_cast<int>(win::Utf8Length(n));
  std::string h = cab[1];
  if (static_cast<int>(win::Utf8Length(h)) < resto) h = Preenche(h, static_cast<size_t>(resto), ' ');
  else h = resto > 0 ? win::Utf8Left(h, static_cast<size_t>(resto)) : "";
  adiciona(h + n);
  for (int k : {2, 3})
    if (!cab[k].empty()) adiciona(cab[k]);
  for (int k : {4, 5, 6})
    if (!cab[k].empty()) adiciona("  " + cab[k]);
  adiciona(" ");
  adiciona(tracos);

  const std::string nome = valor("NOME"), paciente = valor("PACIENTE");
  if (!nome.empty()) adiciona("Solicitante: " + nome + (paciente.empty() ? "" : " / " + paciente));
  else if (!paciente.empty()) adiciona("Solicitante: " + paciente);
  const db::TField& data_pedido = pedidos.FieldByName("DATAPEDIDO");
  const db::TField& hora_pedido = pedidos.FieldByName("HORAPEDIDO");
  adiciona("Data.......: " + (data_pedido.IsNull() ? "" : win::FormatDateTime("dd/mm/yyyy", data_pedido.AsDateTime())) +
           "    Hora: " + (hora_pedido.IsNull() ? "" : win::FormatDateTime("hh:nn", hora_pedido.AsDateTime())));
  adiciona("Atendente..: " + valor("RECEBIDOPOR"));
  if (!valor("LABORATORIO").empty()) adiciona("Local estoque: " + valor("LABORATORIO"));
  adiciona(" ");

  db::TClientDataSet& itens = dm2.ITENS;
  // Reloads ITENS with this requisition's lines in their order, whatever the list held before.
  ModuloDados::Recarrega(itens, "Select " + tela.CamposItens + " from ITENS where ESTACAO = " +
                                          QuotedStr(estacao) + " and NPEDIDO = " + QuotedStr(numero) +
                                          " order by Estacao, NPedido, Ordem");
  itens.First();
  adiciona("ITENS:");
  for (; !itens.Eof(); itens.Next()) {
    // The code is cut to 20 characters and dot-padded to 13, so "AB12" is followed by nine dots.
    std::string k = Preenche(win::Utf8Left(itens.FieldByName("CODPROD").AsString(), 20), 13, '.');
    std::string q = win::Utf8Left(FormataQuantidade(itens.FieldByName("QDE").AsValue()) + " " +
                                      itens.FieldByName("UNIDADE").AsString(), 30);
    // Quantity and unit, cut to 30 characters, are led by dots up to 7 characters and then a
    // space. A code of up to 13 characters, a quantity text of up to 7 and a description within
    // the width minus 22 therefore make the line exactly the configured width.
    size_t pontos = 7 > win::Utf8Length(q) ? 7 - win::Utf8Length(q) : 0;
    q = std::string(pontos, '.') + " " + q;
    std::string t = itens.FieldByName("DESCRICAO").AsString();
    if (w - 22 > 0) t = Preenche(t, static_cast<size_t>(w - 22), '.');
    adiciona(k + " " + t + q);
  }
  itens.SetIndexName("");

  const std::string obs1 = valor("OBS1"), obs2 = valor("OBS2");
  if (!obs1.empty()) {
    adiciona(tracos);
    adiciona("Obs: " + obs1);
    if (!obs2.empty()) adiciona("     " + obs2);
  } else if (!obs2.empty()) {
    adiciona(tracos);
    adiciona("Obs: " + obs2);
  }
  adiciona(tracos);
  adiciona("");
  adiciona("  ");
  adiciona("  ");

  std::vector<std::string> arquivo;
  for (const auto& l : linhas) arquivo.push_back(margem + l);
  // The file is rewritten before the feed is read: a bad feed setting must never leave another
  // requisition's text as the printable one.
  int f = 0;
  std::exception_ptr erro;
  try {
    f = Inteiro("SALTO FINAL APOS IMPRESSAO DA REQUISICAO");
  } catch (const win::EConvertError&) {
    erro = std::current_exception();
  }
  for (int k = 0; k < f; ++k) arquivo.push_back(" ");
  // Each station writes its own file under the program folder.
  win::WriteTextLines(tela.PastaPrograma + "Interfac" + tela.EstacaoAtual + "\\Peditens.txt", arquivo);
  // The feed error reaches the caller only after the file already holds this requisition without
  // feed lines.
  if (erro) std::rethrow_exception(erro);
  return linhas;
}

}  // namespace veldorin::data
