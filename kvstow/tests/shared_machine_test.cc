// SPDX-License-Identifier: GPL-3.0-or-later
// A table replaced on a machine shared with other users and with programs
// that keep the table open. Another user is a bare uid, given to files by
// chown and to a run by setresuid; only root may do both, so the tests are
// skipped wherever the system does not really let this process do them.

#include <gdbm.h>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kvstow_fixture.h"
#include "privilege.h"
#include "run_process.h"
#include "table_reader.h"
#include "temp_dir.h"

namespace {

constexpr uid_t other_user = 4242;

std::string acl_text(const std::string& path) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) {
    return "";
  }
  char* text = acl_to_any_text(acl, nullptr, ',', 0);
  std::string result = text != nullptr ? text : "";
  acl_free(text);
  acl_free(acl);
  return result;
}

// Why `text` cannot be set as the list of `type` on `path`, or "".
std::string set_acl(const std::string& path, acl_type_t type, const char* text) {
  acl_t acl = acl_from_text(text);
  int set = acl_set_file(path.c_str(), type, acl);
  int error = errno;
  acl_free(acl);
  return set == 0 ? ""
                  : std::string("the file system takes no access control list: ") +
                        strerror(error);
}

// An inotify descriptor told of every open of `paths`' files.
int watch_opens(const std::vector<std::string>& paths) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (const std::string& path : paths) {
    EXPECT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN), 0) << strerror(errno);
  }
  return watch;
}

// True when the files `watch` looks at were opened; closes it. A file
// that a load renames over gives only IN_IGNORED.
bool were_opened(int watch) {
  alignas(inotify_event) char events[4096];
  ssize_t length = read(watch, events, sizeof events);
  bool opened = false;
  for (ssize_t at = 0; at < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
    opened = opened || (event->mask & IN_OPEN) != 0;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  close(watch);
  return opened;
}

std::string attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? "" : std::string(value, static_cast<size_t>(length));
}

struct stat status_of(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info;
}

// A step of a row's set-up that must work.
void ok(int result) {
  EXPECT_EQ(result, 0) << strerror(errno);
}

void make_table(const std::string& path, const std::string& lines = "old:1\n") {
  ASSERT_EQ(run_program(kvstow_binary, {path}, lines).status, 0);
}

void make_sticky(const std::string& path, uid_t owner = 0) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chmod(path.c_str(), 01777), 0);
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
}

// A link that `owner` planted.
void plant_link(const std::string& target, const std::string& link, uid_t owner) {
  ok(symlink(target.c_str(), link.c_str()));
  ok(lchown(link.c_str(), owner, owner));
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A directory nested to make `dir/.../name` exactly `length` bytes long.
std::string long_path(const std::string& dir, size_t length) {
  std::string path = dir;
  while (length - path.size() > NAME_MAX + 1) {
    path += "/" + std::string(std::min<size_t>(200, length - path.size() - 3), 'd');
    mkdir(path.c_str(), 0700);  // made again by the check
  }
  return path + "/" + std::string(length - path.size() - 1, 'n');
}

using gdbm_handle = std::unique_ptr<std::remove_pointer_t<GDBM_FILE>, int (*)(GDBM_FILE)>;

// Each test in a fresh directory, as root where the system really lets
// this process act as another user.
class SharedMachine : public Kvstow {
 protected:
  void SetUp() override {
    if (std::string why = cannot_become(other_user); !why.empty()) {
      GTEST_SKIP() << "needs root, to act as another user: " << why;
    }
  }

  // kvstow loading "a:1" into `name`, for a test to add to.
  run_options loading(const std::string& name) {
    run_options options;
    options.argv = {kvstow_binary, dir_.file(name)};
    options.input = "a:1\n";
    return options;
  }
  run_result run(const run_options& options) {
    return run_process(options.argv[0], options);
  }
  run_result shell(const std::string& script) {
    return run_program("/bin/sh", {"-c", script}, "a:1\n");
  }

  // `err` with "@" for the directory.
  void expect_result(const run_result& r, int status, std::string err,
                     const std::string& out = "") {
    replace_all(err, "@", dir_.path());
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.status, status);
  }
  void expect_loaded(const std::string& name) {
    EXPECT_EQ(table(name), (entries{{"a", "1"}}));
  }
};

