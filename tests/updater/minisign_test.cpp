/*
 * Checks how minisign public keys and signatures are parsed and verified, using real key pairs and
 * signatures made at run time. The fixture holds one file and two key pairs, and its verify helper
 * checks against the first pair alone. Tests then change the file, the signer or the signature
 * text and compare the error that comes back.
 */
#include "platform/updater/minisign.h"

#include "test_support/temp_folder.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

namespace tonwick {
namespace {

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_ = make_minisign_key_pair(folder_.path(), "maker");
    other_keys_ = make_minisign_key_pair(folder_.path(), "other");
    file_ = folder_.path() / "package";
    std::ofstream(file_, std::ios::binary) << std::string(300000, 'x') << "end";
  }

  MinisignPublicKey key() const { return parse_minisign_public_key(keys_.public_key).value(); }

  // Joins parsing and verification into one result, so a test sees a parse failure and a failed
  // check as the same kind of error string.
  std::expected<void, std::string> verify(const std::string& signature_text) const {
    const auto signature = parse_minisign_signature(signature_text);
    if (!signature) return std::unexpected(signature.error());
    return verify_minisign_file(key(), *signature, file_);
  }

  TempFolder folder_;
  MinisignKeyPair keys_;
  MinisignKeyPair other_keys_;
  std::filesystem::path file_;
};

std::string base64(std::string_view text) {
  std::string encoded(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL, which must not stay in the string as text: 3 bytes
  // give 4 characters plus NUL, so 5 shrinks to 4.
  encoded.resize(encoded.size() - 1);
  return encoded;
}

TEST_F(MinisignTest, VerifiesBothFormsOfSignature) {
  EXPECT_TRUE(verify(minisign_signature(keys_, file_, SignatureForm::prehashed)));
  EXPECT_TRUE(verify(minisign_signature(keys_, file_, SignatureForm::legacy)));
}

TEST_F(MinisignTest, TakesTheKeyAsItsLineOrAsItsWholeFile) {
  const std::string file_text = read_text(keys_.public_key_file);
  for (const std::string& form : {keys_.public_key, file_text, base64(file_text)}) {
    const auto parsed = parse_minisign_public_key(form);
    ASSERT_TRUE(parsed) << form;
    EXPECT_EQ(parsed->key, key().key);
  }
  const std::string signature = minisign_signature(keys_, file_);
  EXPECT_TRUE(verify(base64(signature)));
}

TEST_F(MinisignTest, RefusesWhatDoesNotVerify) {
  const std::string good = minisign_signature(keys_, file_);
  std::string other_comment = good;
  // The leading newline keeps the search off the first line, whose "untrusted comment: " holds the
  // same words. The match is 18 characters long, so the 11 after it, "timestamp:1", are replaced.
  // The file's own signature stays intact; the second one, which covers the trusted comment, no
  // longer fits.
  other_comment.replace(other_comment.find("\ntrusted comment: ") + 18, 11, "timestamp:2");
  struct Case {
    const char* name;
    std::string signature;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", "", "the package has no signature"},
      {"not a signature", "untrusted comment: x\nnot base64\n", "the package's signature is not a minisign signature"},
      {"another key", minisign_signature(other_keys_, file_), "the package is signed with another key"},
      {"changed trusted comment", other_comment, "the signature's trusted comment does not verify"},
  };
  for (const Case& c : cases) {
    const auto verified = verify(c.signature);
    // Ends the test on success, since error() must not be read from a result that holds a value.
    ASSERT_FALSE(verified) << c.name;
    EXPECT_TRUE(verified.error().starts_with(c.error)) << c.name << ": " << verified.error();
  }
}

TEST_F(MinisignTest, RefusesAChangedFileInBothForms) {
  const std::string prehashed = minisign_signature(keys_, file_, SignatureForm::prehashed);
  const std::string legacy = minisign_signature(keys_, file_, SignatureForm::legacy);
  // Both signatures must exist before this append; made afterwards, they would match the changed
  // file.
  std::ofstream(file_, std::ios::binary | std::ios::app) << "!";
  for (const std::string& signature : {prehashed, legacy}) {
    const auto verified = verify(signature);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "the package's signature does not match it");
  }
}

TEST(MinisignKey, RefusesWhatIsNoPublicKey) {
  for (const char* text : {"", "RWQ", "untrusted comment: x\n", "aGVsbG8="}) {
    EXPECT_FALSE(parse_minisign_public_key(text)) << text;
  }
}

}  // namespace
}  // namespace tonwick
