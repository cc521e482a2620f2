// SPDX-License-Identifier: GPL-3.0-or-later
// kvstow as users run it: the built binary, real pipes and files, the
// table read back through GNU dbm.

#include <gdbm.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "kvstow_fixture.h"
#include "pty_session.h"
#include "run_process.h"
#include "table_order.h"
#include "table_reader.h"
#include "temp_dir.h"

namespace {

using namespace std::string_literals;

const std::string usage_text =
    "quenlow version " KVSTOW_VERSION
    " - the keyprint and kvstow suite\n"
    "\n"
    "Usage: kvstow [options] gdbmname\n"
    "   options: -h, --help: print this message\n"
    "            -u, --undo: print content of database file, one entry a line\n";

std::string invalid(int line) {
  return "kvstow: invalid input on line: " + std::to_string(line) + " \n";
}

using entry_list = std::vector<std::pair<std::string, std::string>>;

// The table a plain loop of stores, one a line, writes.
void store_line_by_line(const std::string& path, entry_list& entries) {
  GDBM_FILE plain = gdbm_open(path.c_str(), 0, GDBM_NEWDB | GDBM_FAST, 0644, nullptr);
  ASSERT_NE(plain, nullptr);
  for (auto& [key, value] : entries) {
    datum k{key.data(), static_cast<int>(key.size())};
    datum v{value.data(), static_cast<int>(value.size())};
    gdbm_store(plain, k, v, GDBM_INSERT);
  }
  ASSERT_EQ(gdbm_close(plain), 0);
}

TEST_F(Kvstow, LineFormat) {
  const std::string spaces_4094(4094, ' ');
  const std::string key_4092(4092, 'k');
  const std::string long_key(4093, 'k');
  const struct {
    std::string input;
    entries stored;
    std::string messages;
  } cases[] = {
      {"a:b\n", {{"a", "b"}}, ""},
      {"a:b:c\n", {{"a", "b:c"}}, ""},
      {"  a:b \t\n", {{"  a", "b \t"}}, ""},
      {":x\nk:\nnocolon\n", {}, invalid(1) + invalid(2) + invalid(3)},
      {"\n \t\n\t\nx\na:1\n", {{"a", "1"}}, invalid(4)},
      {spaces_4094 + "\na:1\n", {{"a", "1"}}, ""},
      {spaces_4094 + " \na:1\n", {{"a", "1"}}, invalid(1)},
      {"a:b\r\n", {{"a", "b\r"}}, ""},
      {"k\0ey:v\0al\n"s, {{"k\0ey"s, "v\0al"s}}, ""},
      // 4094 bytes before the newline are stored; 4095 are not.
      {key_4092 + ":v\n", {{key_4092, "v"}}, ""},
      {"x:1\n" + long_key + ":v\ny:2\n", {{"x", "1"}, {"y", "2"}}, invalid(2)},
      {std::string(10000, 'k') + ":v\n\nz:9\n", {{"z", "9"}}, invalid(1)},
      {std::string(8190, 'k') + "\nz:9\n", {{"z", "9"}}, invalid(1)},
      // Repeated keys keep the first value; a NUL ends the key in the message.
      {"a:1\nb:2\na:3\n", {{"a", "1"}, {"b", "2"}}, "kvstow: dupicate key: a\n"},
      {"x\0y:1\nx\0y:2\n"s, {{"x\0y"s, "1"}}, "kvstow: dupicate key: x\n"},
      // A last line without a newline counts as a line.
      {"a:1\nb:2", {{"a", "1"}, {"b", "2"}}, ""},
      {"a:1\nbad", {{"a", "1"}}, invalid(2)},
      {"a:1\n" + key_4092 + ":v", {{"a", "1"}, {key_4092, "v"}}, ""},
      {"a:1\n" + long_key + ":v", {{"a", "1"}}, invalid(2)},
      {"a:1\n" + std::string(4095, 'z'), {{"a", "1"}}, invalid(2)},
      {"a:1\n   ", {{"a", "1"}}, ""},
      // Nothing of an earlier, longer line may be taken for the last one.
      {"abcdef:ghijkl\nxy", {{"abcdef", "ghijkl"}}, invalid(2)},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    std::string shown = testing::PrintToString(c.input.substr(0, 40));
    run_result r = load(c.input);
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, c.messages) << shown;
    EXPECT_EQ(table(), c.stored) << shown;
  }
}

