// SPDX-License-Identifier: GPL-3.0-or-later
// Every system call that kvstow or the library makes, failed on purpose
// with strace at sampled occurrences, and the process killed at some: no
// failure may end in status 0 with a wrong table or a short dump, and the
// table at the name is always the complete old or the complete new one.
// KVSTOW_FAULTS_ALL=1 tries every occurrence instead of a sample.

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kvstow_fixture.h"
#include "run_process.h"
#include "table_reader.h"
#include "temp_dir.h"

namespace {

// A call, as its family's name, and what to do to it: an errno name, or a
// signal's: "KILL", "QUIT".
struct fault {
  std::string call;
  std::vector<std::string> actions;
};

const std::vector<fault> load_faults = {
    {"write", {"ENOSPC", "EIO", "EDQUOT", "EFBIG", "KILL"}},
    {"pwrite", {"ENOSPC", "EIO", "EDQUOT", "EFBIG", "KILL"}},
    {"read", {"EIO", "QUIT"}},
    {"fsync", {"EIO", "KILL"}},
    {"fdatasync", {"EIO"}},
    {"msync", {"EIO", "KILL"}},
    {"renameat", {"EIO", "ENOSPC", "EXDEV", "KILL"}},
    // ENOENT and EPERM: linking the descriptor itself is refused, as kernels
    // before 6.10 refuse it to a caller without the privilege.
    {"linkat", {"EIO", "ENOSPC", "EEXIST", "KILL", "ENOENT", "EPERM"}},
    {"getrandom", {"EIO"}},
    {"fsetxattr", {"EPERM", "ENOSPC"}},
    {"flistxattr", {"EIO"}},
    {"fgetxattr", {"EIO"}},
    {"close", {"EIO", "KILL"}},
    // ENOENT: among others, the open through /proc fails as without /proc.
    {"openat", {"EACCES", "ENOSPC", "EMFILE", "ENOENT"}},
    {"fchmod", {"EPERM"}},
    {"fchown", {"EPERM"}},
    {"flock", {"ENOLCK"}},
    {"fstat", {"EIO"}},
    {"fstatat", {"EIO"}},
    {"statx", {"EIO"}},
    {"mmap", {"ENOMEM"}},
    {"munmap", {"ENOMEM"}},
    {"ftruncate", {"EIO"}},
    // The append-only check and the listing for killed loads' names.
    {"ioctl", {"EIO"}},
    {"getdents", {"EIO"}},
};

const std::vector<fault> dump_faults = {
    {"read", {"EIO"}},
    {"pread", {"EIO"}},
    {"write", {"ENOSPC", "EIO"}},
    {"openat", {"EACCES", "EMFILE", "ENOENT"}},
    {"fstat", {"EIO"}},
    {"fstatat", {"EIO"}},
    {"statx", {"EIO"}},
    {"mmap", {"ENOMEM"}},
    {"munmap", {"ENOMEM"}},
    {"flock", {"ENOLCK"}},
    {"close", {"EIO"}},
};

constexpr long sampled_occurrences = 6;

// How a load writes: through the library's mapping into an unnamed file;
// with plain writes after the table's second mapping failed; or into a
// named temporary file after the unnamed one was refused.
enum class load_mode { mapped, plain, named };
const char* const mode_names[] = {"mapped", "plain", "named"};

// Why strace cannot fail kvstow's calls here, or "".
std::string strace_cannot_trace() {
  run_result r = run_program(
      "strace", {"-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e", "trace=%desc",
                 "-e", "inject=%desc:error=EIO:when=9999", kvstow_binary, "--help"});
  return r.status == 0 ? ""
                       : "strace cannot trace kvstow here (status " +
                             std::to_string(r.status) + "): " + r.err;
}

// A call's family, as the fault rows name it, whatever an architecture
// calls it: mmap2, newfstatat, fchown32 and pwrite64 are mmap, fstatat,
// fchown and pwrite.
std::string family(std::string call) {
  if (call.rfind("new", 0) == 0) {
    call.erase(0, 3);
  }
  for (const std::string suffix : {"64", "32", "2"}) {
    if (call.ends_with(suffix)) {
      call.resize(call.size() - suffix.size());
      break;
    }
  }
  return call;
}

// The first argument of a traced call when it is a descriptor, or "".
std::string first_descriptor(const std::string& line) {
  size_t start = line.find('(') + 1;
  size_t end = line.find_first_not_of("0123456789", start);
  return line.substr(start, end - start);
}

// True when a quoted argument of the traced call is the table's name, a
// directory on its way (strace may cut it short), or one of its parts: the
// loader opens none of these, and kvstow's first act on the table is to
// look its name up.
bool names_the_table(const std::string& line, const std::string& path) {
  const std::string slashed = "/" + path + "/";
  for (size_t open = line.find('"'); open != std::string::npos;) {
    const size_t close = line.find('"', open + 1);
    if (close == std::string::npos) {
      return false;
    }
    const std::string quoted = line.substr(open + 1, close - open - 1);
    const bool cut = line.compare(close + 1, 3, "...") == 0;
    if (!quoted.empty() &&
        slashed.find("/" + quoted + (cut ? "" : "/")) != std::string::npos) {
      return true;
    }
    open = line.find('"', close + 1);
  }
  return false;
}

// A call and its occurrence, as strace's when= counts them.
struct call_point {
  std::string call;
  long when = 0;
};

// How often each call happens in a traced run (traced with -y, descriptors
// shown with their files), leaving out those the dynamic loader makes
// before main, and where the calls are that the trials aim at.
struct call_counts {
  bool found_main = false;
  std::map<std::string, long> before_main;
  std::map<std::string, long> total;
  call_point table_remap;    // a shared mapping of the new table after its first
  call_point unnamed_file;   // the open that makes the new table an unnamed file
  call_point proc_reopen;    // the open of the table through /proc
  call_point written_close;  // the close of the descriptor the table is written through
  bool renamed = false;      // a file renamed to the table's name
  bool directory_flushed = false;  // the table's directory flushed after that
};

call_counts count_calls(const std::string& trace, const std::string& table_path) {
  const size_t slash = table_path.rfind('/');
  const std::string base = table_path.substr(slash + 1);
  char* resolved = realpath(table_path.substr(0, slash).c_str(), nullptr);
  const std::string directory = resolved != nullptr ? resolved : "";
  free(resolved);
  call_counts counts;
  long shared_maps = 0;
  std::string written_fd;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    size_t start = line.find_first_not_of("0123456789 ");
    size_t paren = line.find('(', start);
    if (start == std::string::npos || paren == std::string::npos) {
      continue;
    }
    std::string call = line.substr(start, paren - start);
    const std::string kind = family(call);
    const std::string fd = first_descriptor(line.substr(start));
    // The first line, the exec, names the table among kvstow's arguments.
    counts.found_main = counts.found_main ||
                        (counts.total.size() > 0 && names_the_table(line, table_path));
    const call_point here{call, ++counts.total[call]};
    if (!counts.found_main) {
      ++counts.before_main[call];
      continue;
    }
    if (kind == "openat" && line.find("O_TMPFILE") != std::string::npos) {
      counts.unnamed_file = here;
    }
    if (kind == "openat" && line.find("\"/proc/self/fd/") != std::string::npos) {
      counts.proc_reopen = here;
    }
    if (kind.find("write") != std::string::npos && written_fd.empty() && !fd.empty() &&
        std::stoi(fd) > 2) {
      written_fd = fd;
    }
    if (kind == "close" && fd == written_fd && counts.written_close.when == 0) {
      counts.written_close = here;
    }
    if (kind == "mmap" && line.find("MAP_SHARED") != std::string::npos &&
        ++shared_maps == 2) {
      counts.table_remap = here;
    }
    // Renamed over the name, or exchanged with the table it holds.
    if (kind.starts_with("rename") &&
        (line.find("\"" + base + "\")") != std::string::npos ||
         line.find("\"" + base + "\", RENAME_EXCHANGE)") != std::string::npos) &&
        line.ends_with("= 0")) {
      counts.renamed = true;
    }
    if (counts.renamed && (kind == "fsync" || kind == "fdatasync") &&
        line.find("(" + fd + "<" + directory + ">)") != std::string::npos) {
      counts.directory_flushed = true;
    }
  }
  return counts;
}

