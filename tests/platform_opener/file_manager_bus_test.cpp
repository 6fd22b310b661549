// Revealing a file through a file manager on a private session bus: the test
// runs dbus-daemon and answers org.freedesktop.FileManager1 itself.

#include "platform/opener/gio_opener.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

// Starts a throwaway session bus, answers as the file manager on it, and checks which URI reveal()
// sends for a file whose name needs escaping. The daemon's socket has to exist before
// FakeFileManager connects, and the test waits until the name request is answered before it
// reveals anything. Received URIs pass from the serving thread to the test under one mutex. The
// locals are destroyed in reverse order, so the file manager leaves the bus before the daemon is
// terminated, and the folder holding the socket outlives both.
extern char** environ;

namespace tonwick {
namespace {

namespace fs = std::filesystem;

// GDBus checks incoming arguments against this description before it calls the handler, so the two
// types here must agree with the "(as&s)" that on_call unpacks.
constexpr const char* kFileManagerInterface = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

// A private session bus: dbus-daemon listening on a socket in `folder`.
class PrivateBus {
 public:
  // A successful spawn does not mean that the bus accepts connections yet, because the daemon
  // creates its socket later; callers wait for that with ready().
  explicit PrivateBus(const fs::path& folder) : socket_(folder / "bus") {
    const std::string address_option = "--address=" + address();
    // --nofork keeps the daemon as the direct child, so pid_ is the process that the destructor
    // signals and reaps.
    const char* const argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", address_option.c_str(),
                                nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    started_ = posix_spawnp(&pid_, "dbus-daemon", &quiet, nullptr, const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&quiet);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    // Without this guard pid_ could still be 0, and kill(0, ...) signals the whole process group
    // of the test.
    if (!started_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  bool ready() const { return started_ && eventually([&] { return fs::exists(socket_); }); }
  std::string address() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  pid_t pid_ = 0;
  bool started_ = false;
};

// Owns org.freedesktop.FileManager1 on the bus and records the URIs of every
// ShowItems call, answering from a main loop on a thread of its own.
class FakeFileManager {
 public:
  // The thread starts last because serve() uses address_, context_ and loop_ at once.
  explicit FakeFileManager(std::string address) : address_(std::move(address)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::jthread([this] { serve(); });
  }
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;
  ~FakeFileManager() {
    // The quit is queued on the loop's own context. Called directly from here before
    // g_main_loop_run had begun, it would be lost, since starting the loop marks it as running
    // again.
    g_main_context_invoke(context_, [](gpointer loop) {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool wait_serving() const {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return serving_;
    });
  }

  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<FakeFileManager*>(self);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* uris = nullptr;
      const gchar* startup_id = nullptr;
      // The array comes back as an iterator that must be freed, while "&s" lends pointers into the
      // message, so the strings are copied into shown_ and not freed.
      g_variant_get(parameters, "(as&s)", &uris, &startup_id);
      const gchar* uri = nullptr;
      std::lock_guard lock(manager->mutex_);
      while (g_variant_iter_loop(uris, "&s", &uri)) manager->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    // The reply leaves after the URIs are stored, so a caller that waited for it finds them in
    // shown().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve() {
    // GDBus delivers method calls in the context that was the thread default at registration, so
    // this push has to precede it.
    g_main_context_push_thread_default(context_);
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerInterface, nullptr);
    if (connection != nullptr && node != nullptr) {
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so whoever sees the name on the bus
      // also finds the object behind it.
      g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 0U), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
          nullptr);
      if (reply != nullptr) {
        g_variant_unref(reply);
        std::lock_guard lock(mutex_);
        serving_ = true;
      }
      g_main_loop_run(loop_);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context_);
  }

  std::string address_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  mutable std::mutex mutex_;
  bool serving_ = false;
  std::vector<std::string> shown_;
  std::jthread thread_;
};

TEST(FileManagerBus, RevealAsksTheFileManagerToShowTheFile) {
  TempFolder folder;
  PrivateBus bus(folder.path());
  if (!bus.ready()) GTEST_SKIP() << "dbus-daemon is not available";
  FakeFileManager file_manager(bus.address());
  ASSERT_TRUE(file_manager.wait_serving());

  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved_address = saved != nullptr ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // The space and the "#" must arrive as %20 and %23; a bare "#" would start a URI fragment and
  // cut the name short.
  std::ofstream(folder.path() / "a take #1.wav") << "RIFF";
  const auto revealed = GioOpener().reveal(folder.path() / "a take #1.wav");
  // The address goes back before the assertions, since a failed ASSERT_TRUE leaves the test early.
  setenv("DBUS_SESSION_BUS_ADDRESS", saved_address.c_str(), 1);

  ASSERT_TRUE(revealed) << revealed.error();
  EXPECT_EQ(file_manager.shown(), std::vector<std::string>{"file://" + folder.path().string() + "/a%20take%20%231.wav"});
}

}  // namespace
}  // namespace tonwick
