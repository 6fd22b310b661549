/*
 * Opens files, reveals them in a file manager and starts a sound settings program through GLib.
 * Revealing first calls the file manager over a private session bus connection and falls back to
 * opening the parent folder. Settings pages become a command line that is spawned without waiting
 * for it to end. Smart pointers and ErrorSlot release what GLib hands out, and most failures come
 * back as error text.
 */
#include "platform/opener/gio_opener.h"

#include "platform/opener/settings_command.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonwick {
namespace {

// How long the file manager may take to answer before the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 3000;

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;
template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectDeleter>;

// Owns the GError that a GLib call may set.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { g_clear_error(&error_); }

  // GLib expects the pointer to be null on entry, so use a fresh slot for each call that can fail.
  GError** out() { return &error_; }
  std::string text() const { return error_ != nullptr ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

GText file_uri(const std::filesystem::path& path) {
  const GObjectRef<GFile> file(g_file_new_for_path(path.c_str()));
  return GText(g_file_get_uri(file.get()));
}

// A connection of our own to the session bus, so that its closing never ends the program.
GObjectRef<GDBusConnection> connect_session_bus() {
  ErrorSlot error;
  const GText address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) return nullptr;
  // The message bus flag makes GLib register with the bus daemon, which must happen before other
  // calls are accepted.
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  return GObjectRef<GDBusConnection>(
      g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, nullptr, error.out()));
}

// Asks the file manager to show `file` selected; false when no file manager answered.
bool show_in_file_manager(const std::filesystem::path& file) {
  const GObjectRef<GDBusConnection> connection = connect_session_bus();
  if (!connection) return false;
  const GText uri = file_uri(file);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.get());
  ErrorSlot error;
  // Blocks the caller until a reply, an error or the timeout. g_variant_new() uses up the builder
  // and the call takes the floating tuple, so neither is released here.
  GVariant* reply = g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, error.out());
  // Closed before the reply is checked, so that success and failure both end the connection.
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::optional<std::string> find_program(std::string_view program) {
  // The copy supplies the terminating null that a string_view does not promise.
  const GText path(g_find_program_in_path(std::string(program).c_str()));
  if (!path) return std::nullopt;
  return std::string(path.get());
}

}  // namespace

std::expected<void, std::string> GioOpener::open(const std::filesystem::path& path) {
  const GText uri = file_uri(path);
  ErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out())) return std::unexpected(error.text());
  return {};
}

std::expected<void, std::string> GioOpener::reveal(const std::filesystem::path& file) {
  if (show_in_file_manager(file)) return {};
  // The fallback shows the folder without selecting the file: for "/music/a.wav" it opens
  // "/music".
  return open(file.parent_path());
}

std::expected<void, std::string> GioOpener::open_settings(SettingsPage page) {
  const auto command = settings_command(page, find_program);
  if (!command) {
    return std::unexpected(
        "settings_unavailable: no sound settings program is installed (GNOME Settings, KDE System Settings or "
        "PulseAudio Volume Control)");
  }
  // These pointers borrow from the strings in command, which must stay alive and unchanged until
  // the spawn call returns. GLib finds the end of the list by the closing null.
  std::vector<gchar*> argv;
  for (const std::string& argument : *command) argv.push_back(const_cast<gchar*>(argument.c_str()));
  argv.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
  // intermediate process, so no child of ours is left to reap.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  ErrorSlot error;
  // Reports only whether the program could be started; its later exit status is not seen. The
  // flags do not ask for a PATH search, so the command has to carry the path that find_program()
  // found.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, error.out())) {
    return std::unexpected(error.text());
  }
  return {};
}

}  // namespace tonwick