TEST_F(Kvstow, ReplacesAnExistingFile) {
  write_file(dir_.file("table.db"), "not a table at all");
  run_result r = load("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(table(), entries());
  ASSERT_EQ(load("a:1\n").status, 0);
  ASSERT_EQ(load("b:2\n").status, 0);
  EXPECT_EQ(table(), (entries{{"b", "2"}}));
}

TEST_F(Kvstow, DumpWritesEveryEntryOnce) {
  ASSERT_EQ(load("a:1\nb:2\n").status, 0);
  run_result r = dump();
  EXPECT_TRUE(r.out == "a:1\nb:2\n" || r.out == "b:2\na:1\n") << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Kvstow, RoundTrip) {
  std::string input;
  for (int i = 0; i < 5000; ++i) {
    input += "key " + std::to_string(i * 7919 % 10007) + ":value\t" + std::to_string(i) +
             std::string(static_cast<size_t>(i % 50), '=') + " \n";
  }
  ASSERT_EQ(load(input).status, 0);
  run_result first = dump();
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out.size(), input.size());
  ASSERT_EQ(load(first.out, "copy.db").status, 0);
  EXPECT_EQ(table("copy.db"), table());
  EXPECT_EQ(table().size(), 5000u);
}

// The peak stays under 10^8 bytes whatever the lines: everything a chunk
// holds counts, the messages of its duplicate keys included (3,000,000 of
// them here, sent to /dev/null so that the test does not hold them).
TEST_F(Kvstow, MemoryBoundedWhateverTheInput) {
  if (running_wrapped()) {
    GTEST_SKIP() << "the wrapper's own memory would be measured";
  }
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's own memory would be measured";
#endif
  std::string input;
  for (int i = 0; i < 3'000'000; ++i) {
    input += "a:b\n";
  }
  write_file(dir_.file("input"), input);
  run_options options;
  options.argv = {"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>/dev/null", kvstow_binary,
                  dir_.file("table.db")};
  options.stdin_path = dir_.file("input");
  run_result r = run_process("/bin/sh", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(r.max_rss_kb * 1024, 100'000'000);
}

// Loading stores in the table's own order, so the file is not the one a
// plain store loop writes; it holds the same entries, and the same input
// always gives the same bytes.
TEST_F(Kvstow, SameEntriesAsAPlainStoreLoop) {
  std::string input;
  entry_list lines;
  for (int i = 0; i < 40000; ++i) {
    std::string key = std::to_string(i * 2654435761u % 1000003);
    std::string value = "value-" + std::to_string(i);
    input += key + ":" + value + "\n";
    lines.emplace_back(key, value);
  }
  ASSERT_EQ(load(input).status, 0);
  ASSERT_EQ(load(input, "again.db").status, 0);
  EXPECT_TRUE(read_file(dir_.file("table.db")) == read_file(dir_.file("again.db")));
  store_line_by_line(dir_.file("plain.db"), lines);
  EXPECT_EQ(table(), table("plain.db"));
}

// The order loading sorts by is the library's: a table's walk goes through
// its directory in order, so the keys come out with the top bits of that
// order rising.
TEST_F(Kvstow, SortsByTheLibrarysOrder) {
  if (table_order("a") == table_order("b")) {
    GTEST_SKIP() << "the library exports no hash: loading keeps line order";
  }
  std::string input;
  for (int i = 0; i < 5000; ++i) {
    input += 'k' + std::to_string(i) + ":v\n";
  }
  ASSERT_EQ(load(input).status, 0);
  std::vector<uint32_t> top_bits;
  std::istringstream dumped(dump().out);
  for (std::string line; std::getline(dumped, line);) {
    top_bits.push_back(table_order(line.substr(0, line.find(':'))) >> 27);
  }
  ASSERT_EQ(top_bits.size(), 5000u);
  EXPECT_TRUE(std::is_sorted(top_bits.begin(), top_bits.end()));
  EXPECT_EQ(top_bits.front(), 0u);
  EXPECT_EQ(top_bits.back(), 15u);
}

// The library's hash orders loads only where a table the library builds
// bears it out.
TEST(TableOrder, TakesOnlyTheOrderTheLibraryKeeps) {
  EXPECT_FALSE(orders_like_the_library(nullptr));
  EXPECT_FALSE(orders_like_the_library([](datum) { return 0; }));
  if (library_hash() == nullptr) {
    GTEST_SKIP() << "the library exports no hash: loading keeps line order";
  }
  EXPECT_TRUE(orders_like_the_library(library_hash()));
  const key_hash others[] = {
      // The middle quarters swapped, the outer ones kept.
      [](datum key) {
        int hash = library_hash()(key);
        int quarter = hash >> 29;
        return quarter == 1 || quarter == 2 ? hash ^ 0x60000000 : hash;
      },
      [](datum key) { return library_hash()(key) & 0x40000000; },
      [](datum key) { return library_hash()(key) | 0x20000000; },
  };
  for (key_hash other : others) {
    EXPECT_FALSE(orders_like_the_library(other));
  }
}

// Built where the library's hash cannot be had, kvstow loads in line order:
// the same entries and messages, in the file a plain store loop writes.
TEST_F(Kvstow, LineOrderWithoutTheLibrarysHash) {
  std::string input = "no colon\n";
  entry_list stored;
  for (int i = 0; i < 3000; ++i) {
    std::string key = 'k' + std::to_string(i % 2500);
    input += key + ':' + std::to_string(i) + '\n';
    if (i < 2500) {
      stored.emplace_back(key, std::to_string(i));
    }
  }
  run_result sorted = load(input);
  run_result kept = run_program(KVSTOW_LINE_ORDER_BIN, {dir_.file("kept.db")}, input);
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err, sorted.err);
  EXPECT_EQ(table("kept.db"), table());
  store_line_by_line(dir_.file("plain.db"), stored);
  EXPECT_TRUE(read_file(dir_.file("kept.db")) == read_file(dir_.file("plain.db")));
}

