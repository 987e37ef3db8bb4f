/*
 * Keeps one value string per entry of the label table in a function-level static instance, and
 * fills it from VELDORIN.INI. The first 48 characters of each line are compared with every label
 * as padded by RotuloCompleto, and a match takes the trimmed value from the value columns. Text
 * values are cut to the label's capacity, and integer values go through Inteiro, which rewrites a
 * conversion error to name the file and the setting. Each lookup by label searches the table
 * linearly, so an unknown label throws instead of creating a slot.
 */
#include "startup/LeConfiguracoes.h"

#include <stdexcept>

#include "platform/vcl/Dialogs.h"
#include "platform/win/Cp1252.h"
#include "platform/win/Paths.h"
#include "platform/win/SysUtils.h"
#include "platform/win/TextFile.h"
#include "startup/SettingsLabels.h"

namespace veldorin::startup {
namespace {

// The 48 characters cover the dots and the colon; the value is read from character 50, and 60
// characters are taken.
constexpr size_t kLabelWidth = 48;
constexpr size_t kValueColumn = 50;
constexpr size_t kValueWidth = 60;

// These two labels have always shared one value in the pharmacy system; nothing here reads it.
constexpr std::string_view kSharedA = "NOME DO CONVENIO PADRAO";
constexpr std::string_view kSharedB = "POSOLOGIA OBRIGATORIA";

// An integer setting; a bad value names the file and the setting to mend. Out of line, so the
// report's call stack still shows the reader that called it.
[[gnu::noinline]] int Inteiro(const std::string& valor, const std::string& arquivo, std::string_view rotulo) {
  try {
    return win::StrToInt(valor);
  } catch (const win::EConvertError&) {
    throw win::EConvertError("Valor inválido em " + arquivo + ", configuração \"" + std::string(rotulo) +
                             "\": '" + valor + "' não é um número inteiro válido");
  }
}

}  // namespace

Configuracoes::Configuracoes() : valores_(SettingLabels().size()) {}

size_t Configuracoes::Slot(std::string_view label) const {
  // The first label is stored in the slot of the second, so reading or defining either label
  // touches the same value.
  if (label == kSharedA) label = kSharedB;
  const auto& labels = SettingLabels();
  for (size_t i = 0; i < labels.size(); ++i)
    if (label == labels[i].text) return i;
  throw std::logic_error("unknown setting label: " + std::string(label));
}

const std::string& Configuracoes::Valor(std::string_view label) const {
  return valores_[Slot(label)];
}

int Configuracoes::ValorInteiro(std::string_view label) const {
  return Inteiro(Valor(label), pasta_programa_ + "VELDORIN.INI", label);
}

void Configuracoes::Define(std::string_view label, std::string value) {
  valores_[Slot(label)] = std::move(value);
}

Configuracoes& Config() {
  static Configuracoes config;
  return config;
}

std::string AllTrim(std::string_view text) {
  // An empty or all-blank text returns empty here. Example: "  ab  " gives first 2 and last 3, so
  // substr(2, 2) yields "ab".
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string RotuloCompleto(std::string_view label) {
  std::string full(label);
  while (win::Utf8Length(full) < kLabelWidth - 1) full += '.';
  return full + ':';
}

void LeConfiguracoes() {
  Configuracoes& config = Config();
  config.pasta_programa_ = win::ProgramFolder();
  std::string file = config.pasta_programa_ + "VELDORIN.INI";
  if (!win::FileExists(file)) {
    vcl::ShowMessage(
        "Arquivo VELDORIN.INI não encontrado. Execute o programa Plovenar.exe para criá-lo.");
    throw win::EProgramExit(0);
  }
  const auto& labels = SettingLabels();
  std::vector<std::string> full_labels;
  full_labels.reserve(labels.size());
  for (const auto& label : labels) full_labels.push_back(RotuloCompleto(label.text));

  for (const std::string& line : win::ReadTextLines(file)) {
    std::string label_area = win::Utf8Copy(line, 1, kLabelWidth);
    // A shorter line cannot hold a padded label and is skipped; a line that matches no label is
    // ignored.
    if (win::Utf8Length(label_area) < kLabelWidth) continue;
    for (size_t i = 0; i < labels.size(); ++i) {
      if (label_area != full_labels[i]) continue;
      std::string value = AllTrim(win::Utf8Copy(line, kValueColumn, kValueWidth));
      if (labels[i].kind == SettingKind::Integer) {
        config.cor_de_fundo_ = Inteiro(value, file, labels[i].text);
      } else {
        config.valores_[config.Slot(labels[i].text)] = win::Utf8Left(value, labels[i].capacity);
      }
      // Only the first matching label takes the line.
      break;
    }
  }
}

}  // namespace veldorin::startup