TEST_F(SharedMachine, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  make_sticky(dir_.file("sticky"));
  write_file(dir_.file("victim"), "secret");
  plant_link("../victim", dir_.file("sticky/evil.db"), other_user);
  expect_result(load("a:1\n", "sticky/evil.db"), 255,
                "kvstow_new: @/sticky/evil.db: not following another user's link in a "
                "sticky directory\n");
  EXPECT_TRUE(read_file(dir_.file("victim")) == "secret");
  EXPECT_EQ(directory_listing(dir_.file("sticky")), std::vector<std::string>{"evil.db"});
}

TEST_F(SharedMachine, AnotherUsersLinkToADirectoryOnTheWayIsNotFollowed) {
  make_sticky(dir_.file("sticky"));
  ok(mkdir(dir_.file("private").c_str(), 0700));
  plant_link("../private", dir_.file("sticky/evil"), other_user);
  expect_result(
      load("a:1\n", "sticky/evil/t.db"), 255,
      "kvstow_new: @/sticky/evil: not following another user's link in a sticky "
      "directory\n");
  EXPECT_TRUE(directory_listing(dir_.file("private")).empty());
}

TEST_F(SharedMachine, ADumpDoesNotFollowAnotherUsersLinkInAStickyDirectory) {
  make_sticky(dir_.file("sticky"));
  make_table(dir_.file("secret.db"));
  plant_link("../secret.db", dir_.file("sticky/link.db"), other_user);
  expect_result(dump("sticky/link.db"), 255,
                "kvstow_undo: @/sticky/link.db: not following another user's link in a "
                "sticky directory\n");
}

TEST_F(SharedMachine, TheDirectoryOwnersLinkInAStickyDirectoryIsFollowed) {
  make_sticky(dir_.file("sticky"), other_user);
  plant_link("../target.db", dir_.file("sticky/own.db"), other_user);
  expect_result(load("a:1\n", "sticky/own.db"), 0, "");
  expect_loaded("target.db");
  EXPECT_TRUE(S_ISLNK(status_of(dir_.file("sticky/own.db")).st_mode));
}

TEST_F(SharedMachine, AnotherUsersFileInAStickyDirectoryIsNotReplaced) {
  const std::string path = dir_.file("sticky/t.db");
  make_sticky(dir_.file("sticky"));
  make_table(path);
  ok(chown(path.c_str(), other_user, other_user));
  const std::string old_bytes = read_file(path);
  int watch = watch_opens({path});
  expect_result(
      load("a:1\n", "sticky/t.db"), 255,
      "kvstow_new: @/sticky/t.db: not replacing another user's file in a sticky "
      "directory\n");
  EXPECT_FALSE(were_opened(watch));
  EXPECT_TRUE(read_file(path) == old_bytes);
  EXPECT_EQ(status_of(path).st_uid, other_user);
}

TEST_F(SharedMachine, AHardLinkPlantedInAStickyDirectoryIsNotReplaced) {
  make_sticky(dir_.file("sticky"));
  make_table(dir_.file("private.db"));
  ok(link(dir_.file("private.db").c_str(), dir_.file("sticky/t.db").c_str()));
  const std::string old_bytes = read_file(dir_.file("private.db"));
  expect_result(load("a:1\n", "sticky/t.db"), 255,
                "kvstow_new: @/sticky/t.db: not replacing a file with more than one link "
                "in a sticky directory\n");
  EXPECT_TRUE(read_file(dir_.file("sticky/t.db")) == old_bytes);
  EXPECT_EQ(status_of(dir_.file("private.db")).st_nlink, 2u);
}

