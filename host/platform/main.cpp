/*
 * Entry point: hands the command line to run and returns its exit code.
 */
#include "app/run.h"

int main(int argc, char** argv) { return tavu::host::platform::run(argc, argv); }
