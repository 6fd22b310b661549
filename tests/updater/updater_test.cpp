/*
 * Runs the Updater against a real HTTPS server on loopback, from the check through download and
 * signature to the exchanged program folder. The fixture lays down version 0.7.0 and publishes a
 * well-signed 0.8.0; a test then spoils one part of that, calls install() and compares the start
 * of the error text and the state of the folder. The description and the package are looked up at
 * each request, so a change takes effect with the next check or download. The last two tests need
 * no server: their checks must fail before anything is asked.
 */
#include "platform/updater/updater.h"

#include "platform/updater/update_leftovers.h"
#include "https_test_server.h"
#include "test_support/temp_folder.h"
#include "update_fixtures.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tonwick {
namespace {

// Used for the description, the signature and the updater alike, so that they agree on whatever
// machine the tests run.
constexpr const char* kPlatform = "linux-x86_64";

// The trusted comment with which the maker's script signs a release.
std::string release_comment(const std::string& version, const std::string& platform = kPlatform) {
  // For example "Tonwick 0.8.0 linux-x86_64". The updater compares both the version and the
  // platform in it with what it was offered, so the form must stay in step with the one it reads.
  return "Tonwick " + version + " " + platform;
}

// A release server on loopback HTTPS with a certificate and a maker's key made
// for the test, and a program folder at version 0.7.0 that an update replaces.
class UpdaterTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration: the folder first, since the
  // certificate and the keys are made in it, and the server last, since its handler uses the
  // members before it. The first publish() has to wait for the body because it needs the server's
  // origin.
  UpdaterTest()
      : certificate_(make_test_certificate(folder_.path())),
        keys_(make_minisign_key_pair(folder_.path(), "maker")),
        server_(certificate_.certificate, certificate_.key, [this](const std::string& path) { return answer(path); }) {
    lay_down(program_folder_, program_entries("0.7.0"));
    // Taken right after the old program is laid down; failed installs are measured against it.
    old_program_ = folder_snapshot(program_folder_);
    write_package(package_, program_entries("0.8.0"));
    publish("0.8.0", signed_release(package_));
  }

  // The signature of `package` as the maker's script makes it for `version`.
  std::string signed_release(const std::filesystem::path& package, const std::string& version = "0.8.0",
                             SignatureForm form = SignatureForm::prehashed) {
    // The signed comment names kPlatform. Cases for another platform, another key or no release
    // call minisign_signature themselves.
    return minisign_signature(keys_, package, form, release_comment(version));
  }

  // The description at the fixed path names the package for this test's platform.
  void publish(const std::string& version, const std::string& signature) {
    // The signature is taken as given and not checked, so a test can publish a wrong one. The
    // package address stays the same for every version.
    Json description = {{"version", version},
                        {"date", "2025-05-01T09:00:00Z"},
                        {"notes", "- Faster\n## Fixes"},
                        {"platforms", {{kPlatform, {{"url", server_.origin() + "/packages/next.tar.gz"},
                                                    {"signature", signature}}}}}};
    // Shares its lock with answer(), which reads the description when the server is asked.
    std::lock_guard lock(mutex_);
    description_ = description.dump();
  }

  TestAnswer answer(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (path == "/tonwick/updates/windows/latest.json") {
      // An answer set by the test goes before the usual one, here and for the package below.
      if (description_answer_) return *description_answer_;
      return TestAnswer{.body = description_};
    }
    if (path == "/packages/next.tar.gz") {
      if (package_answer_) return *package_answer_;
      // Served from disk, so a test that rewrites the package changes what is sent; it must then
      // publish a new signature too.
      return TestAnswer{.body_file = package_};
    }
    return TestAnswer{.status = 404, .body = "not here"};
  }

  // Makes a new Updater each time. A test that goes from check to download and on to installed()
  // keeps one object for all of it.
  Updater updater(std::string current_version = "0.7.0") const {
    return Updater(UpdaterSettings{.endpoint = server_.origin() + "/tonwick/updates/windows/latest.json",
                                   .public_key = keys_.public_key,
                                   .current_version = std::move(current_version)},
                   UpdaterSeams{.https = {.trusted_certificates = certificate_.certificate},
                                .program_folder = program_folder_,
                                .platform = kPlatform});
  }

