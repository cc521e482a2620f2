// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "settings.h"

namespace {

// Long-only options get codes from 256 up, above every short option character getopt_long returns,
// so the switch below can tell the two kinds apart.
enum long_only_option {
  option_type = 256,
  option_format,
  option_password_file,
  option_password_fd
};

// The all-null entry ends the table. getopt_long also takes unambiguous prefixes, so the usage
// text's --cert reaches "certificate".
constexpr option long_options[] = {
    {"certificate", no_argument, nullptr, 'c'},
    {"key", no_argument, nullptr, 'k'},
    {"left", no_argument, nullptr, 'l'},
    {"raw", no_argument, nullptr, 'R'},
    {"right", no_argument, nullptr, 'r'},
    {"type", required_argument, nullptr, option_type},
    {"format", required_argument, nullptr, option_format},
    {"quiet", no_argument, nullptr, 'q'},
    {"directory", required_argument, nullptr, 'C'},
    {"version", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"password-file", required_argument, nullptr, option_password_file},
    {"password-fd", required_argument, nullptr, option_password_fd},
    {nullptr, 0, nullptr, 0},
};

// Matches exactly and by case. Any other name returns 0, which the caller treats as misuse.
int parse_type(const char* text) {
  if (strcmp(text, "pkcs12") == 0)
    return type_pkcs12;
  if (strcmp(text, "x509") == 0)
    return type_x509;
  if (strcmp(text, "rsa") == 0)
    return type_rsa;
  return 0;
}

// Only upper case is accepted here; "pem" returns 0 and is misuse.
int parse_format(const char* text) {
  if (strcmp(text, "PEM") == 0)
    return format_pem;
  if (strcmp(text, "DER") == 0)
    return format_der;
  return 0;
}

// A descriptor number: decimal digits only, within an int; -1 otherwise.
int parse_descriptor(const char* text) {
  long fd = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    // Stops as soon as the value passes 1000000, so it can never overflow an int. "007" gives 7,
    // while "7x" and "" give -1.
    if (*p < '0' || *p > '9' || (fd = fd * 10 + (*p - '0')) > 1000000) {
      return -1;
    }
  }
  return *text == '\0' ? -1 : static_cast<int>(fd);
}

// -l and -r turn on certificate output only when no output was chosen yet. The last side given
// sets the prefix.
void choose_side(const char* side) {
  if (settings.output_mode == 0) {
    settings.output_mode = output_certificate;
  }
  settings.side_prefix = side;
}

// A misused command line ends in the usage text with status 1.
command_line misuse(command_line result) {
  result.step = next_step::usage;
  result.status = 1;
  return result;
}

}  // namespace

command_line parse_command_line(int argc, char** argv) {
  command_line result;
  optind = 0;  // full reinitialisation, so that parsing can run again
  int c;
  while ((c = getopt_long(argc, argv, "cklrqC:hvR", long_options, nullptr)) != -1) {
    switch (c) {
      case 'c':
        settings.output_mode |= output_certificate;
        // -c and -k choose an input type only while none is set, so an earlier --type or the first
        // of -c and -k wins. A later --type still overrides it.
        if (result.input_type == 0)
          result.input_type = type_x509;
        break;
      case 'k':
        settings.output_mode |= output_key;
        if (result.input_type == 0)
          result.input_type = type_rsa;
        break;
      case 'l':
        choose_side("left");
        break;
      case 'r':
        choose_side("right");
        break;
      case 'R':
        // -R, like -l and -r, implies certificate output when nothing else was asked for.
        if (settings.output_mode == 0)
          settings.output_mode = output_certificate;
        settings.raw_output = true;
        break;
      case option_type:
        result.input_type = parse_type(optarg);
        if (result.input_type == 0)
          return misuse(result);
        break;
      case option_format:
        result.input_format = parse_format(optarg);
        if (result.input_format == 0)
          return misuse(result);
        break;
      case option_password_file:
        settings.password_file = optarg;
        break;
      case option_password_fd:
        settings.password_fd = parse_descriptor(optarg);
        if (settings.password_fd < 0)
          return misuse(result);
        break;
      case 'q':
        settings.quiet = true;
        break;
      case 'C':
        // A failed directory change is recorded but parsing goes on. The rest of the line is still
        // checked, and status 1 comes back with step run.
        if (chdir(optarg) != 0) {
          perror(optarg);
          result.status = 1;
        }
        break;
      case 'v':
        // -v and -h return at once, skipping the operand and output checks and every option after
        // them.
        result.step = next_step::version;
        return result;
      case 'h':
        result.step = next_step::usage;
        return result;
      default:  // the option parser has said what is wrong
        return misuse(result);
    }
  }
  // Exactly one file operand and some output mode are needed. For example, a lone file name with
  // no -c, -k, -l, -r or -R is misuse.
  if (argc - optind != 1 || settings.output_mode == 0) {
    return misuse(result);
  }
  result.file = argv[optind];
  // The defaults, x509 and PEM, are applied only after a command line that parsed fully.
  if (result.input_type == 0)
    result.input_type = type_x509;
  if (result.input_format == 0)
    result.input_format = format_pem;
  return result;
}

void print_usage(const char* program) {
  fprintf(stderr, "SYNOPSIS: %s --cert|--key [--left|--right] options file\n", program);
  // Quiet must already have been parsed for this to shorten the text.
  if (settings.quiet) {
    return;
  }
  fputs(
      "\t-c --cert\tprint certificate data\n"
      "\t-k --key\tprint private RSA key data\n"
      "\t-l --left\tleft-side parameters for ipsec.conf\n"
      "\t-r --right\tright-side parameters for ipsec.conf\n"
      "\t   --type=[x509|rsa|pkcs12]\tselect input file type\n"
      "\t   --format=[PEM|DER]\tselect input file format\n"
      "\t-C --directory=dir\tchange into dir first\n"
      "\t-q --quiet\tsingle line error messages to stdout\n",
      stderr);
}
