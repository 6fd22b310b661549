/*
 * Hands the whole run to server_main() and exits with its status.
 */
#include "mcp/server_main.h"

int main() { return tonwick::mcp::server_main(); }
