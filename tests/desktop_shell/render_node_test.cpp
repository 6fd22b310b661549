/*
 * Checks has_render_node against a made-up device folder that grows step by step, so no real
 * graphics device is needed.
 */
#include "platform/shell/render_node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace tonwick {
namespace {

TEST(RenderNode, OnlyARenderNodeCountsAsAGpu) {
  const auto folder = std::filesystem::temp_directory_path() / ("tonwick-dri-" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left; the first check needs the
  // folder to be absent.
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(has_render_node(folder)) << "no folder";
  std::filesystem::create_directories(folder / "by-path");
  std::ofstream(folder / "card0").put('\n');
  EXPECT_FALSE(has_render_node(folder)) << "a display card without a render node";
  std::ofstream(folder / "renderD128").put('\n');
  EXPECT_TRUE(has_render_node(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tonwick
