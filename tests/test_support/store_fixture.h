#pragma once

#include "store/store.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>

namespace tonwick {

// A test with a store opened on a fresh data folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::open(folder_.path());
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }

  Store& store() { return *store_; }
  const std::filesystem::path& root() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::optional<Store> store_;
};

}  // namespace tonwick