TEST_F(Kvstow, DumpIsExactBytes) {
  ASSERT_EQ(load("k\0:v:w\r\n"s).status, 0);
  EXPECT_EQ(dump().out, "k\0:v:w\r\n"s);
}

TEST_F(Kvstow, DumpOfAnEmptyTable) {
  ASSERT_EQ(load("").status, 0);
  run_result r = dump();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kvstow: kvstow_undo: no first key\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Kvstow, TablesThatCannotBeOpened) {
  write_file(dir_.file("text.db"), std::string(4096, 'x'));
  run_result r = dump("text.db");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("kvstow_undo: gdbm_open: ", 0), 0u) << r.err;
  EXPECT_EQ(r.status, 255);
  r = dump("missing.db");
  EXPECT_EQ(r.err.rfind("kvstow_undo: gdbm_open: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": No such file or directory\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 255);
  // A name ending in '/' names a directory, as the system reads it.
  r = load("a:1\n", "new.db/");
  EXPECT_EQ(r.err, "kvstow_new: gdbm_open: File open error: Is a directory\n");
  EXPECT_EQ(dump("text.db/").err,
            "kvstow_undo: gdbm_open: File open error: Not a directory\n");
  EXPECT_EQ(directory_listing(dir_.path()), std::vector<std::string>{"text.db"});
  // So does a link's text ending in '/': nothing is made or replaced.
  ASSERT_EQ(symlink("nothere/", dir_.file("l1").c_str()), 0);
  ASSERT_EQ(symlink("text.db/", dir_.file("l2").c_str()), 0);
  EXPECT_EQ(load("a:1\n", "l1").err,
            "kvstow_new: gdbm_open: File open error: Is a directory\n");
  EXPECT_EQ(load("a:1\n", "l2").err,
            "kvstow_new: gdbm_open: File open error: Not a directory\n");
  EXPECT_EQ(dump("l2").err, "kvstow_undo: gdbm_open: File open error: Not a directory\n");
  EXPECT_EQ(directory_listing(dir_.path()),
            (std::vector<std::string>{"l1", "l2", "text.db"}));
  EXPECT_TRUE(read_file(dir_.file("text.db")) == std::string(4096, 'x'));
  r = load("a:1\n", "no/such/dir.db");
  EXPECT_EQ(r.err.rfind("kvstow_new: gdbm_open: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(": No such file or directory\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 255);
  // A chain of as many links as the system follows in one lookup, and one more.
  ASSERT_EQ(load("a:1\n", "link0").status, 0);
  for (int i = 1; i <= 41; ++i) {
    ASSERT_EQ(symlink(("link" + std::to_string(i - 1)).c_str(),
                      dir_.file("link" + std::to_string(i)).c_str()),
              0);
  }
  EXPECT_EQ(dump("link40").out, "a:1\n");
  r = dump("link41");
  EXPECT_EQ(
      r.err,
      "kvstow_undo: gdbm_open: File open error: Too many levels of symbolic links\n");
  EXPECT_EQ(r.status, 255);
}

// Damaged tables end with a message and status 255, or dump what they
// still hold; never a crash or a hang.
TEST_F(Kvstow, DamagedTables) {
  std::string input;
  for (int i = 0; i < 300; ++i) {
    input += "key" + std::to_string(i) + ":value" + std::to_string(i) + "\n";
  }
  ASSERT_EQ(load(input).status, 0);
  const std::string good = read_file(dir_.file("table.db"));
  run_options options;
  options.argv = {kvstow_binary, "-u", dir_.file("bad.db")};
  for (size_t length : {size_t{0}, size_t{10}, size_t{100}, good.size() / 2}) {
    write_file(dir_.file("bad.db"), good.substr(0, length));
    run_result r = run_process(kvstow_binary, options);
    EXPECT_EQ(r.status, 255) << "truncated to " << length;
    EXPECT_EQ(r.err.rfind("kvstow_undo: ", 0), 0u) << r.err;
  }
  // Under valgrind each run takes a second or two: a fifth of the places.
  const size_t stride = running_wrapped() ? 5 * 97 : 97;
  for (size_t at = 0; at < good.size(); at += stride) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0xA5);
    write_file(dir_.file("bad.db"), bad);
    run_result r = run_process(kvstow_binary, options);
    EXPECT_TRUE(r.status == 0 || r.status == 255) << "byte " << at << ": " << r.status;
    if (r.status == 255) {
      EXPECT_EQ(r.err.rfind("kvstow_undo: ", 0), 0u) << "byte " << at << ": " << r.err;
    }
  }
}