  // Folds a failed check, a missing offer and a failed install into one error, so that the tables
  // below can hold a single expected text whatever step fails.
  std::expected<void, std::string> install() {
    Updater updating = updater();
    auto offer = updating.check({});
    if (!offer) return std::unexpected(offer.error());
    if (!*offer) return std::unexpected(std::string("nothing offered"));
    return updating.download_and_install(**offer, InstallProgress{});
  }

  // What an install that failed must leave: the old program as it was and no staging folder.
  void expect_nothing_installed() {
    EXPECT_EQ(folder_snapshot(program_folder_), old_program_);
    expect_only_the_program_folder();
  }

  // Staging folders are made beside the program folder, so listing the parent shows any that were
  // left.
  void expect_only_the_program_folder() {
    EXPECT_EQ(names_in(program_folder_.parent_path()), std::vector<std::string>{"tonwick"});
  }

  TempFolder folder_;
  TestCertificate certificate_;
  MinisignKeyPair keys_;
  // Lies one level down in `lib`, apart from the package, the certificate and the keys, so that
  // `lib` holds nothing but the program and what the updater puts there.
  std::filesystem::path program_folder_ = folder_.path() / "lib" / "tonwick";
  std::filesystem::path package_ = folder_.path() / "next.tar.gz";
  std::map<std::string, std::string> old_program_;
  std::mutex mutex_;
  std::string description_;
  std::optional<TestAnswer> description_answer_;
  std::optional<TestAnswer> package_answer_;
  HttpsTestServer server_;  // last: stops before what it serves goes
};

TEST_F(UpdaterTest, OffersANewerReleaseWithItsDescription) {
  const auto offer = updater().check({});
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->current_version, "0.7.0");
  EXPECT_EQ((*offer)->version, "0.8.0");
  EXPECT_EQ((*offer)->date, "2025-05-01T09:00:00Z");
  EXPECT_EQ((*offer)->notes, "- Faster\n## Fixes");
  EXPECT_EQ((*offer)->package_url, server_.origin() + "/packages/next.tar.gz");
}

TEST_F(UpdaterTest, OffersNothingWhenTheRunningVersionIsAsNewOrNewer) {
  // The first version equals the published 0.8.0: an offer needs a strictly newer release.
  for (const char* running : {"0.8.0", "0.8.1", "1.0.0"}) {
    const auto offer = updater(running).check({});
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_FALSE(*offer) << running;
  }
}

TEST_F(UpdaterTest, InstallsAGoodPackageAndKeepsTheOldFolderUntilTheNewProgramConfirms) {
  Updater updating = updater();
  const auto offer = updating.check({});
  ASSERT_TRUE(offer && *offer);
  ASSERT_TRUE(updating.download_and_install(**offer, InstallProgress{}));
  // The new program laid down directly from its entries, as the measure for what the updater
  // unpacked from the package.
  const TempFolder reference;
  lay_down(reference.path(), program_entries("0.8.0"));
  EXPECT_EQ(folder_snapshot(program_folder_), folder_snapshot(reference.path()));

  // The old folder waits in the staging folder, marked for the new program's trial.
  const auto installed = updating.installed();
  ASSERT_TRUE(installed);
  // The updater reports the path with symbolic links resolved, so the expected path has to be
  // resolved as well.
  EXPECT_EQ(installed->program_folder, std::filesystem::canonical(program_folder_));
  EXPECT_EQ(installed->staging.parent_path(), installed->program_folder.parent_path());
  EXPECT_EQ(folder_snapshot(installed->previous), old_program_);
  // A snapshot entry is the file's mode in decimal, a colon and the content. S_IFREG | 0644 is
  // 32768 + 420, so the expected text is "33188:0.8.0".
  EXPECT_EQ(folder_snapshot(installed->staging).at("trial"), std::to_string(S_IFREG | 0644) + ":0.8.0");
  // A start-up sweep leaves it; the new program's confirmation removes it.
  EXPECT_FALSE(sweep_update_leftovers(program_folder_));
  EXPECT_TRUE(std::filesystem::exists(installed->previous));
  confirm_installed_update(program_folder_);
  expect_only_the_program_folder();
  EXPECT_EQ(folder_snapshot(program_folder_), folder_snapshot(reference.path()));
}

