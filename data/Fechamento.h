// The transfer of a closed requisition into the main database and its stock issue. Everything
// the close writes there (the older copy removed, the header and items copied, one movement per
// item, the lot balances lowered) commits together or not at all; a conflict with another
// station retries the whole transaction. Closing again moves each item's lot by the difference
// from what the requisition's earlier movements took, so the ledger always equals the closed
// requisition. An item below the least quantity refuses the whole close. The close's own
// messages (a lot not found, a field that could not be copied, a check after the commit that
// failed) are collected and returned for showing after the commit or rollback.
// GUI thread of its modules; the modules are not owned.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "data/TDM.h"
#include "data/TDM2.h"

namespace veldorin::data {

struct ResultadoFechamento {
  bool gravado = false;               // the main database holds the requisition
  std::vector<std::string> mensagens; // to show, in order
  std::string classeErro;              // the class of the error that kept it from the database
  bool ausente = false;               // another desk closed or deleted it first: nothing written
};

// Copies the current requisition of dm2.PEDIDOS with its dm2.ITENS rows into the main database
// and issues its stock. `etapa` receives the progress texts of the waiting panel.
ResultadoFechamento TransfereEBaixaRequisicao(TDM& dm, TDM2& dm2,
                                               const std::function<void(const std::string&)>& etapa);

// The desk's close of the current requisition of dm2.PEDIDOS: its header locked in the work area
// (TravaPedido), its lines read again under the lock, transferred and issued, and the work-area
// copy removed under the same lock once the main database committed, so a line another desk adds
// meanwhile waits for the close and then finds the requisition gone. A requisition no longer in
// the work area gives `ausente` and its message; one held beyond the wait, the busy message.
ResultadoFechamento FechaRequisicao(TDM& dm, TDM2& dm2, const std::function<void(const std::string&)>& etapa);

// Tries a conflicting transaction this many times before giving up.
inline constexpr int kTentativasFechamento = 8;

}  // namespace veldorin::data
