#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "asset_gen/bundle.h"
#include "assets/brotli.h"
#include "policy/script_digest.h"
#include "support/temp_dir.h"

namespace tavu::host::asset_gen {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = TAVU_TEST_FIXTURES;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct RunResult {
  int exit_code;
  std::string output;
};

RunResult run_generator(const fs::path& dist, const fs::path& out) {
  const std::string command = std::string("'") + TAVU_ASSET_GEN + "' '" + dist.string() + "' '" +
                              out.string() + "' fixture 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(AssetGenerator, RefusesAPageWithAnInlineScript) {
  testing::TempDir out;
  const RunResult result = run_generator(kFixtures / "dist_inline_script", out.path());
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("dist_inline_script/index.html: line 5: inline <script> element"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(out.path() / "fixture.cpp"));
}

TEST(AssetGenerator, RefusesAPageWithAnEventHandlerAttribute) {
  testing::TempDir out;
  const RunResult result = run_generator(kFixtures / "dist_inline_handler", out.path());
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("line 5: event-handler attribute onclick"), std::string::npos)
      << result.output;
}

TEST(AssetGenerator, RefusesAMissingFolder) {
  testing::TempDir out;
  const RunResult result = run_generator(kFixtures / "no_such_dist", out.path());
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.output.find("no_such_dist not found"), std::string::npos) << result.output;
}

TEST(AssetGenerator, WritesBlobAssemblyAndIndexForACleanBuild) {
  testing::TempDir out;
  const RunResult result = run_generator(kFixtures / "dist_clean", out.path());
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::string assembly = read_bytes(out.path() / "fixture.S");
  EXPECT_NE(assembly.find(".incbin \"" + (out.path() / "fixture.bin").string() + "\""),
            std::string::npos)
      << assembly;
  EXPECT_NE(read_bytes(out.path() / "fixture.cpp").find("{\"/index.html\", "), std::string::npos);
}

TEST(AssetBundle, EveryEntryRoundTripsAndEveryScriptHasItsDigest) {
  const fs::path dist = kFixtures / "dist_clean";
  const auto bundle = build_bundle(dist);
  ASSERT_TRUE(bundle.ok()) << bundle.error();

  std::set<std::string> expected_paths;
  std::set<std::string> expected_digests;
  for (const auto& file : fs::recursive_directory_iterator(dist)) {
    if (!file.is_regular_file()) continue;
    expected_paths.insert("/" + fs::relative(file.path(), dist).generic_string());
    const auto extension = file.path().extension();
    if (extension == ".js" || extension == ".mjs") {
      expected_digests.insert(script_digest_source(read_bytes(file.path())));
    }
  }

  std::set<std::string> paths;
  for (const auto& entry : bundle.value().entries) {
    paths.insert(entry.path);
    const auto bytes =
        brotli_decompress(std::string_view(bundle.value().blob).substr(entry.offset, entry.size));
    ASSERT_TRUE(bytes.ok()) << entry.path << ": " << bytes.error();
    EXPECT_EQ(bytes.value(), read_bytes(dist / entry.path.substr(1))) << entry.path;
  }
  EXPECT_EQ(paths, expected_paths);
  EXPECT_EQ(std::set<std::string>(bundle.value().script_sources.begin(),
                                  bundle.value().script_sources.end()),
            expected_digests);
  EXPECT_EQ(expected_digests.size(), 2u);
}

}  // namespace
}  // namespace tavu::host::asset_gen
