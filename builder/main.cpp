/*
 * Hands the command line to RunCli and returns its result as the exit code.
 */
#include "builder/cli.h"

int main(int argc, char** argv) { return varnel::builder::RunCli(argc, argv); }
