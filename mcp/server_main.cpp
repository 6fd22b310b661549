#include "mcp/server_main.h"

#include "mcp/server.h"
#include "transport/data_folder.h"

#include <signal.h>
#include <unistd.h>

namespace tonwick::mcp {

int server_main() {
  // A client that goes away must not kill us in the middle of a write: the
  // write fails and the message is lost instead. Launched applications are
  // reaped by the system rather than left as zombies.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_IGN);
  FdLineSink output(STDOUT_FILENO);
  McpServer server(ServerSettings(data_dir()), output);
  FdByteSource input(STDIN_FILENO);
  return server.serve(input);
}

}  // namespace tonwick::mcp
