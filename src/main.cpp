#include <CLI/CLI.hpp>

#include "orvo_build_config.hpp"

int main(int argc, char** argv) {
  CLI::App app{"OrvoChain full node and wallet", "orvochain"};
  app.set_version_flag("-V,--version", ORVO_VERSION);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