// The rows as the calls that this run makes: a row names a family, the
// trace each architecture's own calls.
std::vector<fault> traced_faults(const std::vector<fault>& rows,
                                 const call_counts& counts) {
  std::vector<fault> traced;
  for (const fault& row : rows) {
    for (const auto& call : counts.total) {
      if (family(call.first) == row.call) {
        traced.push_back({call.first, row.actions});
      }
    }
  }
  return traced;
}

// Occurrences first + 1 to last: all of them when asked, or the first, the
// last and evenly spaced ones between.
std::vector<long> occurrences(long first, long last) {
  const char* all = getenv("KVSTOW_FAULTS_ALL");
  long count = last - first;
  long chosen =
      (all != nullptr && *all == '1') ? count : std::min(count, sampled_occurrences);
  std::vector<long> whens;
  for (long i = 0; i < chosen; ++i) {
    whens.push_back(chosen == 1 ? last : first + 1 + i * (count - 1) / (chosen - 1));
  }
  return whens;
}

int signal_of(const std::string& action) {
  return action == "KILL" ? SIGKILL : action == "QUIT" ? SIGQUIT : 0;
}

std::string injection(const std::string& call, const std::string& action, long when) {
  std::string what = (signal_of(action) != 0 ? "signal=" : "error=") + action;
  return "inject=" + call + ":" + what + ":when=" + std::to_string(when);
}

