// The component table of the main requisition form: every component with its class, parent,
// bounds, caption, tab order, data binding and the handlers bound by name. Data only; TForm1
// builds its window from it.
#pragma once
#include <vector>

#include "platform/vcl/Forms.h"

namespace veldorin::db {
class TDataSource;
}

namespace veldorin::screens {

// The data sources the form's data-aware controls show (nullptr: unbound).
struct FontesTForm1 {
  db::TDataSource* pedidos = nullptr;      // DM2.DS_PEDIDOS
  db::TDataSource* itens = nullptr;        // DM2.DS_ITENS
  db::TDataSource* estoq = nullptr;        // DM.DS_Estoq
  db::TDataSource* estLote = nullptr;      // DM.DS_ESTLOTE
  db::TDataSource* pedidosCentral = nullptr;  // DM.DS_PEDIDOS
  db::TDataSource* itensCentral = nullptr;    // DM.DS_ITENS
};

std::vector<vcl::ComponentSpec> ComponentesTForm1(const FontesTForm1& fontes);

}  // namespace veldorin::screens
