/*
 * Hands the arguments to run_app and exits with the status it returns.
 */
#include "app.h"

int main(int argc, char** argv) { return vantrel::run_app(argc, argv); }
