#pragma once

#include "util/byte_sink.h"
#include "util/json.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tonwick {

enum class JsonLayout {
  compact,   // no white space at all
  indented,  // one member or element per line, two spaces per level, no final line break
};

// Memory that a writer of large documents keeps from one document to the next.
struct JsonScratch {
  std::string buffer;                 // the writer's buffer in front of a sink
  std::vector<std::string> batches;   // record batches formatted by worker threads
};

// Streams JSON text into a string. Objects given as values are written in
// ascending byte order of their names; begin_object/key lets a caller write a
// record in a declared order instead. Text that is not valid UTF-8 is written
// with U+FFFD in place of the ill-formed bytes, so writing never fails.
// With a sink, `out` is only a buffer: whenever it holds enough text at the end of
// an object or array, the text goes on to the sink; flush() hands over the rest.
class JsonWriter {
 public:
  JsonWriter(std::string& out, JsonLayout layout, ByteSink* sink = nullptr)
      : out_(out), layout_(layout), sink_(sink) {}

  void value(const Json& value);
  void string(std::string_view text);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void null();

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  // A whole array of records. A long one is written by several threads, each
  // formatting batches of records that this thread then puts out in order.
  void records(std::span<const Json> records);
  // Buffers for those batches kept by the caller from one document to the next, so
  // that a large document does not fault in fresh memory every time.
  void reuse_batch_buffers(std::vector<std::string>& buffers) { batch_buffers_ = &buffers; }

  void flush();

 private:
  static constexpr std::size_t kSinkChunk = 256 << 10;
  static constexpr std::size_t kRecordBatch = 128;
  static constexpr unsigned kMaxRecordThreads = 4;

  // Room for "," and a line break with the indentation of 127 nesting levels.
  static constexpr std::size_t kSeparatorRoom = 2 + 2 * 128;

  void before_value();
  std::size_t put_separator(char* at);
  void new_line(std::size_t depth);
  static std::size_t put_line_break(char* at, std::size_t depth);
  void write_array(const Json::array_t& elements);
  void write_batches_in_parallel(std::span<const Json> records, unsigned threads,
                                 std::vector<std::string>& buffers);
  void put_text(std::string_view text);
  void write_scalars(std::span<const Json> scalars);
  void write_quoted(std::string_view text);
  void end_container(char closing);

  std::string& out_;
  JsonLayout layout_;
  ByteSink* sink_;
  std::vector<std::string>* batch_buffers_ = nullptr;
  std::vector<char> has_elements_;  // one flag per open container
  bool after_key_ = false;
};

// The members of an object to be written or built, kept in ascending byte order of
// their names (as every object given as a value). Large lists of records are
// referenced, not copied, so that writing a big object as text copies nothing.
class JsonMembers {
 public:
  // Adds the member, replacing one of the same name.
  void set(std::string_view name, Json value);
  void set_records(std::string_view name, std::span<const Json> records);

  void write(JsonWriter& writer) const;
  // The object as a value: referenced records are copied.
  Json to_value() &&;

 private:
  std::map<std::string, std::variant<Json, std::span<const Json>>, std::less<>> members_;
};

std::string to_indented_json(const Json& value);
std::string to_compact_json(const Json& value);

// The shortest text that reads back as `value`, with ".0" on whole numbers; "null" when not finite.
std::string format_json_double(double value);

}  // namespace tonwick
