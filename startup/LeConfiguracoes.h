// The reader of the shared settings file "VELDORIN.INI" and the values it fills. The file is a
// flat text of fixed columns: a label padded with dots to column 47 and a colon in column 48,
// the value in columns 50 to 109. The values live for the whole run (module-level, as the
// pharmacy system's programs keep them); every other unit reads them, never the file.
// GUI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veldorin::startup {

class Configuracoes final {
 public:
  Configuracoes();

  // The value of a setting named by its label (without dots and colon). An unknown label is a
  // programming error and raises std::logic_error.
  const std::string& Valor(std::string_view label) const;
  // The value as a whole number; one that is not names the settings file and the setting in its
  // conversion error.
  int ValorInteiro(std::string_view label) const;
  // Replaces a value for the rest of the run (the screens override a few in memory).
  void Define(std::string_view label, std::string value);
  // "COR DE FUNDO DAS TELAS" as an integer colour (0 until read).
  int32_t CorDeFundo() const { return cor_de_fundo_; }
  void SetCorDeFundo(int32_t cor) { cor_de_fundo_ = cor; }
  // Back to the state before any reading (a new installation in the same process, as tests make).
  void Limpa() { *this = Configuracoes(); }
  // Folder of the program file with a trailing separator.
  const std::string& PastaPrograma() const { return pasta_programa_; }

 private:
  friend void LeConfiguracoes();
  size_t Slot(std::string_view label) const;

  std::vector<std::string> valores_;
  int32_t cor_de_fundo_ = 0;
  std::string pasta_programa_;
};

// The settings values of this run.
Configuracoes& Config();

// Sets the program folder and reads the settings file again; a missing file shows its message
// and ends the program (EProgramExit with code 0).
void LeConfiguracoes();

// The text without leading and trailing blanks (code 32 only; tabs stay).
std::string AllTrim(std::string_view text);

// A label as it stands in the file: padded with dots to 47 characters, then a colon.
std::string RotuloCompleto(std::string_view label);

}  // namespace veldorin::startup