int line_count(const std::string& text) {
  int lines = 0;
  for (char c : text) {
    lines += c == '\n';
  }
  return lines;
}

class FaultInjection : public Kvstow {
 protected:
  void SetUp() override {
    if (running_wrapped()) {
      GTEST_SKIP() << "strace cannot trace under the test wrapper";
    }
    if (std::string why = strace_cannot_trace(); !why.empty()) {
      GTEST_SKIP() << why << "; no system call was failed";
    }
  }

  run_result traced(const std::vector<std::string>& strace_args,
                    const std::vector<std::string>& kvstow_args, const std::string& input,
                    const std::string& output = "") {
    run_options options;
    options.argv = {"strace", "-f", "-qq"};
    options.argv.insert(options.argv.end(), strace_args.begin(), strace_args.end());
    options.argv.push_back(kvstow_binary);
    options.argv.insert(options.argv.end(), kvstow_args.begin(), kvstow_args.end());
    options.stdin_path = input;
    options.stdout_path = output;
    return run_process("strace", options);
  }

  call_counts clean_run(const std::vector<std::string>& strace_args,
                        const std::vector<std::string>& kvstow_args,
                        const std::string& input, const std::string& output = "") {
    const std::string trace = inputs_.file("trace");
    std::vector<std::string> args = strace_args;
    args.insert(args.end(), {"-y", "-o", trace});
    run_result r = traced(args, kvstow_args, input, output);
    EXPECT_EQ(r.status, 0) << r.err;
    call_counts counts = count_calls(read_file(trace), kvstow_args.back());
    // Without the table's name every occurrence counts as the loader's,
    // and no trial would run.
    EXPECT_TRUE(counts.found_main) << "no call on the table's name in the trace";
    return counts;
  }

  // Loads `lines` lines over an existing old table, each call in
  // load_faults failed in turn, in the way `mode` says.
  void check_load(int lines, load_mode mode);

  temp_dir inputs_;  // input files, outside the table's directory
};