TEST_F(UpdaterTest, ADownloadedPackageChangesNothingUntilItIsInstalled) {
  Updater updating = updater();
  const auto offer = updating.check({});
  ASSERT_TRUE(offer && *offer);
  {
    // The inner block ends the life of this download, and its destruction is what removes the
    // staging folder. While it lives only the program folder is compared, as the staging folder
    // may still lie beside it.
    auto downloaded = updating.download(**offer, InstallProgress{});
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(folder_snapshot(program_folder_), old_program_);
  }
  // Dropped without an install: the download goes, the old program stays.
  expect_nothing_installed();
  // The same offer serves again after the first download was dropped, without a new check.
  auto downloaded = updating.download(**offer, InstallProgress{});
  ASSERT_TRUE(downloaded) << downloaded.error();
  ASSERT_TRUE((*downloaded)->install());
  EXPECT_NE(folder_snapshot(program_folder_), old_program_);
}

TEST_F(UpdaterTest, InstallsAPackageSignedInTheLegacyForm) {
  // In minisign's legacy form the key signs the file's bytes themselves and not their hash. Both
  // forms must be accepted.
  publish("0.8.0", signed_release(package_, "0.8.0", SignatureForm::legacy));
  const auto installed = install();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_NE(folder_snapshot(program_folder_), old_program_);
}

TEST_F(UpdaterTest, ReportsTheDownloadOverItsProgress) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "with a content length" : "without a content length");
    // The first round has installed 0.8.0, so the old program is put back for the second.
    lay_down(program_folder_, program_entries("0.7.0"));
    package_answer_ = TestAnswer{.body_file = package_, .announce_length = announced};
    std::vector<std::string> events;
    std::uint64_t received = 0;
    // Chunks are only added up, since how many there are depends on the transfer. What must hold
    // is their sum, and one start and one end around them.
    const InstallProgress progress{
        .started =
            [&](std::optional<std::uint64_t> length) {
              events.push_back("Started " + (length ? std::to_string(*length) : std::string("?")));
            },
        .chunk = [&](std::uint64_t length) { received += length; },
        .finished = [&] { events.push_back("Finished"); }};
    Updater updating = updater();
    const auto offer = updating.check({});
    ASSERT_TRUE(offer && *offer);
    ASSERT_TRUE(updating.download_and_install(**offer, progress));
    const auto size = std::filesystem::file_size(package_);
    // The start carries the package's size when the server announces it and "?" when it does not;
    // the bytes received must come to the file's size either way.
    EXPECT_EQ(events, (std::vector<std::string>{"Started " + (announced ? std::to_string(size) : "?"), "Finished"}));
    EXPECT_EQ(received, size);
  }
}

