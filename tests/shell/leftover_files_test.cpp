#include "shell/leftover_files.h"

#include "test_support/temp_folder.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReferenced = "0b7c9a3e-8c55-4d0e-9a61-3f1f2f8f6c01";
constexpr const char* kUnreferenced = "5d1e7c44-0f6a-4b4e-8f0d-7a2b9c3e1d52";
constexpr const char* kNew = "9e2f4a10-3b6d-4c8e-a1f7-c5d3b2e1f0a9";

struct SeededFile {
  std::string path;  // relative to the data folder
  bool removed;
};

std::string take(const char* id) { return std::string(id) + ".wav"; }
std::string in_audio(const std::string& name) { return "audio/" + name; }
std::string in_bridge(const std::string& name) { return "MCPBridge/" + name; }

const std::vector<SeededFile> kSeeded = {
    // The writer's temporary files of our own targets.
    {".library.json.aB3xZ9", true},
    {".library.json.000000", true},
    {in_audio("." + take(kNew) + ".Qw12Er"), true},
    {in_audio("." + take(kUnreferenced) + ".zzzzzz"), true},
    {in_bridge(".status.json.Ab12Cd"), true},
    {in_bridge("." + std::string(kNew) + ".response.json.Ab12Cd"), true},
    // The library, its takes (referenced or not) and what the program keeps there.
    {"library.json", false},
    {in_audio(take(kReferenced)), false},
    {in_audio(take(kUnreferenced)), false},
    {in_bridge("status.json"), false},
    // twk-mcp's request, which a running twk-mcp may be writing.
    {in_bridge("." + std::string(kNew) + ".request.json.Ab12Cd"), false},
    // Near misses of the form.
    {"library.json.aB3xZ9", false},
    {".library.json.aB3xZ", false},
    {".library.json.aB3xZ90", false},
    {".library.json.aB3-Z9", false},
    {".library.jsonXaB3xZ9", false},
    {".library.json.bak", false},
    {".library.json.aB3xZ9.aB3xZ9", false},
    {".settings.json.aB3xZ9", false},
    {"." + take(kNew) + ".Qw12Er", false},  // a take's in the data folder itself
    {in_audio(".library.json.aB3xZ9"), false},
    {in_audio(".not-a-take-id.wav.Qw12Er"), false},
    {in_audio("." + std::string(kNew) + ".flac.Qw12Er"), false},
    {in_audio("." + take(kNew) + ".Qw12E"), false},
    {in_audio(take(kNew) + ".Qw12Er"), false},
    {in_bridge(".library.json.aB3xZ9"), false},
};

TEST(LeftoverTemporaryFiles, OnlyTheWritersTemporaryFilesOfOurTargetsGo) {
  TempFolder base;
  const fs::path data = base.path() / "Tonwick";
  fs::create_directories(data / "audio");
  fs::create_directories(data / "MCPBridge");
  for (const SeededFile& file : kSeeded) ASSERT_TRUE(write_file_atomic(data / file.path, "bytes")) << file.path;
  // Entries of the form that the writer never leaves: a folder, and a link to a file elsewhere.
  fs::create_directory(data / ".library.json.Folder");
  ASSERT_TRUE(write_file_atomic(base.path() / "elsewhere", "bytes"));
  fs::create_symlink(base.path() / "elsewhere", data / ".library.json.Linked");

  remove_leftover_temporary_files(data);

  for (const SeededFile& file : kSeeded) EXPECT_EQ(fs::exists(data / file.path), !file.removed) << file.path;
  EXPECT_TRUE(fs::is_directory(data / ".library.json.Folder"));
  EXPECT_TRUE(fs::is_symlink(data / ".library.json.Linked"));
  EXPECT_TRUE(fs::exists(base.path() / "elsewhere"));
}

TEST(LeftoverTemporaryFiles, MissingFoldersAreNoError) {
  TempFolder base;
  remove_leftover_temporary_files(base.path() / "Tonwick");
  EXPECT_FALSE(fs::exists(base.path() / "Tonwick"));
}

}  // namespace
}  // namespace tonwick
