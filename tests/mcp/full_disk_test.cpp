// The disk that holds the bridge folder fills up while a tool runs: the tool's
// effect stays, and the client hears that the call may have been carried out
// instead of being told to retry it.

#include "mcp/server_process.h"

#include "test_support/temp_folder.h"
#include "util/json_writer.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tonwick::mcp::testing {
namespace {

namespace fs = std::filesystem;

// A tmpfs of 1 MiB mounted on `folder` while it lives.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    mounted_ = ::mount("tonwick-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  bool mounted() const { return mounted_; }

  // Fills the disk with one file until `pages` pages are left free.
  bool fill_leaving(std::size_t pages) {
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return false;
    const std::size_t free = disk.f_bavail * disk.f_frsize;
    const std::size_t keep = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (free <= keep) return false;
    std::ofstream(folder_ / "filler") << std::string(free - keep, 'f');
    return true;
  }
  void empty() { fs::remove(folder_ / "filler"); }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST(FullDisk, AnswerThatCannotBeWrittenIsNotReportedAsLost) {
  TempFolder base;
  write_library_with_mcp_access(base.path());
  const fs::path bridge = base.path() / "Tonwick" / "MCPBridge";
  fs::create_directories(bridge);
  SmallDisk disk(bridge);
  if (!disk.mounted()) {
    GTEST_SKIP() << "needs the right to mount a tmpfs (CI runs as root); the bridge tests fail the answer's write "
                    "without one";
  }
  HostProcess host(TONWICK_TEST_HOST_PROGRAM, base.path());
  ASSERT_TRUE(host.wait_until_serving());
  ServerProcess server(TWK_MCP_PROGRAM, base.path());

  // Room for the request (three pages) and the status, not for the answer, which repeats the body.
  ASSERT_TRUE(disk.fill_leaving(4));
  const Json memo{{"title", "Full disk"}, {"body", std::string(10'000, 'm')}};
  const auto created = server.request(1, "tools/call", Json{{"name", "create_memo"}, {"arguments", memo}});
  ASSERT_TRUE(created);
  EXPECT_EQ((*created)["result"]["isError"], true);
  EXPECT_EQ((*created)["result"]["content"][0]["text"],
            "answer_not_written: the call may have been carried out, but the application could not write its "
            "answer: No space left on device (os error 28)");

  disk.empty();
  const auto listed = server.request(2, "tools/call", Json{{"name", "list_memos"}, {"arguments", Json::object()}});
  ASSERT_TRUE(listed);
  EXPECT_NE((*listed)["result"]["content"][0]["text"].get<std::string>().find("Full disk"), std::string::npos)
      << to_compact_json(*listed);
}

}  // namespace
}  // namespace tonwick::mcp::testing
