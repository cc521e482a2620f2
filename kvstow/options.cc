// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include <popt.h>

#include <cstdio>
#include <memory>

namespace {

// --orbel, --ostra and --ondrel share -j and change nothing; they are
// accepted so that existing command lines keep working.
const poptOption option_table[] = {
    {"help", 'h', POPT_ARG_NONE, nullptr, 'h', nullptr, nullptr},
    {"undo", 'u', POPT_ARG_NONE, nullptr, 'u', nullptr, nullptr},
    {"orbel", 'j', POPT_ARG_NONE, nullptr, 'j', nullptr, nullptr},
    {"ostra", 'j', POPT_ARG_NONE, nullptr, 'j', nullptr, nullptr},
    {"ondrel", 'j', POPT_ARG_NONE, nullptr, 'j', nullptr, nullptr},
    POPT_TABLEEND,
};

// Lets popt_ptr free a context through poptFreeContext.
struct popt_freer {
  void operator()(poptContext context) const { poptFreeContext(context); }
};
using popt_ptr = std::unique_ptr<std::remove_pointer_t<poptContext>, popt_freer>;

kvstow_command usage(int status) {
  kvstow_command command;
  command.show_usage = true;
  command.usage_status = status;
  return command;
}

}  // namespace

kvstow_command kvstow_options(int argc, const char** argv) {
  // An argument vector with no entries at all is misuse, reported before popt sees it.
  if (argc < 1 || argv == nullptr) {
    return usage(255);
  }
  // The context is freed on every return, the usage returns included.
  popt_ptr context(poptGetContext("quenlow", argc, argv, option_table, 0));
  kvstow_command command;
  int result;
  // popt returns each option's val: 'h', 'u' or the ignored 'j'; -1 ends the options, anything
  // lower is an error. -h wins at once, whatever follows it.
  while ((result = poptGetNextOpt(context.get())) >= 0) {
    if (result == 'h') {
      return usage(0);
    }
    if (result == 'u') {
      command.undo = true;
    }
  }
  if (result != -1) {
    // Not fatal: the run goes on with what popt has collected so far.
    fprintf(stderr, "options: %s: %s\n",
            poptBadOption(context.get(), POPT_BADOPTION_NOALIAS), poptStrerror(result));
  }
  const char* table = poptGetArg(context.get());
  // Exactly one argument must remain, the table's name; none or two is misuse.
  if (table == nullptr || poptPeekArg(context.get()) != nullptr) {
    return usage(255);
  }
  // Copied here, because the argument belongs to the context that is freed on return.
  command.table = table;
  return command;
}

// The version comes from the KVSTOW_VERSION macro, pasted into the literal at compile time.
void kvstow_usage(int status) {
  fputs("quenlow version " KVSTOW_VERSION
        " - the keyprint and kvstow suite\n"
        "\n"
        "Usage: kvstow [options] gdbmname\n"
        "   options: -h, --help: print this message\n"
        "            -u, --undo: print content of database file, one entry a line\n",
        status == 0 ? stdout : stderr);
}
