/*
 * Builds immutable trees of JSON text and compares them cheaply. Each factory computes the hash
 * and the exact text length bottom-up from the parts it is given, so a finished part needs no
 * further walk to answer either. append_to writes the text from the same tree, and its output has
 * to match the length computed by the factories byte for byte. same_parts uses pointer, hash and
 * length to settle most of the work before it looks at content.
 */
#include "util/json_parts.h"

#include "util/json.h"
#include "util/json_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

namespace tonwick {
namespace {

// Below this many records the calling thread writes them all, without starting any worker.
constexpr std::size_t kParallelRecords = 512;
constexpr unsigned kMaxRecordThreads = 4;

// Mixes `value` into `seed` so that order counts: the elements a, b and b, a lead to different
// hashes in practice.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

// The name as append_to writes it, quotes and escapes included; object() needs its length, which
// can exceed that of the raw name.
std::string quoted_name(std::string_view name) {
  std::string out;
  JsonWriter(out, JsonLayout::compact).string(name);
  return out;
}

}  // namespace

JsonPartPtr JsonPart::text(std::string json) {
  // Hash and size are taken before the text is moved into the part.
  const std::size_t hash = combine(text_hash(json), static_cast<std::size_t>(Kind::text));
  const std::size_t size = json.size();
  return std::make_shared<const JsonPart>(std::move(json), hash, size);
}

JsonPartPtr JsonPart::value(const Json& value) { return text(to_compact_json(value)); }

JsonPartPtr JsonPart::object(std::vector<JsonPartMember> members) {
  std::size_t hash = static_cast<std::size_t>(Kind::object);
  // Two braces and a comma between members. {"a":1,"b":2} gives 2 + 1, then 3 + 1 + 1 for each
  // member, 13 bytes in all.
  std::size_t size = 2 + (members.empty() ? 0 : members.size() - 1);
  for (const auto& [name, part] : members) {
    hash = combine(combine(hash, text_hash(name)), part->hash());
    size += quoted_name(name).size() + 1 + part->size();
  }
  return std::make_shared<const JsonPart>(std::move(members), hash, size);
}

JsonPartPtr JsonPart::array(std::vector<JsonPartPtr> elements) {
  std::size_t hash = static_cast<std::size_t>(Kind::array);
  std::size_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
  for (const JsonPartPtr& element : elements) {
    hash = combine(hash, element->hash());
    size += element->size();
  }
  return std::make_shared<const JsonPart>(std::move(elements), hash, size);
}

JsonPartPtr JsonPart::split(const Json& value, int levels) {
  // At level 0, or for a scalar, the rest becomes one text. {"a":[1,2]} split with 1 level has the
  // text [1,2] as its member; with 2 levels, 1 and 2 are parts too. Splits with different levels
  // can therefore compare unequal under same_parts.
  if (levels <= 0 || !value.is_structured()) return JsonPart::value(value);
  if (value.is_array()) {
    std::vector<JsonPartPtr> elements;
    elements.reserve(value.size());
    for (const Json& element : value) elements.push_back(split(element, levels - 1));
    return array(std::move(elements));
  }
  std::vector<JsonPartMember> members;
  members.reserve(value.size());
  for (const auto& [name, member] : value.items()) members.emplace_back(name, split(member, levels - 1));
  return object(std::move(members));
}

JsonPartPtr JsonPart::records(std::span<const Json> records) {
  // Sized in advance so that each thread assigns its own slots; the vector does not grow and needs
  // no lock.
  std::vector<JsonPartPtr> elements(records.size());
  const auto write_range = [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) elements[i] = value(records[i]);
  };
  // hardware_concurrency may return 0 when the count is unknown, which here becomes 1 and so the
  // serial path.
  const unsigned threads = std::min(kMaxRecordThreads, std::max(1u, std::thread::hardware_concurrency()));
  if (records.size() < kParallelRecords || threads < 2) {
    write_range(0, records.size());
  } else {
    // Rounded up so that no record is left over: 1001 records on 4 threads give 251 each, with 248
    // in the last range. The calling thread takes the first range.
    const std::size_t per_thread = (records.size() + threads - 1) / threads;
    // The jthreads join when this block ends, so all slots are filled before array() reads them.
    std::vector<std::jthread> workers;
    for (std::size_t first = per_thread; first < records.size(); first += per_thread) {
      workers.emplace_back(write_range, first, std::min(records.size(), first + per_thread));
    }
    write_range(0, per_thread);
  }
  return array(std::move(elements));
}

std::string JsonPart::whole_text() const {
  std::string out;
  out.reserve(size_);
  append_to(out);
  return out;
}

void JsonPart::append_to(std::string& out) const {
  switch (kind()) {
    case Kind::text:
      out.append(json_text());
      return;
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [name, part] : members()) {
        if (!first) out.push_back(',');
        first = false;
        JsonWriter(out, JsonLayout::compact).string(name);
        out.push_back(':');
        part->append_to(out);
      }
      out.push_back('}');
      return;
    }
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const JsonPartPtr& element : elements()) {
        if (!first) out.push_back(',');
        first = false;
        element->append_to(out);
      }
      out.push_back(']');
      return;
    }
  }
}

bool same_parts(const JsonPart& a, const JsonPart& b) {
  if (&a == &b) return true;
  // Differing hashes or sizes prove a difference, but equal ones do not prove equality, so the
  // content is still compared below.
  if (a.hash_ != b.hash_ || a.size_ != b.size_ || a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonPart::Kind::text:
      return a.json_text() == b.json_text();
    case JsonPart::Kind::object:
      return std::ranges::equal(a.members(), b.members(), [](const JsonPartMember& x, const JsonPartMember& y) {
        // The recursion stops at once at a part that both trees share, so mostly shared trees
        // compare quickly.
        return x.first == y.first && same_parts(*x.second, *y.second);
      });
    case JsonPart::Kind::array:
      return std::ranges::equal(a.elements(), b.elements(),
                                [](const JsonPartPtr& x, const JsonPartPtr& y) { return same_parts(*x, *y); });
  }
  return false;
}

}  // namespace tonwick
