// tavu-asset-gen: turns the UI build into the embedded asset table.
//   tavu-asset-gen DIST_DIR OUT_DIR NAME
#include <iostream>

#include "asset_gen/bundle.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tavu-asset-gen DIST_DIR OUT_DIR NAME\n";
    return 2;
  }
  auto bundle = tavu::host::asset_gen::build_bundle(argv[1]);
  if (!bundle.ok()) {
    std::cerr << "tavu-asset-gen: " << bundle.error() << "\n";
    return 1;
  }
  const auto written = tavu::host::asset_gen::write_bundle(bundle.value(), argv[2], argv[3]);
  if (!written.ok()) {
    std::cerr << "tavu-asset-gen: " << written.error() << "\n";
    return 1;
  }
  return 0;
}
