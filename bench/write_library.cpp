// Lays down a library like a long-time user's in a data folder, for measuring
// the desktop program by hand:  bench_write_library LOCALAPPDATA [TAKES]
// (the library goes to LOCALAPPDATA/Tonwick; takes default to 1000).

#include "bench_library.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s LOCALAPPDATA [TAKES]\n", argv[0]);
    return 2;
  }
  const int takes = argc == 3 ? std::stoi(argv[2]) : 1000;
  auto store = tonwick::Store::open(std::filesystem::path(argv[1]) / "Tonwick");
  if (!store) {
    std::fprintf(stderr, "cannot open the library: %s\n", store.error().c_str());
    return 1;
  }
  tonwick::fill_library(*store, takes);
  if (auto saved = store->save(); !saved) {
    std::fprintf(stderr, "cannot save the library: %s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}