// A closed standard descriptor must not become the table's, or messages
// would be written into the table.
TEST_F(Kvstow, ClosedStandardDescriptors) {
  if (running_wrapped()) {
    GTEST_SKIP() << "valgrind cannot start with a standard descriptor closed";
  }
  run_options options;
  options.argv = {kvstow_binary, dir_.file("table.db")};
  options.input = "a:1\nbad line\nb:2\n";
  options.closed_fd = 2;
  EXPECT_EQ(run_process(kvstow_binary, options).status, 0);
  EXPECT_EQ(table(), (entries{{"a", "1"}, {"b", "2"}}));
  options.closed_fd = 0;
  run_result r = run_process(kvstow_binary, options);
  EXPECT_EQ(r.err, "kvstow_new: reading standard input: Bad file descriptor\n");
  EXPECT_EQ(r.status, 255);
  ASSERT_EQ(load("a:1\n").status, 0);
  options.argv = {kvstow_binary, "-u", dir_.file("table.db")};
  options.closed_fd = 1;
  r = run_process(kvstow_binary, options);
  EXPECT_EQ(r.err, "kvstow_undo: writing standard output: Bad file descriptor\n");
  EXPECT_EQ(r.status, 255);
}

TEST_F(Kvstow, DumpToAFullDevice) {
  ASSERT_EQ(load("a:1\n").status, 0);
  run_options options;
  options.argv = {kvstow_binary, "-u", dir_.file("table.db")};
  options.stdout_path = "/dev/full";
  run_result r = run_process(kvstow_binary, options);
  EXPECT_EQ(r.err, "kvstow_undo: writing standard output: No space left on device\n");
  EXPECT_EQ(r.status, 255);
  // Past a file size limit: a message, not death by SIGXFSZ.
  std::string input;
  for (int i = 0; i < 10000; ++i) {
    input += "key" + std::to_string(i) + ":value" + std::to_string(i) + "\n";
  }
  ASSERT_EQ(load(input).status, 0);
  options.stdout_path = dir_.file("dump");
  options.argv = {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" -u \"$1\"", kvstow_binary,
                  dir_.file("table.db")};
  r = run_process(options.argv[0], options);
  EXPECT_EQ(r.err, "kvstow_undo: writing standard output: File too large\n");
  EXPECT_EQ(r.status, 255);
}

