// The databases the desk cannot work without, tried before the screen reads them: one that
// cannot be opened is told to the clerk once, in Portuguese, naming it, its server and its path,
// and the program ends; the screens never meet the driver's errors on every panel. GUI thread.
#pragma once

namespace veldorin::screens {

// The exit code of a start without its databases.
inline constexpr int kSaidaSemBanco = 1;

// Opens the main database and the work area's; the first that fails shows its message and ends
// the program (win::EProgramExit with kSaidaSemBanco).
void VerificaBancosDeDados();

}  // namespace veldorin::screens
