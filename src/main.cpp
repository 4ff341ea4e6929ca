/*
 * Hands control to run(), which ends the process itself.
 */
#include "lib/run.hpp"

int main() { installer::run(); }
