#pragma once

#include "test_support/store_fixture.h"

#include <string>

namespace tonwick {

// A store whose assistant access is on, with shortcuts for tool calls.
class ToolTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store().db.permissions.enabled = true;
  }

  Store::ToolResult call(std::string_view name, const Json& arguments, bool local = true) {
    return store().run_tool(name, arguments, local);
  }

  // The answer, failing the test when the call fails.
  Json answer(std::string_view name, const Json& arguments, bool local = true) {
    auto result = call(name, arguments, local);
    EXPECT_TRUE(result) << name << ": " << result.error();
    return result ? *result : Json();
  }

  // The error text, or "ok" when the call succeeds.
  std::string error(std::string_view name, const Json& arguments, bool local = true) {
    auto result = call(name, arguments, local);
    return result ? "ok" : result.error();
  }
};

}  // namespace tonwick
