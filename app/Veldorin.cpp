#include "app/ProgramaPrincipal.h"

int main(int argc, char** argv) { return veldorin::app::ProgramaPrincipal(argc, argv); }
