/*
 * Turns the server's JSON text into a version with optional date and notes, and separately into
 * the package of one platform. Both public functions take the raw text and parse it anew through
 * description_object(), so neither depends on the other having run. parse_release_description()
 * does not look at "platforms"; gaps there show up in release_package().
 */
#include "platform/updater/release_description.h"

#include "util/json.h"
#include "util/json_reader.h"

#include <sys/utsname.h>

namespace tonwick {
namespace {

std::string invalid(std::string_view why) { return "the release description is not valid: " + std::string(why); }

std::expected<Json, std::string> description_object(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(invalid(parsed.error()));
  if (!parsed->is_object()) return std::unexpected(invalid("it is no JSON object"));
  return std::move(*parsed);
}

// Has three outcomes: an error for a value of the wrong type, nothing for an absent or null
// member, else the text.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, std::string_view name) {
  const Json* member = find_member(object, name);
  if (member == nullptr || member->is_null()) return std::nullopt;
  if (!member->is_string()) return std::unexpected(invalid("\"" + std::string(name) + "\" is no text"));
  return member->get<std::string>();
}

}  // namespace

std::expected<ReleaseDescription, std::string> parse_release_description(std::string_view text) {
  const auto object = description_object(text);
  if (!object) return std::unexpected(object.error());
  const auto version = string_member(*object, "version");
  if (!version) return std::unexpected(invalid("it names no \"version\""));
  auto date = optional_text(*object, "date");
  if (!date) return std::unexpected(date.error());
  auto notes = optional_text(*object, "notes");
  if (!notes) return std::unexpected(notes.error());
  // `raw` keeps the whole text, platforms included, in the form release_package() takes.
  return ReleaseDescription{.version = std::string(*version),
                            .date = std::move(*date),
                            .notes = std::move(*notes),
                            .raw = std::string(text)};
}

std::expected<ReleasePackage, std::string> release_package(std::string_view description, std::string_view platform) {
  const auto object = description_object(description);
  if (!object) return std::unexpected(object.error());
  const Json* platforms = find_member(*object, "platforms");
  // A missing "platforms", one that is no object and one without this platform all end in the same
  // answer: no package for it.
  const Json* entry = platforms != nullptr && platforms->is_object() ? find_member(*platforms, platform) : nullptr;
  if (entry == nullptr || !entry->is_object()) {
    return std::unexpected("the release has no package for " + std::string(platform));
  }
  const auto url = string_member(*entry, "url");
  if (!url || url->empty()) return std::unexpected(invalid("the package for " + std::string(platform) + " has no \"url\""));
  // A missing signature is no error at this point; it comes back as an empty text.
  const auto signature = string_member(*entry, "signature");
  return ReleasePackage{.url = std::string(*url), .signature = std::string(signature.value_or(""))};
}

// The result has to equal a key under "platforms" exactly. If uname fails, "linux-unknown" stands
// in.
std::string this_platform() {
  struct utsname name {};
  if (uname(&name) != 0) return "linux-unknown";
  return "linux-" + std::string(name.machine);
}

}  // namespace tonwick
