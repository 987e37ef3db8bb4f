// The program's main block: the single-instance mark, the title, the data modules in their
// fixed order (TDM5 reads the settings before TDM4 needs the server's address), then the
// screens and the message loop. Returns the program's exit code; "the program ends" arrives
// here as EProgramExit. GUI thread; once per process.
#pragma once

namespace veldorin::app {

int ProgramaPrincipal(int argc, char** argv);

}  // namespace veldorin::app
