#include "mcp/server_main.h"

#include "mcp/server.h"
#include "mcp/session_environment.h"
#include "transport/data_folder.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

namespace tonwick::mcp {
namespace {

// The allocator's own initial threshold for blocks taken straight from the system.
constexpr int kLargeBlockBytes = 128 * 1024;

}  // namespace

int server_main() {
  // A client that goes away must not kill us in the middle of a write: the
  // write fails and the message is lost instead. Launched applications are
  // reaped by the system rather than left as zombies.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_IGN);
  // Large blocks (answers, their parsed arrays, the messages made of them) come
  // from the system and go back to it when freed. By default the allocator
  // raises this threshold after such a block is freed, and the next ones then
  // stay in the arena of each worker thread that used them: sixteen large
  // answers in turn would keep sixteen times the memory of one.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  // Started by an MCP client, the server may lack the session's variables: it
  // looks at the data folder the desktop program uses and starts it there.
  SessionEnvironment session = session_environment(process_environment(), ::getuid(), SystemSessionSource());
  ServerSettings settings(data_dir_from(lookup_in(session.variables)));
  settings.tool_calls.launch_environment = std::move(session);
  FdLineSink output(STDOUT_FILENO);
  McpServer server(std::move(settings), output);
  FdByteSource input(STDIN_FILENO);
  return server.serve(input);
}

}  // namespace tonwick::mcp
