/*
 * Hands the command line to run, whose result becomes the exit code.
 */
#include "apps/capture/lib/run.h"

int main(int argc, char** argv) { return zonte::capture::run(argc, argv); }
