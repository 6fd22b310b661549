/*
 * Calls the memo tools by name through the ToolTest helpers answer and error, then looks at
 * store().db.memos and the selection to see what a call left behind. A memo made by create
 * supplies the id and revision that later calls send back. A successful update spends that
 * revision, so a second update has to carry the one from the last answer.
 */
#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

class MemoTools : public ToolTest {
 protected:
  Json create(const std::string& title, Json body = "text") {
    Json arguments{{"title", title}};
    // A null body leaves the member out of the call, and the tool then stores an empty string.
    if (!body.is_null()) arguments["body"] = std::move(body);
    return answer("create_memo", arguments, false);
  }
};

TEST_F(MemoTools, CreateAppendsAndListShowsSummaries) {
  EXPECT_EQ(answer("list_memos", Json::object()),
            (Json{{"memos", Json::array()}, {"total", 0}, {"next_offset", 0}, {"has_more", false}}));
  const Json first = create(" First ");
  const Json second = create("Second", nullptr);
  EXPECT_EQ(first["memo_id"], first["id"]);
  EXPECT_EQ(first["title"], " First ");
  EXPECT_EQ(first["body"], "text");
  EXPECT_EQ(second["body"], "");
  EXPECT_NE(first["revision"], first["id"]);
  ASSERT_EQ(store().db.memos.size(), 2u);
  EXPECT_EQ(store().db.memos[0], first);
  EXPECT_FALSE(store().selected_memo);

  // A record added by hand, without title or revision and with a memo_id that disagrees with its
  // id. The list reports id for both and null for what is absent.
  store().db.memos.push_back(Json{{"id", "hand"}, {"memo_id", "other"}, {"body", "b"}});
  const Json listed = answer("list_memos", Json::object());
  ASSERT_EQ(listed["memos"].size(), 3u);
  EXPECT_EQ(listed["memos"][0], (Json{{"id", first["id"]},
                                     {"memo_id", first["id"]},
                                     {"title", " First "},
                                     {"revision", first["revision"]}}));
  EXPECT_EQ(listed["memos"][1]["title"], "Second");
  EXPECT_EQ(listed["memos"][2],
            (Json{{"id", "hand"}, {"memo_id", "hand"}, {"title", nullptr}, {"revision", nullptr}}));

  EXPECT_EQ(error("create_memo", Json{{"title", " "}}), "missing_title");
  EXPECT_EQ(error("create_memo", Json{{"body", "b"}}), "missing_title");
}

TEST_F(MemoTools, GetAndLookupErrors) {
  const Json memo = create("Memo");
  const std::string id = memo["id"];
  EXPECT_EQ(answer("get_memo", Json{{"memo_id", id}}), memo);
  // Ids are matched with case. The check needs an id with at least one lowercase letter, or upper
  // would equal id.
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* tool : {"get_memo", "update_memo", "select_memo"}) {
    EXPECT_EQ(error(tool, Json{{"memo_id", upper}, {"expected_revision", memo["revision"]}}), "memo_not_found");
    // No revision is sent, so update_memo has to report the blank id ahead of the missing
    // revision.
    EXPECT_EQ(error(tool, Json{{"memo_id", "  "}}), "missing_memo_id");
  }
}

TEST_F(MemoTools, UpdateChecksAndRenewsTheRevision) {
  const Json memo = create("Memo");
  // Neither title nor body is sent. Both stay as they were, yet the revision is renewed, so
  // sending these arguments again is a conflict.
  const Json arguments{{"memo_id", memo["id"]}, {"expected_revision", memo["revision"]}};
  const Json unchanged = answer("update_memo", arguments);
  EXPECT_EQ(unchanged["title"], "Memo");
  EXPECT_EQ(unchanged["body"], "text");
  EXPECT_NE(unchanged["revision"], memo["revision"]);
  EXPECT_EQ(error("update_memo", arguments), "revision_conflict");
  EXPECT_EQ(error("update_memo", Json{{"memo_id", memo["id"]}}), "missing_expected_revision");

  Json changed = arguments;
  changed["expected_revision"] = unchanged["revision"];
  // An empty body is a value to store, unlike an absent one, which keeps the old text.
  changed["body"] = "";
  changed["title"] = "New";
  const Json updated = answer("update_memo", changed);
  EXPECT_EQ(updated["title"], "New");
  EXPECT_EQ(updated["body"], "");
  EXPECT_EQ(store().db.memos[0], updated);
}

TEST_F(MemoTools, SelectClearsTheActiveSessionWithoutWriting) {
  const Json memo = create("Memo");
  // The library file is removed first, so its absence at the end shows that selecting saved
  // nothing.
  std::filesystem::remove(root() / "library.json");
  store().active_session = "session";
  EXPECT_EQ(answer("select_memo", Json{{"memo_id", memo["id"]}}), memo);
  EXPECT_FALSE(store().active_session);
  EXPECT_EQ(store().selected_memo, memo["id"].get<std::string>());
  EXPECT_FALSE(std::filesystem::exists(root() / "library.json"));
}

}  // namespace
}  // namespace tonwick