TEST_F(SharedMachine, TheCallersOwnFileInAStickyDirectoryIsReplaced) {
  make_sticky(dir_.file("sticky"));
  make_table(dir_.file("sticky/t.db"));
  expect_result(load("a:1\n", "sticky/t.db"), 0, "");
  expect_loaded("sticky/t.db");
}

TEST_F(SharedMachine, TheCallersLinkToADirectoryOnTheWayIsFollowed) {
  ok(mkdir(dir_.file("real").c_str(), 0700));
  ok(symlink("real", dir_.file("link").c_str()));
  expect_result(load("a:1\n", "link/t.db"), 0, "");
  expect_loaded("real/t.db");
  EXPECT_TRUE(S_ISLNK(status_of(dir_.file("link")).st_mode));
}

TEST_F(SharedMachine, AReplacedTableKeepsOwnerAccessControlListAndAttributes) {
  const std::string path = dir_.file("table.db");
  make_table(path);
  ok(chown(path.c_str(), other_user, other_user));
  if (std::string why =
          set_acl(path, ACL_TYPE_ACCESS, "u::rw,u:4242:rw,g::---,m::rw,o::---");
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0 ||
      setxattr(path.c_str(), "security.note", "also", 4, 0) != 0) {
    GTEST_SKIP() << "the file system takes no such attribute: " << strerror(errno);
  }
  expect_result(load("a:1\n"), 0, "");
  expect_loaded("table.db");
  EXPECT_EQ(acl_text(path), "user::rw-,user:4242:rw-,group::---,mask::rw-,other::---");
  EXPECT_EQ(status_of(path).st_mode & 07777, 0660u);
  EXPECT_EQ(status_of(path).st_uid, other_user);
  EXPECT_EQ(status_of(path).st_gid, other_user);
  EXPECT_EQ(attribute(path, "user.note"), "kept");
  EXPECT_EQ(attribute(path, "security.note"), "also");
}

TEST_F(SharedMachine, ANewTableTakesItsDirectorysDefaultAccessControlList) {
  ok(mkdir(dir_.file("shared").c_str(), 0700));
  if (std::string why = set_acl(dir_.file("shared"), ACL_TYPE_DEFAULT,
                                "u::rw,u:54321:rw,g::r,m::rw,o::-");
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  expect_result(load("a:1\n", "shared/new.db"), 0, "");
  // What any file created with the library's 0644 gets there.
  const std::string path = dir_.file("shared/new.db");
  EXPECT_EQ(acl_text(path), "user::rw-,user:54321:rw-,group::r--,mask::r--,other::---");
  EXPECT_EQ(status_of(path).st_mode & 07777, 0640u);
}

TEST_F(SharedMachine, AReaderKeepsTheOldTableAndADumpDuringTheLoadReadsIt) {
  const std::string path = dir_.file("table.db");
  make_table(path);
  gdbm_handle reader(gdbm_open(path.c_str(), 0, GDBM_READER, 0644, nullptr), gdbm_close);
  ASSERT_NE(reader, nullptr) << "the library cannot open the table to read";
  run_result concurrent;
  run_options options = loading("table.db");
  options.after_input = [&](pid_t) { concurrent = dump(); };
  expect_result(run(options), 0, "");
  expect_loaded("table.db");
  EXPECT_EQ(concurrent.out + concurrent.err + std::to_string(concurrent.status),
            "old:1\n0");
  datum key{const_cast<char*>("old"), 3};
  datum value = gdbm_fetch(reader.get(), key);
  EXPECT_EQ(std::string(value.dptr, static_cast<size_t>(value.dsize)), "1");
  free(value.dptr);
}

TEST_F(SharedMachine, AWriterThatOpensTheTableDuringTheLoadFailsTheLoad) {
  make_table(dir_.file("table.db"));
  gdbm_handle writer(nullptr, gdbm_close);
  run_options options = loading("table.db");
  // Once the load has opened everything and reads its input, which stays
  // open until this returns.
  options.after_input = [&](pid_t pid) {
    EXPECT_TRUE(wait_until_reading_a_pipe(pid));
    writer.reset(gdbm_open(dir_.file("table.db").c_str(), 0, GDBM_WRITER, 0644, nullptr));
    ASSERT_NE(writer, nullptr);
    datum key{const_cast<char*>("w"), 1};
    gdbm_store(writer.get(), key, key, GDBM_INSERT);
  };
  expect_result(
      run(options), 255,
      "kvstow_new: gdbm_open: Can't be writer: Resource temporarily unavailable\n");
  writer.reset();
  EXPECT_EQ(table(), (entries{{"old", "1"}, {"w", "w"}}));
}

TEST_F(SharedMachine, SigkillInMidLoadLeavesTheOldTableAlone) {
  make_table(dir_.file("table.db"));
  const std::string old_bytes = read_file(dir_.file("table.db"));
  run_options options = loading("table.db");
  for (int i = 0; i < 20000; ++i) {
    options.input += "key" + std::to_string(i) + ":" + std::string(100, 'v') + "\n";
  }
  options.after_input = [](pid_t pid) { kill(pid, SIGKILL); };
  expect_result(run(options), 128 + SIGKILL, "");
  EXPECT_TRUE(read_file(dir_.file("table.db")) == old_bytes);
  EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{"table.db"});
}

