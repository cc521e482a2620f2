// A table replaced on a machine shared with other users and with programs
// that keep the table open. Another user is a bare uid, given to files by
// chown and to a run by setresuid; only root may do both, so the test is
// skipped for anyone else.

#include <gdbm.h>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kvstow_fixture.h"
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

struct replace_case {
  const char* what;
  // Prepares the directory and says how kvstow runs in it; returns why the
  // row cannot run here, or "".
  std::function<std::string(const temp_dir&, run_options&)> set_up;
  int status;
  std::string err;  // "@" stands for the directory
  std::function<void(const temp_dir&, const std::string& what)> check;
  std::string out = "";
};

TEST(SharedMachine, ReplaceAmongUsers) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as another user: every row skipped";
  }
  std::string old_bytes;  // the old table, for the rows that keep it
  std::string concurrent_dump;
  GDBM_FILE reader = nullptr;
  int watch = -1;
  pid_t swapper = -1;
  auto keeps_old = [&](const std::string& path) {
    return [&, path](const temp_dir& dir, const std::string& what) {
      EXPECT_TRUE(read_file(dir.file(path)) == old_bytes) << what;
    };
  };
  auto loaded = [](const std::string& path) {
    return [path](const temp_dir& dir, const std::string& what) {
      EXPECT_EQ(read_table(dir.file(path)), (entries{{"a", "1"}})) << what;
    };
  };
  const std::vector<replace_case> cases = {
      {"another user's link in a sticky directory",
       [](const temp_dir& dir, run_options& o) {
         make_sticky(dir.file("sticky"));
         write_file(dir.file("victim"), "secret");
         plant_link("../victim", dir.file("sticky/evil.db"), other_user);
         o.argv.push_back(dir.file("sticky/evil.db"));
         return "";
       },
       255,
       "kvstow_new: @/sticky/evil.db: not following another user's link in a sticky "
       "directory\n",
       [](const temp_dir& dir, const std::string& what) {
         EXPECT_TRUE(read_file(dir.file("victim")) == "secret") << what;
         EXPECT_EQ(directory_listing(dir.file("sticky")),
                   std::vector<std::string>{"evil.db"})
             << what;
       }},
      {"another user's link to a directory on the way",
       [](const temp_dir& dir, run_options& o) {
         make_sticky(dir.file("sticky"));
         ok(mkdir(dir.file("private").c_str(), 0700));
         plant_link("../private", dir.file("sticky/evil"), other_user);
         o.argv.push_back(dir.file("sticky/evil/t.db"));
         return "";
       },
       255,
       "kvstow_new: @/sticky/evil: not following another user's link in a sticky "
       "directory\n",
       [](const temp_dir& dir, const std::string& what) {
         EXPECT_TRUE(directory_listing(dir.file("private")).empty()) << what;
       }},
      {"the directory owner's link in a sticky directory",
       [](const temp_dir& dir, run_options& o) {
         make_sticky(dir.file("sticky"), other_user);
         plant_link("../target.db", dir.file("sticky/own.db"), other_user);
         o.argv.push_back(dir.file("sticky/own.db"));
         return "";
       },
       0, "",
       [&](const temp_dir& dir, const std::string& what) {
         loaded("target.db")(dir, what);
         EXPECT_TRUE(S_ISLNK(status_of(dir.file("sticky/own.db")).st_mode)) << what;
       }},
      {"another user's file in a sticky directory",
       [&](const temp_dir& dir, run_options& o) {
         make_sticky(dir.file("sticky"));
         make_table(dir.file("sticky/t.db"));
         ok(chown(dir.file("sticky/t.db").c_str(), other_user, other_user));
         old_bytes = read_file(dir.file("sticky/t.db"));
         watch = watch_opens({dir.file("sticky/t.db")});
         o.argv.push_back(dir.file("sticky/t.db"));
         return "";
       },
       255,
       "kvstow_new: @/sticky/t.db: not replacing another user's file in a sticky "
       "directory\n",
       [&](const temp_dir& dir, const std::string& what) {
         EXPECT_FALSE(were_opened(watch)) << what;
         keeps_old("sticky/t.db")(dir, what);
         EXPECT_EQ(status_of(dir.file("sticky/t.db")).st_uid, other_user) << what;
       }},
      {"a hard link planted in a sticky directory",
       [&](const temp_dir& dir, run_options& o) {
         make_sticky(dir.file("sticky"));
         make_table(dir.file("private.db"));
         ok(link(dir.file("private.db").c_str(), dir.file("sticky/t.db").c_str()));
         old_bytes = read_file(dir.file("private.db"));
         o.argv.push_back(dir.file("sticky/t.db"));
         return "";
       },
       255,
       "kvstow_new: @/sticky/t.db: not replacing a file with more than one link in a "
       "sticky directory\n",
       [&](const temp_dir& dir, const std::string& what) {
         keeps_old("sticky/t.db")(dir, what);
         EXPECT_EQ(status_of(dir.file("private.db")).st_nlink, 2u) << what;
       }},
      {"a dump through another user's link in a sticky directory",
       [](const temp_dir& dir, run_options& o) {
         make_sticky(dir.file("sticky"));
         make_table(dir.file("secret.db"));
         plant_link("../secret.db", dir.file("sticky/link.db"), other_user);
         o.argv = {kvstow_binary, "-u", dir.file("sticky/link.db")};
         return "";
       },
       255,
       "kvstow_undo: @/sticky/link.db: not following another user's link in a sticky "
       "directory\n",
       nullptr},
      {"the caller's own file in a sticky directory",
       [](const temp_dir& dir, run_options& o) {
         make_sticky(dir.file("sticky"));
         make_table(dir.file("sticky/t.db"));
         o.argv.push_back(dir.file("sticky/t.db"));
         return "";
       },
       0, "", loaded("sticky/t.db")},
      {"an access control list and attributes",
       [](const temp_dir& dir, run_options& o) {
         const std::string path = dir.file("table.db");
         make_table(path);
         ok(chown(path.c_str(), other_user, other_user));
         if (std::string why =
                 set_acl(path, ACL_TYPE_ACCESS, "u::rw,u:4242:rw,g::---,m::rw,o::---");
             !why.empty()) {
           return why;
         }
         if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0 ||
             setxattr(path.c_str(), "security.note", "also", 4, 0) != 0) {
           return std::string("the file system takes no such attribute: ") +
                  strerror(errno);
         }
         o.argv.push_back(path);
         return std::string();
       },
       0, "",
       [&](const temp_dir& dir, const std::string& what) {
         const std::string path = dir.file("table.db");
         loaded("table.db")(dir, what);
         EXPECT_EQ(acl_text(path),
                   "user::rw-,user:4242:rw-,group::---,mask::rw-,other::---")
             << what;
         EXPECT_EQ(status_of(path).st_mode & 07777, 0660u) << what;
         EXPECT_EQ(status_of(path).st_uid, other_user) << what;
         EXPECT_EQ(status_of(path).st_gid, other_user) << what;
         EXPECT_EQ(attribute(path, "user.note"), "kept") << what;
         EXPECT_EQ(attribute(path, "security.note"), "also") << what;
       }},
      {"a new table in a directory with a default access control list",
       [](const temp_dir& dir, run_options& o) {
         ok(mkdir(dir.file("shared").c_str(), 0700));
         o.argv.push_back(dir.file("shared/new.db"));
         return set_acl(dir.file("shared"), ACL_TYPE_DEFAULT,
                        "u::rw,u:54321:rw,g::r,m::rw,o::-");
       },
       0, "",
       [](const temp_dir& dir, const std::string& what) {
         // What any file created with the library's 0644 gets there.
         const std::string path = dir.file("shared/new.db");
         EXPECT_EQ(acl_text(path),
                   "user::rw-,user:54321:rw-,group::r--,mask::r--,other::---")
             << what;
         EXPECT_EQ(status_of(path).st_mode & 07777, 0640u) << what;
       }},
      {"a reader holding the table open, and a dump during the load",
       [&](const temp_dir& dir, run_options& o) {
         const std::string path = dir.file("table.db");
         make_table(path);
         reader = gdbm_open(path.c_str(), 0, GDBM_READER, 0644, nullptr);
         o.argv.push_back(path);
         o.after_input = [&, path](pid_t) {
           run_result r = run_program(kvstow_binary, {"-u", path});
           concurrent_dump = r.out + r.err + std::to_string(r.status);
         };
         return reader != nullptr ? "" : "the library cannot open the table to read";
       },
       0, "",
       [&](const temp_dir& dir, const std::string& what) {
         loaded("table.db")(dir, what);
         EXPECT_EQ(concurrent_dump, "old:1\n0") << what;
         datum key{const_cast<char*>("old"), 3};
         datum value = gdbm_fetch(reader, key);
         EXPECT_EQ(std::string(value.dptr, static_cast<size_t>(value.dsize)), "1")
             << what;
         free(value.dptr);
         gdbm_close(reader);
       }},
      {"a writer that opens the table during the load",
       [&](const temp_dir& dir, run_options& o) {
         const std::string path = dir.file("table.db");
         make_table(path);
         o.argv.push_back(path);
         // Once the load has opened everything and reads its input, which
         // stays open until this returns.
         o.after_input = [&, path](pid_t pid) {
           EXPECT_TRUE(wait_until_reading_a_pipe(pid));
           reader = gdbm_open(path.c_str(), 0, GDBM_WRITER, 0644, nullptr);
           datum key{const_cast<char*>("w"), 1};
           gdbm_store(reader, key, key, GDBM_INSERT);
         };
         return "";
       },
       255, "kvstow_new: gdbm_open: Can't be writer: Resource temporarily unavailable\n",
       [&](const temp_dir& dir, const std::string& what) {
         ASSERT_NE(reader, nullptr) << what;
         gdbm_close(reader);
         EXPECT_EQ(read_table(dir.file("table.db")), (entries{{"old", "1"}, {"w", "w"}}))
             << what;
       }},
      {"the caller's link to a directory on the way",
       [](const temp_dir& dir, run_options& o) {
         ok(mkdir(dir.file("real").c_str(), 0700));
         ok(symlink("real", dir.file("link").c_str()));
         o.argv.push_back(dir.file("link/t.db"));
         return "";
       },
       0, "",
       [&](const temp_dir& dir, const std::string& what) {
         loaded("real/t.db")(dir, what);
         EXPECT_TRUE(S_ISLNK(status_of(dir.file("link")).st_mode)) << what;
       }},
      {"SIGKILL in mid-load",
       [&](const temp_dir& dir, run_options& o) {
         make_table(dir.file("table.db"));
         old_bytes = read_file(dir.file("table.db"));
         o.argv.push_back(dir.file("table.db"));
         for (int i = 0; i < 20000; ++i) {
           o.input += "key" + std::to_string(i) + ":" + std::string(100, 'v') + "\n";
         }
         o.after_input = [](pid_t pid) { kill(pid, SIGKILL); };
         return "";
       },
       128 + SIGKILL, "",
       [&](const temp_dir& dir, const std::string& what) {
         keeps_old("table.db")(dir, what);
         EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"table.db"})
             << what;
       }},
      {"a 255-byte name, replaced",
       [](const temp_dir& dir, run_options& o) {
         make_table(dir.file(std::string(NAME_MAX, 'n')));
         o.argv.push_back(dir.file(std::string(NAME_MAX, 'n')));
         return "";
       },
       0, "", loaded(std::string(NAME_MAX, 'n'))},
      {"a 256-byte name",
       [](const temp_dir& dir, run_options& o) {
         o.argv.push_back(dir.file(std::string(NAME_MAX + 1, 'n')));
         return "";
       },
       255, "kvstow_new: gdbm_open: File open error: File name too long\n", nullptr},
      // One byte longer than the longest name whose temporary name is made
      // of it: ".NAME.kvstow-new-XXXXXX" would be 256 bytes.
      {"a 237-byte name, replaced",
       [](const temp_dir& dir, run_options& o) {
         make_table(dir.file(std::string(237, 'n')));
         o.argv.push_back(dir.file(std::string(237, 'n')));
         return "";
       },
       0, "", loaded(std::string(237, 'n'))},
      // A name is walked a part at a time: the system's limit on one path
      // does not apply.
      {"a path of PATH_MAX - 1 bytes, and one of PATH_MAX",
       [](const temp_dir& dir, run_options& o) {
         o.argv = {"/bin/sh",
                   "-c",
                   "echo a:1 | \"$0\" \"$1\" && \"$0\" \"$2\"",
                   kvstow_binary,
                   long_path(dir.path(), PATH_MAX - 1),
                   long_path(dir.path(), PATH_MAX)};
         return "";
       },
       0, "",
       [](const temp_dir& dir, const std::string& what) {
         // Read back by kvstow: the library takes no such path.
         for (size_t length : {PATH_MAX - 1, PATH_MAX}) {
           EXPECT_EQ(
               run_program(kvstow_binary, {"-u", long_path(dir.path(), length)}).out,
               "a:1\n")
               << what << length;
         }
       }},
      {"a directory its user may write but not read",
       [](const temp_dir& dir, run_options& o) {
         ok(chmod(dir.path().c_str(), 0755));
         ok(mkdir(dir.file("locked").c_str(), 0700));
         make_table(dir.file("locked/t.db"));
         ok(chown(dir.file("locked/t.db").c_str(), other_user, other_user));
         ok(chown(dir.file("locked").c_str(), other_user, other_user));
         ok(chmod(dir.file("locked").c_str(), 0300));
         o.argv.push_back(dir.file("locked/t.db"));
         o.user = other_user;
         return "";
       },
       0, "",
       [&](const temp_dir& dir, const std::string& what) {
         loaded("locked/t.db")(dir, what);
         EXPECT_EQ(status_of(dir.file("locked/t.db")).st_uid, other_user) << what;
       }},
      {"a dump into its own table",
       [&](const temp_dir& dir, run_options& o) {
         make_table(dir.file("table.db"));
         old_bytes = read_file(dir.file("table.db"));
         o.argv = {"/bin/sh", "-c",
                   kvstow_binary + " -u " + dir.file("table.db") + " >> " +
                       dir.file("table.db")};
         return "";
       },
       255, "kvstow_undo: writing standard output: @/table.db: it is the table itself\n",
       keeps_old("table.db")},
      {"a FIFO, loaded",
       [](const temp_dir& dir, run_options& o) {
         ok(mkfifo(dir.file("fifo").c_str(), 0600));
         o.argv.push_back(dir.file("fifo"));
         return "";
       },
       255, "kvstow_new: @/fifo: not a regular file\n", nullptr},
      {"a FIFO, dumped",
       [](const temp_dir& dir, run_options& o) {
         ok(mkfifo(dir.file("fifo").c_str(), 0600));
         o.argv = {kvstow_binary, "-u", dir.file("fifo")};
         return "";
       },
       255, "kvstow_undo: @/fifo: not a regular file\n", nullptr},
      {"a /proc link to a deleted table, loaded and dumped",
       [](const temp_dir& dir, run_options& o) {
         const std::string gone = dir.file("gone.db");
         const std::string fd = " /proc/self/fd/4";
         make_table(gone);
         o.argv = {"/bin/sh", "-c",
                   "exec 4<>" + gone + " && rm " + gone + " && " + kvstow_binary + fd +
                       "; echo $?; " + kvstow_binary + " -u" + fd};
         return "";
       },
       0, "kvstow_new: /proc/self/fd/4: a link in /proc leads to no name to replace\n",
       [](const temp_dir& dir, const std::string& what) {
         EXPECT_TRUE(directory_listing(dir.path()).empty()) << what;
       },
       "255\nold:1\n"},
      {"the name swapped with a FIFO and a device while loads and dumps run",
       [&](const temp_dir& dir, run_options& o) {
         make_table(dir.file("t.db"));
         ok(mkfifo(dir.file("fifo").c_str(), 0600));
         ok(mknod(dir.file("dev").c_str(), S_IFCHR | 0600, makedev(1, 3)));
         int at = open(dir.path().c_str(), O_PATH | O_DIRECTORY);
         if (renameat2(at, "t.db", at, "fifo", RENAME_EXCHANGE) != 0 ||
             renameat2(at, "t.db", at, "fifo", RENAME_EXCHANGE) != 0) {
           return std::string("no exchanging rename here: ") + strerror(errno);
         }
         watch = watch_opens({dir.file("fifo"), dir.file("dev")});
         swapper = fork();
         while (swapper == 0) {
           for (const char* other : {"fifo", "fifo", "dev", "dev"}) {
             renameat2(at, "t.db", at, other, RENAME_EXCHANGE);
           }
         }
         close(at);
         o.argv = {"/bin/sh", "-c",
                   "cd " + dir.path() + " && i=0 && while [ $i -lt 150 ]; do " +
                       kvstow_binary + " -u t.db; " + kvstow_binary +
                       " t.db </dev/null; i=$((i+1)); done >/dev/null 2>&1"};
         return std::string();
       },
       0, "",
       [&](const temp_dir&, const std::string& what) {
         kill(swapper, SIGKILL);
         waitpid(swapper, nullptr, 0);
         EXPECT_FALSE(were_opened(watch)) << what;
       }},
  };
  for (const replace_case& c : cases) {
    temp_dir dir;
    run_options options;
    options.argv = {kvstow_binary};
    options.input = "a:1\n";
    if (std::string why = c.set_up(dir, options); !why.empty()) {
      std::cout << "skipped: " << c.what << ": " << why << std::endl;
      continue;
    }
    run_result r = run_process(options.argv[0], options);
    std::string err = c.err;
    replace_all(err, "@", dir.path());
    EXPECT_EQ(r.err, err) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.check) {
      c.check(dir, c.what);
    }
  }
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
TEST(SharedMachine, NewTableNeverReplacesOneMadeDuringTheLoad) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to act as another user";
  }
  temp_dir dir;
  make_sticky(dir.file("sticky"));
  const std::string path = dir.file("sticky/t.db");
  run_options o;
  o.argv = {kvstow_binary, path};
  o.input = "a:1\n";
  o.after_input = [&](pid_t pid) {
    EXPECT_TRUE(wait_until_reading_a_pipe(pid));
    write_file(path, "hers");
    ok(chown(path.c_str(), other_user, other_user));
  };
  run_result r = run_process(kvstow_binary, o);
  EXPECT_EQ(r.err, "kvstow_new: linkat: " + path + ": File exists\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(read_file(path) == "hers");
  EXPECT_EQ(directory_listing(dir.file("sticky")), std::vector<std::string>{"t.db"});
}

