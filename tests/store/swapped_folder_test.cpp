#include "store/store.h"

#include "test_support/temp_folder.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTakeId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

struct SwapCase {
  const char* name;
  std::string swapped;  // the folder, below the folder that holds the data folder
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class SwappedFolder : public ::testing::TestWithParam<SwapCase> {};

// While the program runs, the data folder or its "audio" is renamed and a link
// to another folder put in its place: the library and the takes are still
// written to, and read from, the folders the store opened at its start.
TEST_P(SwappedFolder, IsNotFollowed) {
  TempFolder base;
  const fs::path data = base.path() / "Tonwick";
  auto store = Store::open(data);
  ASSERT_TRUE(store) << store.error();

  const fs::path swapped = base.path() / GetParam().swapped;
  const fs::path moved = base.path() / "moved";
  const fs::path elsewhere = base.path() / "elsewhere";
  fs::create_directories(elsewhere / "audio");
  fs::rename(swapped, moved);
  fs::create_directory_symlink(elsewhere, swapped);

  ASSERT_TRUE(store->add_recording(ClipSummary{kTakeId, {0.5f}, 100}, "RIFF take", "take", false));
  EXPECT_EQ(store->read_take(kTakeId), "RIFF take");
  EXPECT_TRUE(fs::is_empty(elsewhere / "audio"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);

  // What was written went where the store's folders are now.
  const fs::path data_now = GetParam().swapped == "Tonwick" ? moved : data;
  const fs::path audio_now = GetParam().swapped == "Tonwick" ? moved / "audio" : moved;
  EXPECT_EQ(read_file(audio_now / (std::string(kTakeId) + ".wav")), "RIFF take");
  const auto library = read_file(data_now / "library.json");
  ASSERT_TRUE(library);
  EXPECT_NE(library->find(kTakeId), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Folders, SwappedFolder,
                         ::testing::Values(SwapCase{"DataFolder", "Tonwick"}, SwapCase{"Audio", "Tonwick/audio"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A take file replaced by a link is not read through it: its bytes may go to the assistant.
TEST(TakeFile, ALinkInItsPlaceIsNotRead) {
  TempFolder base;
  auto store = Store::open(base.path());
  ASSERT_TRUE(store) << store.error();
  ASSERT_TRUE(write_file_atomic(base.path() / "secret", "not a take"));
  fs::create_symlink(base.path() / "secret", base.path() / "audio" / (std::string(kTakeId) + ".wav"));
  EXPECT_EQ(store->read_take(kTakeId), std::unexpected(ELOOP));
}

}  // namespace
}  // namespace tonwick