// 237 bytes: one more than the longest name whose temporary name is made of
// it, as ".NAME.kvstow-new-XXXXXX" would be 256 bytes.
TEST_F(SharedMachine, NamesOf255BytesAreReplacedAnd256Refused) {
  for (const std::string& name : {std::string(NAME_MAX, 'n'), std::string(237, 'n')}) {
    SCOPED_TRACE(name.size());
    make_table(dir_.file(name));
    expect_result(load("a:1\n", name), 0, "");
    expect_loaded(name);
  }
  expect_result(load("a:1\n", std::string(NAME_MAX + 1, 'n')), 255,
                "kvstow_new: gdbm_open: File open error: File name too long\n");
}

// A name is walked a part at a time: the system's limit on one path does
// not apply.
TEST_F(SharedMachine, PathsOfPathMaxBytesAreWalkedAPartAtATime) {
  for (size_t length : {size_t{PATH_MAX} - 1, size_t{PATH_MAX}}) {
    SCOPED_TRACE(length);
    const std::string path = long_path(dir_.path(), length);
    expect_result(run_program(kvstow_binary, {path}, "a:1\n"), 0, "");
    // Read back by kvstow: the library takes no such path.
    EXPECT_EQ(run_program(kvstow_binary, {"-u", path}).out, "a:1\n");
  }
}

TEST_F(SharedMachine, ADirectoryItsUserMayWriteButNotRead) {
  ok(chmod(dir_.path().c_str(), 0755));
  ok(mkdir(dir_.file("locked").c_str(), 0700));
  make_table(dir_.file("locked/t.db"));
  ok(chown(dir_.file("locked/t.db").c_str(), other_user, other_user));
  ok(chown(dir_.file("locked").c_str(), other_user, other_user));
  ok(chmod(dir_.file("locked").c_str(), 0300));
  run_options options = loading("locked/t.db");
  options.user = other_user;
  expect_result(run(options), 0, "");
  expect_loaded("locked/t.db");
  EXPECT_EQ(status_of(dir_.file("locked/t.db")).st_uid, other_user);
}

// The one file such a user may write is the table: it is rewritten where
// it stands.
TEST_F(SharedMachine, ATableItsUserMayWriteInADirectoryItMayNotIsLoadedInPlace) {
  ok(chmod(dir_.path().c_str(), 0755));
  make_table(dir_.file("t.db"));
  ok(chown(dir_.file("t.db").c_str(), other_user, other_user));
  const ino_t inode = status_of(dir_.file("t.db")).st_ino;
  run_options options = loading("t.db");
  options.user = other_user;
  expect_result(run(options), 0, "");
  expect_loaded("t.db");
  EXPECT_EQ(status_of(dir_.file("t.db")).st_ino, inode);
}