// A table cut short while it is dumped ends the dump with a message, after
// whole lines only.
TEST(SharedMachine, TableCutShortDuringADump) {
  temp_dir dir;
  const std::string path = dir.file("t.db");
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    lines += "key" + std::to_string(i) + ":" + std::string(100, 'v') + "\n";
  }
  make_table(path, lines);
  const std::string full = run_program(kvstow_binary, {"-u", path}).out;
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
TEST(SharedMachine, ClosedStandardErrorWithoutDevNull) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting over /dev in a mount namespace of its own needs root";
  }
  temp_dir dir;
  ok(mkdir(dir.file("sub").c_str(), 0700));
  run_options o;
  // The walk to "sub/t.db" leaves descriptor 2 free for the new table.
  const char* script =
      "mount -t tmpfs none /dev && cd \"$1\" && exec \"$0\" sub/t.db 2>&-";
  o.argv = {"unshare", "--mount", "/bin/sh", "-c", script, kvstow_binary, dir.path()};
  o.input = "a:1\nbad\na:2\nb:2\n";
  run_result r = run_process("unshare", o);
  if (r.status != 0 && r.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << r.err;
  }
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_table(dir.file("sub/t.db")), (entries{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(run_program(kvstow_binary, {"-u", dir.file("sub/t.db")}).err, "");
}

// An append-only directory keeps every name made in it: a load that would
// replace a table there fails before naming anything; a new table is named
// at once, without a temporary name.
TEST(SharedMachine, AppendOnlyDirectory) {
  temp_dir dir;
  const std::string path = dir.file("t.db");
  make_table(path);
  const std::string old_table = read_file(path);
  if (run_program("/usr/bin/chattr", {"+a", dir.path()}).status != 0) {
    GTEST_SKIP() << "no append-only directory here: needs root and a file system with it";
  }
  run_result r = run_program(kvstow_binary, {path}, "a:1\n");
  run_result fresh = run_program(kvstow_binary, {dir.file("new.db")}, "a:1\n");
  const std::vector<std::string> listing = directory_listing(dir.path());
  run_program("/usr/bin/chattr", {"-a", dir.path()});
  EXPECT_EQ(r.err, "kvstow_new: " + dir.path() +
                       ": an append-only directory keeps every name made in it\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(read_file(path) == old_table);
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(listing, (std::vector<std::string>{"new.db", "t.db"}));
}

}  // namespace
