// The data folder or the bridge folder renamed, and a link put in its place,
// while Tonwick (the test host) and twk-mcp run: neither program follows it.

#include "mcp/server_process.h"

#include "test_support/temp_folder.h"
#include "util/json_writer.h"
#include "util/atomic_file.h"
#include "util/clock.h"
#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tonwick::mcp::testing {
namespace {

namespace fs = std::filesystem;

struct SwapCase {
  const char* name;
  std::string swapped;  // below LOCALAPPDATA
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class SwappedFolder : public ::testing::TestWithParam<SwapCase> {};

Json call(ServerProcess& server, int id, std::string_view tool, const Json& arguments) {
  const auto answer = server.request(id, "tools/call", Json{{"name", tool}, {"arguments", arguments}});
  return answer ? (*answer)["result"] : Json("no answer");
}

TEST_P(SwappedFolder, IsNotFollowed) {
  TempFolder base;
  write_library_with_mcp_access(base.path());
  HostProcess host(TONWICK_TEST_HOST_PROGRAM, base.path());
  ASSERT_TRUE(host.wait_until_serving());
  ServerProcess server(TWK_MCP_PROGRAM, base.path());
  ASSERT_EQ(call(server, 1, "get_status", Json::object())["structuredContent"]["available"], true);

  // Another folder that looks like the place, with a fresh status of its own.
  const fs::path elsewhere = base.path() / "elsewhere";
  fs::create_directories(elsewhere / "MCPBridge");
  const fs::path swapped = base.path() / GetParam().swapped;
  const fs::path moved = base.path() / "moved";
  fs::rename(swapped, moved);
  fs::create_directory_symlink(GetParam().swapped == "Tonwick" ? elsewhere : elsewhere / "MCPBridge", swapped);

  const Json created = call(server, 2, "create_memo", Json{{"title", "Swapped"}, {"body", "b"}});
  EXPECT_EQ(created["isError"], false) << to_compact_json(created);

  // Nothing went to the other folder: no status, no request, no answer, no library.
  EXPECT_TRUE(fs::is_empty(elsewhere / "MCPBridge"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  const fs::path data = GetParam().swapped == "Tonwick" ? moved : base.path() / "Tonwick";
  const fs::path bridge = GetParam().swapped == "Tonwick" ? moved / "MCPBridge" : moved;
  EXPECT_NE(read_file(data / "library.json").value_or("").find("Swapped"), std::string::npos);
  const auto status = parse_json(read_file(bridge / "status.json").value_or(""));
  ASSERT_TRUE(status);
  EXPECT_LE(std::abs(now_ms() - (*status)["updated_at"].get<std::int64_t>()), 3000);
}

INSTANTIATE_TEST_SUITE_P(Folders, SwappedFolder,
                         ::testing::Values(SwapCase{"DataFolder", "Tonwick"},
                                           SwapCase{"BridgeFolder", "Tonwick/MCPBridge"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonwick::mcp::testing
