/*
 * Checks the small helpers that turn ids, times and system errors into text or numbers. The id
 * tests pair a generator with a parser: new_id is held to one written form, while parse_uuid takes
 * several forms and yields the bytes. The clock and error tests mostly feed fixed inputs, so that
 * the expected values can be written out in full.
 */
#include "util/clock.h"
#include "util/os_error.h"
#include "util/uuid.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>

namespace tonwick {
namespace {

TEST(NewId, IsLowerCaseVersionFourUuid) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(ParseUuid, AcceptedAndRefusedForms) {
  const char* accepted[] = {
      "67e5504410b1426f9247bb680e5fe0c8",
      "67e55044-10b1-426f-9247-bb680e5fe0c8",
      "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* text : accepted) EXPECT_TRUE(parse_uuid(text)) << text;
  // Several entries have the right length of 36 characters and fail on content alone, such as the
  // one whose first hyphen has moved to the end. The braced form needs its hyphens, and the urn
  // prefix is matched in lower case.
  const char* refused[] = {
      "",
      "67e55044-10b1-426f-9247-bb680e5fe0c",
      "67e55044-10b1-426f-9247-bb680e5fe0c8a",
      "67e5504410b1-426f-9247-bb680e5fe0c8-",
      "67e55044-10b1-426f-9247-bb680e5fe0g8",
      "{67e5504410b1426f9247bb680e5fe0c8}",
      "../../../../etc/passwd-0000000000000",
      "67e55044/10b1-426f-9247-bb680e5fe0c8",
      "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8",
      " 67e55044-10b1-426f-9247-bb680e5fe0c8",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_uuid(text)) << text;
  const auto bytes = parse_uuid("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8");
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 0x67);
  EXPECT_EQ((*bytes)[15], 0xc8);
}

TEST(Clock, MillisecondsSinceEpoch) {
  using namespace std::chrono;
  EXPECT_EQ(millis_since_epoch(system_clock::time_point{}), 0);
  // A time before the epoch is clamped to 0 rather than becoming -5000.
  EXPECT_EQ(millis_since_epoch(system_clock::time_point{seconds(-5)}), 0);
  // 123999 microseconds are 123.999 ms and are cut to 123; rounding would give 124.
  EXPECT_EQ(millis_since_epoch(system_clock::time_point{seconds(1700000000) + microseconds(123999)}),
            1700000000123);
  EXPECT_GT(now_ms(), 1700000000000);
}

TEST(OsError, MessageThenErrorNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tonwick