TEST_F(SharedMachine, ADumpIntoItsOwnTableIsRefused) {
  const std::string path = dir_.file("table.db");
  make_table(path);
  const std::string old_bytes = read_file(path);
  expect_result(
      shell(kvstow_binary + " -u " + path + " >> " + path), 255,
      "kvstow_undo: writing standard output: @/table.db: it is the table itself\n");
  EXPECT_TRUE(read_file(path) == old_bytes);
}

TEST_F(SharedMachine, AFifoIsNeitherLoadedNorDumped) {
  ok(mkfifo(dir_.file("fifo").c_str(), 0600));
  expect_result(load("a:1\n", "fifo"), 255, "kvstow_new: @/fifo: not a regular file\n");
  expect_result(dump("fifo"), 255, "kvstow_undo: @/fifo: not a regular file\n");
}

TEST_F(SharedMachine, AProcLinkToADeletedTableIsDumpedButNotReplaced) {
  const std::string gone = dir_.file("gone.db");
  const std::string fd = " /proc/self/fd/4";
  make_table(gone);
  expect_result(
      shell("exec 4<>" + gone + " && rm " + gone + " && " + kvstow_binary + fd +
            "; echo $?; " + kvstow_binary + " -u" + fd),
      0, "kvstow_new: /proc/self/fd/4: a link in /proc leads to no name to replace\n",
      "255\nold:1\n");
  EXPECT_TRUE(directory_listing(dir_.path()).empty());
}

TEST_F(SharedMachine, NoFifoOrDeviceSwappedInForTheNameIsOpened) {
  make_table(dir_.file("t.db"));
  ok(mkfifo(dir_.file("fifo").c_str(), 0600));
  ok(mknod(dir_.file("dev").c_str(), S_IFCHR | 0600, makedev(1, 3)));
  int at = open(dir_.path().c_str(), O_PATH | O_DIRECTORY);
  if (renameat2(at, "t.db", at, "fifo", RENAME_EXCHANGE) != 0 ||
      renameat2(at, "t.db", at, "fifo", RENAME_EXCHANGE) != 0) {
    close(at);
    GTEST_SKIP() << "no exchanging rename here: " << strerror(errno);
  }
  int watch = watch_opens({dir_.file("fifo"), dir_.file("dev")});
  pid_t swapper = fork();
  if (swapper == 0) {
    // Ends with this test's process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
  }
  while (swapper == 0) {
    for (const char* other : {"fifo", "fifo", "dev", "dev"}) {
      renameat2(at, "t.db", at, other, RENAME_EXCHANGE);
    }
  }
  close(at);
  run_result r = shell("cd " + dir_.path() + " && i=0 && while [ $i -lt 150 ]; do " +
                       kvstow_binary + " -u t.db; " + kvstow_binary +
                       " t.db </dev/null; i=$((i+1)); done >/dev/null 2>&1");
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  expect_result(r, 0, "");
  EXPECT_FALSE(were_opened(watch));
}

