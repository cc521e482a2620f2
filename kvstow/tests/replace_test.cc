// SPDX-License-Identifier: GPL-3.0-or-later
// The new table replaces the old one only once it is complete: failures,
// signals and a full disk leave the old table as it was.

#include <gdbm.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvstow_fixture.h"
#include "run_process.h"
#include "temp_dir.h"

namespace {

// A load that fails or is interrupted leaves the old table exactly as it
// was, and no other file beside it.
TEST_F(Kvstow, FailedLoadKeepsTheOldTable) {
  const std::string path = dir_.file("table.db");
  std::string big_input;
  for (int i = 0; i < 20000; ++i) {
    big_input += "key" + std::to_string(i) + ":" + std::string(100, 'v') + "\n";
  }
  // Waits until the new table's temporary file is there, then ends the load.
  auto terminate = [&](pid_t pid) {
    for (int i = 0; i < 5000 && directory_listing(dir_.path()).size() < 2; ++i) {
      usleep(1000);
    }
    kill(pid, SIGTERM);
  };
  const struct {
    const char* what;
    std::function<void(run_options&)> set_up;
    std::string err;
    int status;
  } cases[] = {
      {"directory as input", [&](run_options& o) { o.stdin_path = dir_.path(); },
       "kvstow_new: reading standard input: Is a directory\n", 255},
      {"write-only input",
       [&](run_options& o) {
         o.stdin_path = "/dev/null";
         o.stdin_write_only = true;
       },
       "kvstow_new: reading standard input: Bad file descriptor\n", 255},
      {"file size limit",
       [&](run_options& o) {
         o.input = big_input;
         o.file_size_limit = 64 * 1024;
       },
       "kvstow_new: gdbm_store: File write error: File too large\n", 255},
      {"input is the table", [&](run_options& o) { o.stdin_path = path; },
       "kvstow_new: reading standard input: " + path + ": it is the table itself\n", 255},
      {"a name ending in '/'", [&](run_options& o) { o.argv.back() += '/'; },
       "kvstow_new: gdbm_open: File open error: Not a directory\n", 255},
#ifndef __SANITIZE_ADDRESS__  // whose own memory does not fit the limit
      {"a memory limit",
       [&](run_options& o) {
         o.argv = {"/bin/sh", "-c", "ulimit -v 20000 && exec \"$0\" \"$1\"",
                   kvstow_binary, path};
       },
       "kvstow_new: out of memory\n", 255},
#endif
      {"SIGTERM in a stalled pipe",
       [&](run_options& o) {
         o.input = big_input;
         o.after_input = terminate;
       },
       "", 128 + SIGTERM},
  };
  ASSERT_EQ(load("a:1\nb:2\n").status, 0);
  const std::string old_table = read_file(path);
  for (const auto& c : cases) {
    run_options options;
    options.argv = {kvstow_binary, path};
    c.set_up(options);
    run_result r = run_process(options.argv[0], options);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(read_file(path) == old_table) << c.what;
    EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{"table.db"})
        << c.what;
  }
  // A process that has the table open through GNU dbm keeps it.
  GDBM_FILE writer = gdbm_open(path.c_str(), 0, GDBM_WRITER, 0644, nullptr);
  ASSERT_NE(writer, nullptr);
  run_result r = load("c:3\n");
  gdbm_close(writer);
  EXPECT_EQ(r.err,
            "kvstow_new: gdbm_open: Can't be writer: Resource temporarily unavailable\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(read_file(path) == old_table);
}

// The new table takes the old one's permissions, and the file a link points
// to; a new name gets 0644 less the umask.
TEST_F(Kvstow, ReplacedTableKeepsModeAndLinks) {
  const std::string path = dir_.file("table.db");
  ASSERT_EQ(load("a:1\n").status, 0);
  chmod(path.c_str(), 0600);
  ASSERT_EQ(symlink("table.db", dir_.file("link.db").c_str()), 0);
  ASSERT_EQ(load("b:2\n", "link.db").status, 0);
  EXPECT_EQ(table(), (entries{{"b", "2"}}));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat(dir_.file("link.db").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  mode_t old_mask = umask(022);
  run_result r = load("c:3\n", "new.db");
  umask(old_mask);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(stat(dir_.file("new.db").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// A real file system that runs out of space, mounted for the test where
// the system lets this process mount one.
TEST_F(Kvstow, FullDiskKeepsTheOldTable) {
  const std::string mount_point = dir_.file("small");
  ASSERT_EQ(mkdir(mount_point.c_str(), 0700), 0);
  if (mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  const std::string path = mount_point + "/table.db";
  std::string input;
  for (int i = 0; i < 60000; ++i) {
    input += "key" + std::to_string(i) + ":" + std::string(60, 'v') + "\n";
  }
  run_result first = run_program(kvstow_binary, {path}, "a:1\nb:2\n");
  const std::string old_table = read_file(path);
  run_result full = run_program(kvstow_binary, {path}, input);
  std::vector<std::string> listing = directory_listing(mount_point);
  const std::string after = read_file(path);
  umount(mount_point.c_str());
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(full.err,
            "kvstow_new: gdbm_store: File write error: No space left on device\n");
  EXPECT_EQ(full.status, 255);
  EXPECT_TRUE(after == old_table);
  EXPECT_EQ(listing, std::vector<std::string>{"table.db"});
}

}  // namespace
