/*
 * Hands argc and argv to the main block and returns its exit code.
 */
#include "startup/main/ProgramaPrincipal.h"

int main(int argc, char** argv) { return veldorin::startup::ProgramaPrincipal(argc, argv); }
