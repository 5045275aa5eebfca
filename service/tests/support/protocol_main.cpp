// The main of a suite that drives the built binary, whose path is the one argument.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdio>

#include "support/service_process.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: %s PATH/TO/tavu-service\n", argv[0]);
    return 2;
  }
  tavu::service::testing::ServiceProcess::set_binary(argv[1]);
  return RUN_ALL_TESTS();
}