void FaultInjection::check_load(int lines, load_mode mode) {
  std::string input;
  entries fresh;
  for (int i = 0; i < lines; ++i) {
    std::string key = "key" + std::to_string(i * 7919 % 100003);
    std::string value = "value" + std::to_string(i) + std::string(i % 40, '=');
    input += key + ":" + value + "\n";
    fresh.emplace(key, value);
  }
  // A first line that makes the first read (64 KiB) end two bytes into a
  // key, so that a read failed after it finds half a line.
  const size_t first_read = 65536;
  size_t line_start = input.rfind('\n', first_read - 2 - 5) + 1;
  const size_t pad = first_read - 2 - line_start;
  input = "pad:" + std::string(pad - 5, 'p') + "\n" + input;
  fresh.emplace("pad", std::string(pad - 5, 'p'));
  const std::string input_path = inputs_.file("input");
  write_file(input_path, input);
  const std::string path = dir_.file("table.db");
  ASSERT_EQ(load("old:1\nolder:2\n").status, 0);
  // Permissions to keep, so that their copy is failed too.
  acl_t acl = acl_from_text("u::rw,u:4242:r,g::r,m::r,o::-");
  if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) != 0 ||
      setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0) {
    std::cout << "no access control list or attribute here: " << strerror(errno)
              << "; fsetxattr is not failed" << std::endl;
  }
  acl_free(acl);
  const std::string old_table = read_file(path);
  // The mode's own fault, injected in every run.
  std::vector<std::string> injected;
  call_point mode_point;
  if (mode != load_mode::mapped) {
    call_counts clean = clean_run({}, {path}, input_path);
    mode_point = mode == load_mode::plain ? clean.table_remap : clean.unnamed_file;
    ASSERT_GT(mode_point.when, 0);
    const char* error = mode == load_mode::plain ? "ENOMEM" : "EOPNOTSUPP";
    injected = {"-e", injection(mode_point.call, error, mode_point.when)};
    write_file(path, old_table);
  }
  const char* what = mode_names[static_cast<int>(mode)];
  call_counts counts = clean_run(injected, {path}, input_path);
  ASSERT_EQ(table(), fresh);
  // What makes the rename itself durable.
  EXPECT_TRUE(counts.renamed && counts.directory_flushed)
      << what << ": " << dir_.path() << " not flushed after the rename";
  const call_point& written_close = counts.written_close;
  int all_trials = 0;
  for (const fault& f : traced_faults(load_faults, counts)) {
    if (f.call == mode_point.call) {
      continue;  // the mode's own fault is one
    }
    const std::string kind = family(f.call);
    for (const std::string& action : f.actions) {
      int trials = 0;
      std::vector<long> whens =
          occurrences(counts.before_main[f.call], counts.total[f.call]);
      if (f.call == written_close.call &&
          std::find(whens.begin(), whens.end(), written_close.when) == whens.end()) {
        whens.push_back(written_close.when);
      }
      for (long when : whens) {
        write_file(path, old_table);
        std::string shown = std::to_string(lines) + " lines " + what + ", " +
                            injection(f.call, action, when);
        std::vector<std::string> args = injected;
        // strace 6.1 delivers no injected signal where seccomp stops the call.
        if (signal_of(action) == 0) {
          args.push_back("--seccomp-bpf");
        }
        args.insert(args.end(),
                    {"-o", "/dev/null", "-e",
                     "trace=" + f.call + (injected.empty() ? "" : "," + mode_point.call),
                     "-e", injection(f.call, action, when)});
        run_result r = traced(args, {path}, input_path);
        ++trials;
        const bool is_old = read_file(path) == old_table;
        const bool is_new = !is_old && table() == fresh;
        // What makes the table durable or keeps its permissions may not
        // fail unnoticed, even where the data happen to be in place.
        const bool must_fail =
            kind == "fsync" || kind == "msync" || kind == "fsetxattr" ||
            (f.call == written_close.call && when == written_close.when);
        if (must_fail && signal_of(action) == 0) {
          EXPECT_EQ(r.status, 255) << shown;
        }
        // Then the file is named through /proc instead.
        if (kind == "linkat" && (action == "ENOENT" || action == "EPERM")) {
          EXPECT_EQ(r.status, 0) << shown << ": " << r.err;
        }
        if (r.status == 0) {
          EXPECT_TRUE(is_new) << shown;
          EXPECT_EQ(r.err, "") << shown;
        } else if (r.status == 255) {
          EXPECT_EQ(line_count(r.err), 1) << shown << ": " << r.err;
          // Only the directory's flush comes after the rename.
          bool after_rename = r.err.rfind("kvstow_new: fsync: " + dir_.path(), 0) == 0;
          EXPECT_TRUE(is_old || (after_rename && is_new)) << shown << ": " << r.err;
        } else {
          EXPECT_NE(signal_of(action), 0)
              << shown << ": status " << r.status << " " << r.err;
          EXPECT_EQ(r.status, 128 + signal_of(action)) << shown;
          EXPECT_TRUE(is_old || is_new) << shown;
        }
        for (const std::string& name : directory_listing(dir_.path())) {
          if (name != "table.db") {
            EXPECT_EQ(action, "KILL") << shown << ": left " << name;
            unlink(dir_.file(name).c_str());
          }
        }
      }
      std::cout << lines << " lines " << what << ", " << f.call << " " << action << ": "
                << trials << " trials" << std::endl;
      all_trials += trials;
    }
  }
  EXPECT_GT(all_trials, 0) << "no system call was failed";
}

