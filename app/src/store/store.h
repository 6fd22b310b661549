#pragma once

#include "audio/clip_summary.h"
#include "store/database.h"
#include "util/folder_handle.h"
#include "util/json.h"
#include "util/json_parts.h"
#include "util/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tonwick {

// The library's place in the data folder: its file, and the folder of take files
// named "<take id>.wav".
inline constexpr std::string_view kLibraryFileName = "library.json";
inline constexpr std::string_view kAudioFolderName = "audio";

// Whether `name` is a take file's name as take_audio_path makes it.
bool is_take_file_name(std::string_view name);

// The open library: "library.json" and the "audio" folder of take files in the
// data folder, plus run-time state that is never saved. Every operation runs
// while the caller holds the application lock; the store has no lock of its own.
class Store {
 public:
  using ToolResult = std::expected<Json, std::string>;
  // Runs one library tool against the store; may change it freely (see run_tool).
  using ToolExecutor =
      std::function<ToolResult(Store& store, std::string_view name, const Json& arguments, bool local)>;

  // Creates "audio" and reads "library.json" (defaults when the file is missing).
  // The data folder and "audio" are opened once, here: the library and the take
  // files are written and read through those handles from then on, so that a
  // rename of either folder, or a link put in its place, while the program runs
  // does not move them.
  static std::expected<Store, std::string> open(const std::filesystem::path& root);

  // Replaces "library.json" atomically with `db`; the operating system's error text on failure.
  std::expected<void, std::string> save();

  // One tool call as one transaction: refused while the assistant's access is off,
  // rolled back when it fails, a preview only for a "classify_recordings" dry run,
  // saved only when the library changed.
  ToolResult run_tool(std::string_view name, const Json& arguments, bool local);
  ToolResult run_tool_with(const ToolExecutor& executor, std::string_view name, const Json& arguments, bool local);

  // The store's own library tools.
  ToolResult execute_tool(std::string_view name, const Json& arguments, bool local);

  // Stores a finished take: its WAV file first, then the record, the session event and the save.
  ToolResult add_recording(const ClipSummary& clip, std::string_view wav_bytes, std::string_view title,
                           bool imported);
  // The two halves of add_recording, for a take whose save may have to be tried
  // again later: its record as of now (its time, the active session and its
  // metadata), and the storing of such a record with the take's WAV bytes.
  Json new_take_record(const ClipSummary& clip, std::string_view title, bool imported) const;
  ToolResult store_take(const Json& record, std::string_view wav_bytes);

  // "<root>/audio/<id>.wav" for an id that parses as a UUID, else "invalid_take_id":
  // where the take lies, to show to the user and to other programs.
  std::expected<std::filesystem::path, std::string> take_audio_path(std::string_view id) const;
  // The bytes of the take's file, read through the folder "audio" opened at the
  // start (a link in the file's place is not followed); the errno value on
  // failure (ENOENT for an id that take_audio_path refuses).
  std::expected<std::string, int> read_take(std::string_view id) const;

  // The library view the user interface renders, as a value and as members that
  // reference the library's records (for writing it as text without copies).
  Json snapshot() const;
  JsonMembers library_view() const;
  // The members of the library view that come from the library file, as parts in
  // ascending order of their names, each list with one part per record. They are
  // written again only after the library changed, and shared until then.
  const std::vector<JsonPartMember>& saved_view_parts();
  // The other members of the library view: those that live only while the program runs.
  std::vector<std::pair<std::string, Json>> run_time_view() const;

  // Changes whenever `db` may have changed: every change of `db` ends in save() or
  // in putting back what was there before, and both count. Code that changes `db`
  // in another way calls mark_changed().
  std::uint64_t revision() const { return revision_; }
  void mark_changed() { ++revision_; }

  // Appends an event to the session with that id (nothing when there is none); the caller saves.
  void append_session_event(std::string_view session_id, std::string_view type,
                            std::optional<std::string_view> take_id);
  // The session's events after the cursor in `arguments`.
  ToolResult events_after(const Json& arguments, bool local) const;

  // Lookups with the assistant's visibility rules; the index into sessions or recordings.
  std::expected<std::size_t, std::string> find_session(std::string_view id, bool local) const;
  std::expected<std::size_t, std::string> find_recording(std::string_view id, bool local) const;
  std::expected<std::pair<std::size_t, std::size_t>, std::string> resolve_session_take(const Json& arguments,
                                                                                       bool local) const;

  const std::filesystem::path& root() const { return root_; }

  Database db;
  std::vector<std::string> comparison_take_ids;
  std::string access_epoch;
  std::optional<std::string> active_session;
  std::optional<std::string> selected_memo;
  std::optional<std::string> comparison_session_id;
  std::set<std::string> audio_grants;  // "<session id>:<take id>"

 private:
  Store(std::filesystem::path root, FolderHandle folder, FolderHandle audio, Database database);

  std::filesystem::path root_;
  FolderHandle folder_;
  FolderHandle audio_;
  JsonScratch text_scratch_;  // kept between saves so that its pages stay mapped
  std::uint64_t revision_ = 0;
  std::uint64_t parts_revision_ = 0;
  std::vector<JsonPartMember> saved_view_parts_;
};

// The member as text when it is a non-blank string, else "missing_<member>".
std::expected<std::string, std::string> required_string_arg(const Json& arguments, std::string_view member);
// The member's text when it is a string, else "".
std::string optional_string_arg(const Json& object, std::string_view member);

}  // namespace tonwick
