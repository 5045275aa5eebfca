// Writes the key-transparency test vectors: tavu-kt-vectors OUTPUT.json
#include <sodium.h>

#include <cstdio>
#include <fstream>

#include "kt_vector_set.h"

int main(int argc, char** argv) {
  // A failed sodium_init also ends with the usage text and status 2.
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: tavu-kt-vectors OUTPUT.json\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::trunc);
  out << tavu::service::kt_vector_set().dump(2) << "\n";
  // A file that could not be opened also fails here, because the stream stays failed.
  if (!out.flush()) {
    std::fprintf(stderr, "tavu-kt-vectors: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