// The library writes a small table and a large one through its memory
// mapping, which it maps again and again as the file grows.
TEST_F(FaultInjection, MappedLoad) {
  for (int lines : {3000, 40000}) {
    check_load(lines, load_mode::mapped);
  }
}

// Where mapping the file again fails, the library goes on with plain
// writes, and a write that fails at the end of a store is only recorded.
// Every write is then a call to trace: the small input alone.
TEST_F(FaultInjection, PlainLoad) {
  check_load(3000, load_mode::plain);
}

// Where the file system has no unnamed files, a named temporary file.
TEST_F(FaultInjection, NamedTemporaryFile) {
  check_load(3000, load_mode::named);
}

// The name that a load killed at the rename leaves is kept by the next load
// while a load under way could still own it, and removed once older.
TEST_F(FaultInjection, NameLeftByAKilledLoad) {
  const std::string path = dir_.file("table.db");
  ASSERT_EQ(load("old:1\n").status, 0);
  write_file(inputs_.file("input"), "a:1\n");
  call_counts counts = clean_run({}, {path}, inputs_.file("input"));
  const std::vector<fault> rename = traced_faults({{"renameat", {"KILL"}}}, counts);
  ASSERT_EQ(rename.size(), 1u);
  run_result killed =
      traced({"-o", "/dev/null", "-e",
              injection(rename[0].call, "KILL", counts.total[rename[0].call])},
             {path}, inputs_.file("input"));
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  EXPECT_EQ(load("b:2\n").status, 0);
  EXPECT_EQ(directory_listing(dir_.path()).size(), 2u);
  sleep(4);
  EXPECT_EQ(load("c:3\n").status, 0);
  EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{"table.db"});
  EXPECT_EQ(table(), (entries{{"c", "3"}}));
}

TEST_F(FaultInjection, Dump) {
  // Larger than the output buffer, so that a write fails in the middle.
  std::string input;
  for (int i = 0; i < 10000; ++i) {
    input += "key" + std::to_string(i) + ":value" + std::to_string(i) + "\n";
  }
  ASSERT_EQ(load(input).status, 0);
  const std::string path = dir_.file("table.db");
  const std::string output = inputs_.file("dump");
  call_counts counts = clean_run({}, {"--undo", path}, "/dev/null", output);
  const std::string full_dump = read_file(output);
  ASSERT_EQ(line_count(full_dump), 10000);
  // Without /proc the table is opened by its name again, and dumped.
  const call_point& reopen = counts.proc_reopen;
  ASSERT_GT(reopen.when, 0);
  run_result no_proc =
      traced({"-o", "/dev/null", "-e", injection(reopen.call, "ENOENT", reopen.when)},
             {"--undo", path}, "/dev/null", output);
  EXPECT_EQ(no_proc.status, 0) << no_proc.err;
  EXPECT_TRUE(read_file(output) == full_dump);
  int all_trials = 0;
  for (const fault& f : traced_faults(dump_faults, counts)) {
    for (const std::string& action : f.actions) {
      int trials = 0;
      for (long when : occurrences(counts.before_main[f.call], counts.total[f.call])) {
        std::string shown = injection(f.call, action, when);
        run_result r = traced({"--seccomp-bpf", "-o", "/dev/null", "-e",
                               "trace=" + f.call, "-e", injection(f.call, action, when)},
                              {"--undo", path}, "/dev/null", output);
        ++trials;
        if (family(f.call) == "write") {
          EXPECT_EQ(r.status, 255) << shown;  // a short dump
          // Nothing written after the block that was lost.
          EXPECT_TRUE(full_dump.starts_with(read_file(output))) << shown;
        }
        if (r.status == 0) {
          EXPECT_TRUE(read_file(output) == full_dump) << shown;
          EXPECT_EQ(r.err, "") << shown;
        } else {
          EXPECT_EQ(r.status, 255) << shown << ": " << r.err;
          EXPECT_EQ(line_count(r.err), 1) << shown << ": " << r.err;
        }
      }
      std::cout << "dump, " << f.call << " " << action << ": " << trials << " trials"
                << std::endl;
      all_trials += trials;
    }
  }
  EXPECT_GT(all_trials, 0) << "no system call was failed";
}

}  // namespace
