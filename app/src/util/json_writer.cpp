/*
 * Turns JSON values into text by appending to one string, which is either the result or a buffer
 * drained into a sink. A stack with one flag per open container decides the commas, and its size
 * decides the indentation, so begin and end calls must pair up and a key must come directly before
 * its value. Numbers are formatted straight into room reserved in the output. Long record arrays
 * are split into batches that worker threads format with writers of their own, while the calling
 * thread puts them out in order. A caller with a sink must finish with flush().
 */
#include "util/json_writer.h"

#include "util/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tonwick {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Number formatting writes into a caller's buffer of at least kNumberRoom bytes.
constexpr std::size_t kNumberRoom = 32;

// Returns the end of the written text, with no terminator, so that calls can be chained. A 64-bit
// integer takes at most 20 characters, so the conversion always fits.
template <typename Number>
char* put_integer(char* at, Number value) {
  return std::to_chars(at, at + kNumberRoom, value).ptr;
}

// Magnitudes from 1e-5 up to (not including) 1e16 are written plain; the others take an exponent.
constexpr int kLowestPlainExponent = -5;
constexpr int kHighestPlainExponent = 15;

// The shortest round-trip digits of a finite double and its decimal exponent: value = d.ddd * 10^exponent.
struct ShortestDigits {
  // A double needs at most 17 significant digits to round-trip, so the array is never filled.
  char digits[20];
  int count = 0;
  int exponent = 0;
  bool negative = false;
};

// Takes apart the scientific form: 1500.0 gives "1.5e+03", hence digits "15", count 2 and exponent
// 3. The value must be finite, because the loop below runs until it meets an 'e', which "inf" and
// "nan" lack.
ShortestDigits shortest_digits(double value) {
  char text[kNumberRoom];
  const char* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  ShortestDigits result;
  const char* at = text;
  if (*at == '-') {
    result.negative = true;
    ++at;
  }
  for (; *at != 'e'; ++at) {
    if (*at != '.') result.digits[result.count++] = *at;
  }
  ++at;
  // The exponent is written with its sign even when positive, so this character is a sign and the
  // digits start after it.
  const bool negative_exponent = *at == '-';
  int exponent = 0;
  for (++at; at != end; ++at) exponent = exponent * 10 + (*at - '0');
  result.exponent = negative_exponent ? -exponent : exponent;
  return result;
}

// Places the point by the number of digits before it. Digits "15" with exponent -4 give
// whole_digits -3 and "0.00015"; with exponent 3 they give 4 and "1500.0"; with exponent 0 they
// give 1 and "1.5".
char* put_plain(char* at, const ShortestDigits& number) {
  const int whole_digits = number.exponent + 1;
  if (whole_digits <= 0) {  // 0.000ddd
    at = std::copy_n("0.", 2, at);
    at = std::fill_n(at, -whole_digits, '0');
    return std::copy_n(number.digits, number.count, at);
  }
  if (number.count <= whole_digits) {  // ddd000.0
    at = std::copy_n(number.digits, number.count, at);
    at = std::fill_n(at, whole_digits - number.count, '0');
    return std::copy_n(".0", 2, at);
  }
  at = std::copy_n(number.digits, whole_digits, at);  // dd.ddd
  *at++ = '.';
  return std::copy_n(number.digits + whole_digits, number.count - whole_digits, at);
}

// The exponent gets neither a plus sign nor leading zeros, and a single digit gets no ".0": 1e16
// becomes "1e16" and 1.5e-7 becomes "1.5e-7".
char* put_with_exponent(char* at, const ShortestDigits& number) {
  *at++ = number.digits[0];
  if (number.count > 1) {
    *at++ = '.';
    at = std::copy_n(number.digits + 1, number.count - 1, at);
  }
  *at++ = 'e';
  return std::to_chars(at, at + 8, number.exponent).ptr;
}

// Shortest round-trip digits; whole numbers keep ".0"; an exponent only for very small or large magnitudes.
char* put_double(char* at, double value) {
  // JSON has no spelling for infinity or NaN, and shortest_digits cannot take them.
  if (!std::isfinite(value)) return std::copy_n("null", 4, at);
  const ShortestDigits number = shortest_digits(value);
  // The digits hold only the magnitude, so the sign goes first; negative zero comes out as "-0.0".
  if (number.negative) *at++ = '-';
  const bool plain = value == 0.0 ||
                     (number.exponent >= kLowestPlainExponent && number.exponent <= kHighestPlainExponent);
  return plain ? put_plain(at, number) : put_with_exponent(at, number);
}

