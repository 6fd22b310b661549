/*
 * Shortens replies to a page by writing a new value as changes to an older one the page still
 * holds. KeptValues::reply_for() picks the newest value known to both sides, and write_change()
 * walks the two together. An equal part is written as 0, a replaced one as {"v":...}, an object as
 * {"o":[...]} and an array as {"a":[...]}. Without a common value the whole text goes out. Each
 * new value is kept under a fresh id as a possible base for later replies.
 */
#include "platform/shell/kept_values.h"

#include "util/json_writer.h"

#include <algorithm>
#include <unordered_map>

namespace tonwick {
namespace {

using Kind = JsonPart::Kind;

// Declared ahead because object members recurse through it. Array elements do not: one that
// differs in any way is written whole.
void write_change(const JsonPart& before, const JsonPart& after, std::string& out);

void write_new(const JsonPart& value, std::string& out) {
  out.append("{\"v\":");
  value.append_to(out);
  out.push_back('}');
}

const JsonPart* member_named(const JsonPart& object, std::string_view name) {
  for (const auto& [member, part] : object.members()) {
    if (member == name) return part.get();
  }
  return nullptr;
}

// Lists the members of the new object in their order, unchanged ones included, so a removed member
// is simply absent. From {"a":1,"b":2} to {"a":1,"c":3} this writes {"o":[["a",0],["c",{"v":3}]]}.
void write_object_change(const JsonPart& before, const JsonPart& after, std::string& out) {
  out.append("{\"o\":[");
  bool first = true;
  for (const auto& [name, part] : after.members()) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('[');
    JsonWriter(out, JsonLayout::compact).string(name);
    out.push_back(',');
    if (const JsonPart* held = member_named(before, name)) {
      write_change(*held, *part, out);
    } else {
      write_new(*part, out);
    }
    out.push_back(']');
  }
  out.append("]}");
}

// Where each element of a new array stands in the held one: looked for first
// right after the element found before (the usual case: runs of unchanged
// elements), then anywhere, by address or by content.
class ElementFinder {
 public:
  explicit ElementFinder(const std::vector<JsonPartPtr>& held) : held_(held) {}

  std::optional<std::size_t> find(const JsonPart& element, std::size_t expected) {
    if (expected < held_.size() && same_parts(*held_[expected], element)) return expected;
    // The tables are built at the first miss, so an array that only grew at its end or stayed in
    // step pays for them at most once.
    if (!indexed_) index();
    if (const auto found = by_address_.find(&element); found != by_address_.end()) return found->second;
    const auto [first, last] = by_hash_.equal_range(element.hash());
    for (auto candidate = first; candidate != last; ++candidate) {
      // Different elements can share a hash, so each candidate is compared before its position is
      // trusted.
      if (same_parts(*held_[candidate->second], element)) return candidate->second;
    }
    return std::nullopt;
  }

 private:
  void index() {
    indexed_ = true;
    by_address_.reserve(held_.size());
    by_hash_.reserve(held_.size());
    for (std::size_t i = 0; i < held_.size(); ++i) {
      // The first position wins when the same part stands in the array twice.
      by_address_.emplace(held_[i].get(), i);
      by_hash_.emplace(held_[i]->hash(), i);
    }
  }

  // Held by reference: the array must outlive the finder.
  const std::vector<JsonPartPtr>& held_;
  bool indexed_ = false;
  std::unordered_map<const JsonPart*, std::size_t> by_address_;
  std::unordered_multimap<std::size_t, std::size_t> by_hash_;
};

// Writes copied stretches as [start,length] into the held array and new elements as {"v":...}.
// Held [A,B,C,D] and new [B,C,X,D] give [1,2], then X as a value, then [3,1]. A held element may
// be copied repeatedly: held [A] and new [A,A] give [0,1] twice.
void write_array_change(const JsonPart& before, const JsonPart& after, std::string& out) {
  ElementFinder finder(before.elements());
  out.append("{\"a\":[");
  bool first = true;
  const auto item = [&] {
    if (!first) out.push_back(',');
    first = false;
  };
  std::size_t run_start = 0;
  std::size_t run_length = 0;
  const auto end_run = [&] {
    if (run_length == 0) return;
    item();
    out.append("[").append(std::to_string(run_start)).append(",").append(std::to_string(run_length)).append("]");
    run_length = 0;
  };
  for (const JsonPartPtr& element : after.elements()) {
    const auto found = finder.find(*element, run_start + run_length);
    // The run grows only while the held positions stay consecutive; a jump closes it and starts
    // another.
    if (found && run_length > 0 && *found == run_start + run_length) {
      ++run_length;
    } else if (found) {
      end_run();
      run_start = *found;
      run_length = 1;
    } else {
      end_run();
      item();
      write_new(*element, out);
    }
  }
  // A run reaching the end of the array has not been written yet.
  end_run();
  out.append("]}");
}

void write_change(const JsonPart& before, const JsonPart& after, std::string& out) {
  if (same_parts(before, after)) {
    out.push_back('0');
  } else if (before.kind() == Kind::object && after.kind() == Kind::object) {
    write_object_change(before, after, out);
  } else if (before.kind() == Kind::array && after.kind() == Kind::array) {
    write_array_change(before, after, out);
  } else {
    write_new(after, out);
  }
}

}  // namespace

std::string change_text(const JsonPart& before, const JsonPart& after) {
  std::string out;
  write_change(before, after, out);
  return out;
}

PageReply KeptValues::reply_for(const CommandResult& result, const HeldValues& held) {
  // A result without parts cannot be compared, so its text goes out whole, with id 0 and no base,
  // and is not kept.
  if (!result.parts()) return PageReply{.kind = {}, .id = 0, .base = std::nullopt, .text = result.text()};
  std::deque<Kept>& kept = kept_[result.kind()];
  const Kept* base = nullptr;
  if (const auto ids = held.find(result.kind()); ids != held.end()) {
    for (const Kept& value : kept) {
      // Ids grow with each kept value, so the largest is the newest. If the page holds 3 and 5
      // while 5 and 6 are kept, the base is 5.
      if (std::ranges::find(ids->second, value.id) != ids->second.end() && (!base || value.id > base->id)) base = &value;
    }
  }
  PageReply reply{.kind = result.kind(), .id = 0, .base = std::nullopt, .text = {}};
  // An unchanged value keeps its id and adds nothing to the kept ones, so repeated equal results
  // do not push older bases out.
  if (base && same_parts(*base->value, *result.parts())) {
    reply.id = base->id;
    reply.base = base->id;
    reply.text = "0";
    return reply;
  }
  reply.id = next_id_++;
  if (base) {
    reply.base = base->id;
    reply.text = change_text(*base->value, *result.parts());
  } else {
    reply.text = result.parts()->whole_text();
  }
  // Added only after the change text is written: `base` points into this deque, and dropping the
  // oldest entry may remove the very value it points to. A page holding only dropped values gets
  // the whole text next time.
  kept.push_back(Kept{reply.id, result.parts()});
  if (kept.size() > kKeptPerKind) kept.pop_front();
  return reply;
}

}  // namespace tonwick