// Lines split across many reads load as if they came whole.
TEST_F(Kvstow, InputInSmallPieces) {
  run_options options;
  options.argv = {kvstow_binary, dir_.file("table.db")};
  options.input = "alpha:1\nbeta:two words\nbad\ngamma:x:y\n";
  options.input_chunk = 3;
  run_result r = run_process(kvstow_binary, options);
  EXPECT_EQ(r.err, invalid(3));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(table(), (entries{{"alpha", "1"}, {"beta", "two words"}, {"gamma", "x:y"}}));
}

TEST_F(Kvstow, CommandLine) {
  const std::string table = dir_.file("table.db");
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{}, "", usage_text, 255},
      {{table, table}, "", usage_text, 255},
      {{"-h"}, usage_text, "", 0},
      {{"--help", "--bogus"}, usage_text, "", 0},
      {{"-u", "-h", table}, usage_text, "", 0},
      {{"--bogus", table}, "", "options: --bogus: unknown option\n" + usage_text, 255},
      {{"--bogus", "-h", table},
       "",
       "options: --bogus: unknown option\n" + usage_text,
       255},
      {{table, "--bogus"}, "", "options: --bogus: unknown option\n", 0},
      {{"-j", table}, "", "", 0},
      {{"--ostra", "--orbel", "--ondrel", table}, "", "", 0},
  };
  for (const auto& c : cases) {
    run_result r = run_program(kvstow_binary, c.args, "a:1\n");
    std::string shown = testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
  }
  // Options that change nothing still load the table.
  ASSERT_EQ(run_program(kvstow_binary, {"--ostra", table}, "q:7\n").status, 0);
  EXPECT_EQ(read_table(table), (entries{{"q", "7"}}));
  ASSERT_EQ(run_program(kvstow_binary, {table, "--bogus"}, "r:8\n").status, 0);
  EXPECT_EQ(read_table(table), (entries{{"r", "8"}}));
}

TEST_F(Kvstow, HelpToAFullDevice) {
  run_options options;
  options.argv = {kvstow_binary, "--help"};
  options.stdout_path = "/dev/full";
  EXPECT_EQ(run_process(kvstow_binary, options).status, 255);
}

// A person typing sees each line's message as soon as the line is entered.
TEST_F(Kvstow, TerminalLinesOneAtATime) {
  pty_session session(kvstow_binary, {dir_.file("table.db")});
  session.type("bad\n");
  EXPECT_TRUE(session.wait_for_output("kvstow: invalid input on line: 1 \r\n"))
      << session.output();
  session.type("a:1\na:2\n");
  EXPECT_TRUE(session.wait_for_output("kvstow: dupicate key: a\r\n")) << session.output();
  session.type("\x04");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(table(), (entries{{"a", "1"}}));
}

}  // namespace