// Every package that is not the offered release, signed with the build's key
// for this platform, is refused and installs nothing.
TEST_F(UpdaterTest, InstallsNothingFromAPackageThatIsNotTheOfferedRelease) {
  const MinisignKeyPair other = make_minisign_key_pair(folder_.path(), "other");
  const std::string good_signature = signed_release(package_);
  const TempFolder served_folder;
  const std::filesystem::path tampered = served_folder.path() / "tampered.tar.gz";
  std::filesystem::copy_file(package_, tampered);
  // Overwrites the single byte at offset 40. Opening for input and output keeps the rest of the
  // file, where output alone would empty it, so the length stays the same and the signature has to
  // tell the difference.
  std::fstream(tampered, std::ios::in | std::ios::out | std::ios::binary).seekp(40).put('\x5a');
  const std::filesystem::path older = served_folder.path() / "older.tar.gz";
  write_package(older, program_entries("0.6.0"));
  std::string forged = good_signature;
  // Changes only the version in the signature's text and leaves the signature of the package as it
  // was. The expected error is about the comment and not about 0.9.0 against 0.8.0, so the comment
  // must be verified before its version is used.
  forged.replace(forged.find(release_comment("0.8.0")), release_comment("0.8.0").size(), release_comment("0.9.0"));
  struct Case {
    const char* name;
    std::string signature;
    // Empty when the fixture's own package is served.
    std::optional<std::filesystem::path> served;
    std::string error;
  };
  // Each case breaks one link between key, package, version and platform, and the error must name
  // that link. In the older release, package and signature fit each other and the key is right;
  // only the signed version, 0.6.0 against the offered 0.8.0, gives it away.
  const std::vector<Case> cases = {
      {"tampered package", good_signature, tampered, "update_refused: the package's signature does not match it"},
      {"another key", minisign_signature(other, package_, SignatureForm::prehashed, release_comment("0.8.0")), {},
       "update_refused: the package is signed with another key"},
      {"missing signature", "", {}, "update_refused: the package has no signature"},
      {"older release offered as newer", minisign_signature(keys_, older, SignatureForm::prehashed,
                                                            release_comment("0.6.0")),
       older, "update_refused: the package's signed version 0.6.0 does not match the offered version 0.8.0"},
      {"another platform", minisign_signature(keys_, package_, SignatureForm::prehashed,
                                              release_comment("0.8.0", "linux-aarch64")),
       {}, "update_refused: the package is signed for linux-aarch64, not for linux-x86_64"},
      {"no release named", minisign_signature(keys_, package_), {},
       "update_refused: the package's signature names no version and platform"},
      {"forged trusted comment", forged, {}, "update_refused: the signature's trusted comment does not verify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.8.0", c.signature);
    // Assigned in every round, also to nothing, or the package of the case before would be served
    // again.
    package_answer_ = c.served ? std::optional<TestAnswer>(TestAnswer{.body_file = *c.served}) : std::nullopt;
    const auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    // As each case must leave the old program whole, the next one can start without laying it down
    // anew.
    expect_nothing_installed();
  }
}

TEST_F(UpdaterTest, InstallsNothingWhenTheTransferGoesWrong) {
  const auto size = std::filesystem::file_size(package_);
  struct Case {
    const char* name;
    // Each case sets one of the two answers. The other falls back to the good one, so the failure
    // comes from the step under test.
    std::optional<TestAnswer> description;
    std::optional<TestAnswer> package;
    std::string error;
  };
  // The limit is passed by a single byte. Without an announced length it can be noticed only by
  // counting what arrives. The redirect points to its own path, so it never ends by itself. The
  // last two texts stop after the colon, as the rest comes from the transfer.
  const std::vector<Case> cases = {
      {"oversized description", TestAnswer{.body = std::string(kDescriptionLimit + 1, ' ')}, {},
       "update_download_failed: cannot download the release description: it is larger than 1 MiB"},
      {"oversized description of unknown length",
       TestAnswer{.body = std::string(kDescriptionLimit + 1, ' '), .announce_length = false}, {},
       "update_download_failed: cannot download the release description: it is larger than 1 MiB"},
      {"redirect loop", TestAnswer{.status = 302, .headers = {{"Location", "/tonwick/updates/windows/latest.json"}}},
       {}, "update_download_failed: cannot download the release description: Maximum (5) redirects followed"},
      {"dropped connection", {}, TestAnswer{.body_file = package_, .drop_after = size / 2},
       "update_download_failed: cannot download the package: "},
      {"missing package", {}, TestAnswer{.status = 404}, "update_download_failed: cannot download the package: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are assigned in every round, which also clears what the case before had set.
    description_answer_ = c.description;
    package_answer_ = c.package;
    const auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    expect_nothing_installed();
  }
}

TEST_F(UpdaterTest, TrustsOnlyTheCertificatesItIsGiven) {
  const TempFolder other_folder;
  const TestCertificate other = make_test_certificate(other_folder.path(), "other");
  // Same server and same key as in the fixture; only the trusted certificate differs. The check
  // must fail while it fetches the description, before any signature matters.
  Updater updating(UpdaterSettings{.endpoint = server_.origin() + "/tonwick/updates/windows/latest.json",
                                   .public_key = keys_.public_key,
                                   .current_version = "0.7.0"},
                   UpdaterSeams{.https = {.trusted_certificates = other.certificate}, .program_folder = program_folder_});
  const auto offer = updating.check({});
  ASSERT_FALSE(offer);
  EXPECT_TRUE(offer.error().starts_with("update_download_failed: cannot download the release description: "))
      << offer.error();
}

TEST_F(UpdaterTest, RefusesPackagesThatLeaveTheFolder) {
  // Three ways out of the folder: a climbing path, an absolute path and a link that points
  // outside.
  for (const PackageEntry& hostile : std::vector<PackageEntry>{
           {.name = "../x", .content = "x"},
           {.name = "/tmp/tonwick-update-test-x", .content = "x"},
           {.name = "link", .kind = EntryKind::symlink, .content = "../../x"}}) {
    SCOPED_TRACE(hostile.name);
    std::vector<PackageEntry> entries = program_entries("0.8.0");
    // Added after the good entries, so a refusal has to leave nothing of those behind either.
    entries.push_back(hostile);
    write_package(package_, entries);
    // The package is signed anew with the right key. It passes the signature check, and the
    // refusal must come from its entries.
    publish("0.8.0", signed_release(package_));
    const auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with("update_refused: the package is refused: ")) << installed.error();
    expect_nothing_installed();
    // Look for the files themselves as well: an entry could be written outside and the install
    // still be refused.
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "lib" / "x"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/tonwick-update-test-x"));
  }
}

