/*
 * Hands the process arguments to run and exits with its result.
 */
#include "host/run.hpp"

int main(int argc, char** argv) { return lumivox::host::run(argc, argv); }