// A number or null; the caller has checked the kind.
char* put_scalar(char* at, const Json& scalar) {
  switch (scalar.type()) {
    case Json::value_t::number_unsigned:
      return put_integer(at, *scalar.get_ptr<const Json::number_unsigned_t*>());
    case Json::value_t::number_integer:
      return put_integer(at, *scalar.get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_float:
      return put_double(at, *scalar.get_ptr<const Json::number_float_t*>());
    default:
      return std::copy_n("null", 4, at);
  }
}

bool is_number_or_null(const Json& value) { return value.is_number() || value.is_null(); }

// Lets write_quoted skip the UTF-8 check for plain text. Without the cast, bytes from 0x80 up
// would be negative where char is signed and would pass as ASCII.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// Calls itself for nested arrays and objects, so stack use grows with the depth of the value.
void JsonWriter::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      null();
      return;
    case Json::value_t::boolean:
      boolean(value.get<bool>());
      return;
    case Json::value_t::string:
      string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
    case Json::value_t::number_float:
      write_scalars({&value, 1});
      return;
    case Json::value_t::array:
      write_array(value.get_ref<const Json::array_t&>());
      return;
    case Json::value_t::object:
      begin_object();
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        key(name);
        this->value(member);
      }
      end_object();
      return;
    default:
      null();  // binary values never occur in our documents
      return;
  }
}

void JsonWriter::write_array(const Json::array_t& elements) {
  begin_array();
  // An empty array passes this test too; write_scalars then adds nothing and the result is "[]".
  if (std::all_of(elements.begin(), elements.end(), is_number_or_null)) {
    write_scalars(elements);
  } else {
    for (const Json& element : elements) value(element);
  }
  end_array();
}

void JsonWriter::records(std::span<const Json> records) {
  begin_array();
  const unsigned threads = std::min(kMaxRecordThreads, std::thread::hardware_concurrency());
  // Threads start at 4 * 128 = 512 records. hardware_concurrency() may return 0 when the number is
  // unknown, and then the calling thread writes everything itself.
  if (records.size() >= 4 * kRecordBatch && threads >= 2) {
    std::vector<std::string> own_buffers;
    write_batches_in_parallel(records, threads, batch_buffers_ != nullptr ? *batch_buffers_ : own_buffers);
  } else {
    for (const Json& record : records) value(record);
  }
  end_array();
}

void JsonWriter::write_batches_in_parallel(std::span<const Json> records, unsigned threads,
                                           std::vector<std::string>& buffers) {
  // Batch i is formatted into buffers[i % window]; it is started only once batch
  // i - window has been put out, so a buffer is never in use twice.
  const std::size_t window = 2 * threads;
  // Rounded up: 600 records give 727 / 128 = 5 batches, the last holding 600 - 512 = 88 records.
  const std::size_t count = (records.size() + kRecordBatch - 1) / kRecordBatch;
  if (buffers.size() < window) buffers.resize(window);
  std::vector<char> done(count, false);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  std::size_t put_out = 0;

  const auto format_batches = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      // With 4 threads the window is 8, so batch 8 waits until batch 0 has been put out, as both
      // use buffers[0].
      changed.wait(lock, [&] { return next == count || next < put_out + window; });
      if (next == count) return;
      const std::size_t index = next++;
      // Formatting runs without the lock; otherwise the workers would take turns instead of
      // working side by side.
      lock.unlock();
      std::string& text = buffers[index % window];
      text.clear();
      // Has no sink, so the batch stays whole in its buffer until the calling thread takes it.
      JsonWriter fragment(text, layout_);
      fragment.has_elements_ = has_elements_;  // the same nesting, so the same separators
      // Later batches follow at least one record and must start with a comma.
      if (index > 0) fragment.has_elements_.back() = true;
      const std::size_t first = index * kRecordBatch;
      for (const Json& record : records.subspan(first, std::min(kRecordBatch, records.size() - first))) {
        fragment.value(record);
      }
      lock.lock();
      done[index] = true;
      changed.notify_all();
    }
  };

  // Declared after the mutex, the condition and the counters, so that the threads are joined
  // before these are destroyed.
  std::vector<std::jthread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.emplace_back(format_batches);
  for (std::size_t index = 0; index < count; ++index) {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return done[index] != 0; });
    }
    // Read without the lock: the worker set done under the mutex after filling the buffer, and the
    // buffer is not reused until put_out has moved past this batch.
    put_text(buffers[index % window]);
    {
      std::lock_guard lock(mutex);
      ++put_out;
    }
    changed.notify_all();
  }
  // The fragments only changed their own flags; end_array needs this one to put the bracket on a
  // new line.
  has_elements_.back() = true;
}

// Text already formatted for this place in the document.
void JsonWriter::put_text(std::string_view text) {
  if (sink_ == nullptr) {
    out_.append(text);
    return;
  }
  // Text already buffered comes earlier in the document, so it has to reach the sink first.
  flush();
  sink_->write(text);
}

void JsonWriter::write_scalars(std::span<const Json> scalars) {
  // All separators and numbers formatted straight into the output in one pass: a
  // library is mostly arrays of numbers.
  const std::size_t start = out_.size();
  const std::size_t separator_room = 2 + std::min(2 * has_elements_.size(), kSeparatorRoom - 2);
  // Reserves the worst case and then cuts the string to the length returned. Directly inside a
  // top-level array, that is 4 bytes of separator plus 32 for each number.
  out_.resize_and_overwrite(start + scalars.size() * (separator_room + kNumberRoom), [&](char* text, std::size_t) {
    char* at = text + start;
    for (const Json& scalar : scalars) {
      at += put_separator(at);
      at = put_scalar(at, scalar);
    }
    return static_cast<std::size_t>(at - text);
  });
}

