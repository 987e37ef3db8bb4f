#include "screens/GravaEdicao.h"

#include <exception>

#include "platform/db/DataSet.h"

namespace veldorin::screens {

void EditaIgnorandoErro(db::TDataSet& tabela) {
  try {
    // Edit on an empty set would insert a row: nothing to edit then.
    if (tabela.State() == db::TDataSetState::dsBrowse && !tabela.IsEmpty()) tabela.Edit();
  } catch (const std::exception&) {
    // A row that cannot be edited is shown as it is.
  }
}

void Grava(db::TDataSet& tabela) {
  if (tabela.State() == db::TDataSetState::dsEdit || tabela.State() == db::TDataSetState::dsInsert) tabela.Post();
}

void GravaEReabreEdicao(db::TDataSet& tabela) {
  Grava(tabela);
  EditaIgnorandoErro(tabela);
}

}  // namespace veldorin::screens
