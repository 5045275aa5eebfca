#include "keychain/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace tavu::host {
namespace {

using namespace std::chrono_literals;

TEST(FileLock, TwoInstancesExcludeEachOther) {
  testing::TempDir folder;
  FileLock first(folder.path() / "x.lock");
  FileLock second(folder.path() / "x.lock");
  ASSERT_TRUE(first.lock().ok());

  std::atomic<bool> second_holds{false};
  std::thread waiter([&] {
    ASSERT_TRUE(second.lock().ok());
    second_holds = true;
    second.unlock();
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(second_holds) << "the second lock was granted while the first was held";
  first.unlock();
  waiter.join();
  EXPECT_TRUE(second_holds);
}

TEST(FileLock, ExcludesAnotherProcess) {
  testing::TempDir folder;
  const auto lock_path = folder.path() / "x.lock";
  const auto marker = folder.path() / "released";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FileLock held(lock_path);
    if (!held.lock().ok()) _exit(1);
    if (write(ready[1], "1", 1) != 1) _exit(1);
    std::this_thread::sleep_for(150ms);
    std::ofstream(marker) << "released";
    held.unlock();
    _exit(0);
  }

  char signal = 0;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  FileLock mine(lock_path);
  ASSERT_TRUE(mine.lock().ok());
  EXPECT_TRUE(std::filesystem::exists(marker)) << "lock granted while the other process held it";
  mine.unlock();

  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(ready[1]);
}

TEST(FileLock, MissingFolderIsAnError) {
  testing::TempDir folder;
  FileLock lock(folder.path() / "no" / "x.lock");
  const Status status = lock.lock();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("x.lock"), std::string::npos);
}

}  // namespace
}  // namespace tavu::host