void JsonWriter::string(std::string_view text) {
  before_value();
  write_quoted(text);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
  const Json number(value);
  write_scalars({&number, 1});
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_elements_.push_back(false);
}

// Must be called inside an open object. It writes the separator itself and sets after_key_, so
// that the value that follows adds no second comma.
void JsonWriter::key(std::string_view name) {
  if (has_elements_.back()) out_.push_back(',');
  has_elements_.back() = true;
  new_line(has_elements_.size());
  write_quoted(name);
  out_.append(layout_ == JsonLayout::indented ? ": " : ":");
  after_key_ = true;
}

void JsonWriter::end_object() { end_container('}'); }

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_elements_.push_back(false);
}

void JsonWriter::end_array() { end_container(']'); }

void JsonWriter::before_value() {
  char separator[kSeparatorRoom];
  out_.append(separator, put_separator(separator));
}

// Needs kSeparatorRoom bytes at `at` and returns the length used. It also marks the container as
// non-empty, so it must run exactly once for each value.
std::size_t JsonWriter::put_separator(char* at) {
  if (after_key_) {
    after_key_ = false;
    return 0;
  }
  if (has_elements_.empty()) return 0;  // the top-level value
  std::size_t length = 0;
  if (has_elements_.back()) at[length++] = ',';
  has_elements_.back() = true;
  if (layout_ == JsonLayout::indented) length += put_line_break(at + length, has_elements_.size());
  return length;
}

void JsonWriter::new_line(std::size_t depth) {
  if (layout_ != JsonLayout::indented) return;
  char line_break[kSeparatorRoom];
  out_.append(line_break, put_line_break(line_break, depth));
}

std::size_t JsonWriter::put_line_break(char* at, std::size_t depth) {
  // The cap of 256 spaces is reached at depth 128; beyond that the indentation stops growing,
  // which keeps it within the callers' buffers.
  const std::size_t width = std::min(2 * depth, kSeparatorRoom - 2);  // deeper text is refused when read
  at[0] = '\n';
  std::fill_n(at + 1, width, ' ');
  return 1 + width;
}

// The level is popped before the line break, so the bracket lines up with the line that opened the
// container. An empty one closes on the same line.
void JsonWriter::end_container(char closing) {
  const bool had_elements = has_elements_.back();
  has_elements_.pop_back();
  if (had_elements) new_line(has_elements_.size());
  out_.push_back(closing);
  if (sink_ != nullptr && out_.size() >= kSinkChunk) flush();
}

// Without a sink the string is the result itself and must not be cleared.
void JsonWriter::flush() {
  if (sink_ == nullptr) return;
  sink_->write(out_);
  out_.clear();
}

void JsonWriter::write_quoted(std::string_view text) {
  // Declared outside the branch because `text` views it until the end of the function.
  std::string repaired;
  if (!is_ascii(text) && !is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  out_.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Unescaped bytes, including those of multi-byte characters, are left to be appended as one
    // run at the next escape or at the end.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      default:
        // Only control characters below 0x20 get here, so two hex digits suffice: 0x1f gives 1 and
        // f.
        out_.append("\\u00");
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 0x0f]);
    }
  }
  out_.append(text.substr(run_start));
  out_.push_back('"');
}

void JsonMembers::set(std::string_view name, Json value) {
  members_.insert_or_assign(std::string(name), std::move(value));
}

// Keeps only a view, so the records must stay alive and in place until write() or to_value() has
// run.
void JsonMembers::set_records(std::string_view name, std::span<const Json> records) {
  members_.insert_or_assign(std::string(name), records);
}

void JsonMembers::write(JsonWriter& writer) const {
  writer.begin_object();
  for (const auto& [name, member] : members_) {
    writer.key(name);
    if (const Json* value = std::get_if<Json>(&member)) {
      writer.value(*value);
    } else {
      writer.records(std::get<std::span<const Json>>(member));
    }
  }
  writer.end_object();
}

// Moves the plain values out of the map, which is why it can only be called on an expiring object.
Json JsonMembers::to_value() && {
  Json object = Json::object();
  for (auto& [name, member] : members_) {
    if (Json* value = std::get_if<Json>(&member)) {
      object[name] = std::move(*value);
    } else {
      const auto records = std::get<std::span<const Json>>(member);
      object[name] = Json::array_t(records.begin(), records.end());
    }
  }
  return object;
}

std::string to_indented_json(const Json& value) {
  std::string out;
  JsonWriter(out, JsonLayout::indented).value(value);
  return out;
}

std::string to_compact_json(const Json& value) {
  std::string out;
  JsonWriter(out, JsonLayout::compact).value(value);
  return out;
}

std::string format_json_double(double value) {
  char text[kNumberRoom];
  return std::string(text, put_double(text, value));
}

}  // namespace tonwick
