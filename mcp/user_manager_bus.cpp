/*
 * Reads the environment block of the systemd user manager over the session bus, using an sd-bus
 * library that is loaded at run time. The entry function gets the cached function table, opens a
 * connection, reads one property and copies its strings; a failure at any step comes back as text.
 * The function table must outlive each connection, because closing goes through it, and the static
 * in sd_bus_library provides for that.
 */
#include "mcp/user_manager_bus.h"

#include "util/os_error.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>

namespace tonwick::mcp {
namespace {

// The few sd-bus functions used here, taken from the loaded library.
struct SdBus {
  // The types come from the header's declarations, and decltype does not evaluate its operand, so
  // these members create no link-time need for the library.
  decltype(&sd_bus_new) new_bus = nullptr;
  decltype(&sd_bus_set_address) set_address = nullptr;
  decltype(&sd_bus_set_bus_client) set_bus_client = nullptr;
  decltype(&sd_bus_set_method_call_timeout) set_method_call_timeout = nullptr;
  decltype(&sd_bus_start) start = nullptr;
  decltype(&sd_bus_get_property_strv) get_property_strv = nullptr;
  decltype(&sd_bus_error_free) error_free = nullptr;
  decltype(&sd_bus_flush_close_unref) close_unref = nullptr;
};

template <typename Function>
bool take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::string last_loader_error() {
  // dlerror returns null when no error is pending, and a std::string must not be built from null.
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

std::expected<SdBus, std::string> load_sd_bus() {
  // Loaded on the first read and kept: the process may read once more.
  void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) return std::unexpected("the session bus library cannot be loaded: " + last_loader_error());
  SdBus bus;
  // The chain stops at the first name that is not found, so the loader's error text still belongs
  // to that name.
  const bool complete = take(library, "sd_bus_new", bus.new_bus) &&
                        take(library, "sd_bus_set_address", bus.set_address) &&
                        take(library, "sd_bus_set_bus_client", bus.set_bus_client) &&
                        take(library, "sd_bus_set_method_call_timeout", bus.set_method_call_timeout) &&
                        take(library, "sd_bus_start", bus.start) &&
                        take(library, "sd_bus_get_property_strv", bus.get_property_strv) &&
                        take(library, "sd_bus_error_free", bus.error_free) &&
                        take(library, "sd_bus_flush_close_unref", bus.close_unref);
  if (!complete) return std::unexpected("the session bus library cannot be used: " + last_loader_error());
  return bus;
}

const std::expected<SdBus, std::string>& sd_bus_library() {
  // Initialised once, even with several threads calling. A failed load is kept too, so later reads
  // return the same error without trying again.
  static const auto library = load_sd_bus();
  return library;
}

// A list of C strings that sd-bus allocated, freed with every entry.
class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  ~StringList() {
    // The pointer is still null when the call stored no list. Otherwise a null entry marks the end
    // of the array.
    if (entries_ == nullptr) return;
    for (char** entry = entries_; *entry != nullptr; ++entry) std::free(*entry);
    std::free(entries_);
  }

  // Meant for a list that is still empty: a pointer already held would be overwritten without
  // being freed.
  char*** out() { return &entries_; }

  std::vector<std::string> copy() const {
    std::vector<std::string> copied;
    for (char** entry = entries_; entry != nullptr && *entry != nullptr; ++entry) copied.emplace_back(*entry);
    return copied;
  }

 private:
  char** entries_ = nullptr;
};

struct BusCloser {
  // Not owned; it must stay valid until the connection has been closed.
  const SdBus* library;
  void operator()(sd_bus* bus) const { library->close_unref(bus); }
};
using OpenBus = std::unique_ptr<sd_bus, BusCloser>;

// A client connection to the bus at `address` whose calls wait at most `timeout`.
std::expected<OpenBus, std::string> connect(const SdBus& library, const std::string& address,
                                            std::chrono::milliseconds timeout) {
  sd_bus* opened = nullptr;
  // sd-bus reports failures as negative errno values, so the sign is turned: -2 is looked up as
  // error 2.
  if (const int error = library.new_bus(&opened); error < 0) return std::unexpected(os_error_text(-error));
  // Owned from here on, so each later return on failure also closes the connection.
  OpenBus bus(opened, BusCloser{&library});
  const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // The settings have to be made before the start, and the first failure skips the remaining
  // steps. Being a bus client makes the start include the greeting that a message bus expects. A
  // timeout of 3000 ms is passed as 3000000 microseconds.
  int error = library.set_address(bus.get(), address.c_str());
  if (error >= 0) error = library.set_bus_client(bus.get(), 1);
  if (error >= 0) error = library.set_method_call_timeout(bus.get(), static_cast<std::uint64_t>(microseconds));
  if (error >= 0) error = library.start(bus.get());
  if (error < 0) return std::unexpected(os_error_text(-error));
  return bus;
}

std::expected<std::vector<std::string>, std::string> read_environment(const SdBus& library, sd_bus* bus) {
  sd_bus_error reply_error = SD_BUS_ERROR_NULL;
  StringList entries;
  const int error = library.get_property_strv(bus, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                              "org.freedesktop.systemd1.Manager", "Environment", &reply_error,
                                              entries.out());
  if (error < 0) {
    // The message belongs to `reply_error`, so it is copied before error_free releases it. Without
    // a message, the errno text is used.
    std::string text = reply_error.message != nullptr ? reply_error.message : os_error_text(-error);
    library.error_free(&reply_error);
    return std::unexpected(std::move(text));
  }
  // Copied out because the destructor of `entries` frees the strings on return.
  return entries.copy();
}

}  // namespace

std::expected<std::vector<std::string>, std::string> read_user_manager_environment(
    const std::string& bus_address, std::chrono::milliseconds timeout) {
  const auto& library = sd_bus_library();
  if (!library) return std::unexpected(library.error());
  const auto bus = connect(*library, bus_address, timeout);
  if (!bus) return std::unexpected(bus.error());
  return read_environment(*library, bus->get());
}

}  // namespace tonwick::mcp
