#include "app/ProgramaPrincipal.h"
#include "crash/component/ExceptionLog.h"

int main(int argc, char** argv) {
  // The crash reporter starts before anything else of the program and stops after it.
  veldorin::crash::TExceptionLog reporter;
  return veldorin::app::ProgramaPrincipal(argc, argv);
}