// Waits until `pid` is blocked writing a full pipe; false after 10 seconds.
bool wait_until_writing_a_pipe(pid_t pid) {
  for (int i = 0; i < 10000; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(in, where);
    if (where.ends_with("pipe_write")) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

// Another user's table that appears while root loads a new one by that
// name is hers: the load fails and leaves it.
TEST_F(SharedMachine, NewTableNeverReplacesOneMadeDuringTheLoad) {
  make_sticky(dir_.file("sticky"));
  const std::string path = dir_.file("sticky/t.db");
  run_options o = loading("sticky/t.db");
  o.after_input = [&](pid_t pid) {
    EXPECT_TRUE(wait_until_reading_a_pipe(pid));
    write_file(path, "hers");
    ok(chown(path.c_str(), other_user, other_user));
  };
  expect_result(run(o), 255, "kvstow_new: linkat: @/sticky/t.db: File exists\n");
  EXPECT_TRUE(read_file(path) == "hers");
  EXPECT_EQ(directory_listing(dir_.file("sticky")), std::vector<std::string>{"t.db"});
}

// A load that found a table replaces that table alone: a file moved in for
// it during the load stays, and the load fails.
TEST_F(SharedMachine, AFileThatTookTheFoundTablesNameIsNotReplaced) {
  const std::string path = dir_.file("table.db");
  make_table(path);
  run_options o = loading("table.db");
  o.after_input = [&](pid_t pid) {
    EXPECT_TRUE(wait_until_reading_a_pipe(pid));
    ok(rename(path.c_str(), dir_.file("moved.db").c_str()));
    write_file(path, "another");
  };
  expect_result(run(o), 255,
                "kvstow_new: @/table.db: replaced by another file during the load\n");
  EXPECT_TRUE(read_file(path) == "another");
  EXPECT_EQ(directory_listing(dir_.path()),
            (std::vector<std::string>{"moved.db", "table.db"}));
}

// A table cut short while it is dumped ends the dump with a message, after
// whole lines only.
TEST_F(Kvstow, TableCutShortDuringADump) {
  const std::string path = dir_.file("t.db");
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    lines += "key" + std::to_string(i) + ":" + std::string(100, 'v') + "\n";
  }
  make_table(path, lines);
  const std::string full = dump("t.db").out;
  run_options o;
  o.argv = {kvstow_binary, "-u", path};
  o.after_input = [&](pid_t pid) {
    EXPECT_TRUE(wait_until_writing_a_pipe(pid));
    ok(truncate(path.c_str(), 8192));
  };
  run_result r = run_process(kvstow_binary, o);
  EXPECT_EQ(r.err, "kvstow_undo: " + path + ": the table shrank while it was read\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_TRUE(full.starts_with(r.out));
}

// Where /dev/null cannot be opened, a closed standard error is still never
// the table's descriptor, nor written into it.
TEST_F(SharedMachine, ClosedStandardErrorWithoutDevNull) {
  if (running_wrapped()) {
    GTEST_SKIP() << "the wrapper would run unshare, not kvstow";
  }
  ok(mkdir(dir_.file("sub").c_str(), 0700));
  run_options o;
  // The walk to "sub/t.db" leaves descriptor 2 free for the new table.
  const char* script =
      "mount -t tmpfs none /dev && cd \"$1\" && exec \"$0\" sub/t.db 2>&-";
  o.argv = {"unshare", "--mount", "/bin/sh", "-c", script, kvstow_binary, dir_.path()};
  o.input = "a:1\nbad\na:2\nb:2\n";
  run_result r = run_process("unshare", o);
  if (r.status != 0 && r.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << r.err;
  }
  expect_result(r, 0, "");
  EXPECT_EQ(table("sub/t.db"), (entries{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(dump("sub/t.db").err, "");
}

// An append-only directory keeps every name made in it: a load that would
// replace a table there fails before naming anything; a new table is named
// at once, without a temporary name.
TEST_F(SharedMachine, AppendOnlyDirectory) {
  const std::string path = dir_.file("t.db");
  make_table(path);
  const std::string old_table = read_file(path);
  if (run_program("/usr/bin/chattr", {"+a", dir_.path()}).status != 0) {
    GTEST_SKIP() << "no append-only directory here: needs a file system with it";
  }
  run_result r = load("a:1\n", "t.db");
  run_result fresh = load("a:1\n", "new.db");
  const std::vector<std::string> listing = directory_listing(dir_.path());
  run_program("/usr/bin/chattr", {"-a", dir_.path()});
  expect_result(r, 255,
                "kvstow_new: @: an append-only directory keeps every name made in it\n");
  EXPECT_TRUE(read_file(path) == old_table);
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(listing, (std::vector<std::string>{"new.db", "t.db"}));
}

}  // namespace
