// A stand-in for the systemd user manager on a private session bus:
//
//   fake_user_manager ADDRESS [NAME=value ...]
//
// connects to the bus at ADDRESS, owns org.freedesktop.systemd1 and serves the
// property "Environment" of org.freedesktop.systemd1.Manager on
// /org/freedesktop/systemd1 with the entries given. Prints "ready" once the
// name is owned; serves until the bus goes away or a signal ends it.

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

namespace {

// `entries`: the null-terminated list of "NAME=value" texts.
int get_environment(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* entries,
                    sd_bus_error*) {
  return sd_bus_message_append_strv(reply, static_cast<char**>(entries));
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Environment", "as", get_environment, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

int fail(const char* step, int error) {
  std::fprintf(stderr, "fake_user_manager: %s: %s\n", step, std::strerror(-error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fake_user_manager ADDRESS [NAME=value ...]\n");
    return 2;
  }
  char** entries = argv + 2;  // argv ends with a null pointer, as sd-bus wants
  sd_bus* bus = nullptr;
  int error = sd_bus_new(&bus);
  if (error < 0) return fail("new bus", error);
  if ((error = sd_bus_set_address(bus, argv[1])) < 0) return fail("address", error);
  if ((error = sd_bus_set_bus_client(bus, 1)) < 0) return fail("bus client", error);
  if ((error = sd_bus_start(bus)) < 0) return fail("connect", error);
  if ((error = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                        kManager, entries)) < 0) {
    return fail("object", error);
  }
  if ((error = sd_bus_request_name(bus, "org.freedesktop.systemd1", 0)) < 0) return fail("name", error);
  std::puts("ready");
  std::fflush(stdout);
  while (true) {
    error = sd_bus_process(bus, nullptr);
    if (error < 0) break;
    if (error > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}
