#include "data/TelaPrincipal.h"

namespace veldorin::data {
namespace {

TelaPrincipal* atual = nullptr;

// Stands in before the main form exists; its values are never written by the program.
TelaPrincipal& Nenhuma() {
  static TelaPrincipal nenhuma;
  return nenhuma;
}

}  // namespace

TelaPrincipal& TelaPrincipal::Atual() { return atual ? *atual : Nenhuma(); }
void TelaPrincipal::Define(TelaPrincipal* tela) { atual = tela; }

TelaAtual::TelaAtual(TelaPrincipal& tela) : anterior_(atual) { atual = &tela; }
TelaAtual::~TelaAtual() { atual = anterior_; }

}  // namespace veldorin::data