TEST(UpdaterSettings, ABuildWithoutAnUpdateServerSaysSo) {
  // No endpoint is set, so the check must end with this bare code and not with a failed download.
  Updater updating(UpdaterSettings{.current_version = "0.7.0"});
  const auto offer = updating.check({});
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error(), "update_server_unset");
}

// A program installed for the whole system: the check offers nothing that
// could only fail, and says so before it asks the server. Checked as a user who
// cannot change the folder: a child that gives up root, or a parent folder
// without write permission when the tests do not run as root.
TEST(UpdaterSettings, AProgramFolderThisUserCannotChangeOffersNoUpdate) {
  const TempFolder folder;
  const std::filesystem::path installed = folder.path() / "lib" / "tonwick";
  lay_down(installed, program_entries("0.7.0"));
  // Opens the whole path to other users. A temporary folder is often closed to all but its owner,
  // and the child could then not even reach the program folder.
  for (const auto& path : {folder.path(), installed.parent_path(), installed}) {
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  }
  const bool as_root = ::geteuid() == 0;
  // Exchanging the folder means renaming entries in its parent, so it is the parent's write
  // permission that counts. Root is not held back by these bits, hence the other way for root.
  if (!as_root) std::filesystem::permissions(installed.parent_path(), std::filesystem::perms(0555));
  int answer[2];
  ASSERT_EQ(::pipe(answer), 0);
  // Giving up root holds for the whole process and cannot be taken back, so a child does it and
  // sends its answer through the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is changed, the process may no longer change its group.
    // The exit code 2 makes the status check in the parent fail.
    if (as_root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    // If the check asked this address, the answer would be a failed download and not
    // `update_read_only`.
    Updater updating(UpdaterSettings{.endpoint = "https://127.0.0.1:9/tonwick/updates/windows/latest.json",
                                     .public_key = "unused",
                                     .current_version = "0.7.0"},
                     UpdaterSeams{.program_folder = installed});
    // The child leaves through _exit, so it runs no destructors; the folder's clean-up belongs to
    // the parent.
    const auto offer = updating.check({});
    const std::string text = offer ? "offered" : offer.error();
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  // The parent has closed its own writing end, so a child that ends without a word gives an end of
  // file here and not an endless wait.
  std::string text(4096, '\0');
  const ssize_t got = ::read(answer[0], text.data(), text.size());
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Given back before the assertions, so that the folder can be removed even when one of them
  // fails.
  std::filesystem::permissions(installed.parent_path(), std::filesystem::perms(0755));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A failed read gives -1, which counts as an empty answer.
  text.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  EXPECT_EQ(text, "update_read_only: " + installed.parent_path().string() + " (Permission denied (os error 13))");
}

}  // namespace
}  // namespace tonwick
