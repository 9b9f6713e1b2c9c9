#!/usr/bin/env bash
# Builds the man page of lyxsvc from the program's own help, so that the page
# follows the commands and options as they change: help2man writes the page
# from `lyxsvc --help` and `--version`, and the sections added here (every
# command with its usage and options, the environment, the exit status) are
# made from `lyxsvc COMMAND --help` for each command the main help lists.
# Usage: lyxsvc_man.sh LYXSVC HELP2MAN OUTPUT
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 LYXSVC HELP2MAN OUTPUT" >&2
  exit 2
fi
program=$1 help2man=$2 output=$3
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# Text for roff: backslashes shown as such, dashes as the minus signs an
# option is typed with, no line read as a request.
roff_text() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^\([.']\)/\\\\\&\1/"; }

# The commands, from the "Subcommands:" part of the main help.
commands() {
  "$program" --help | awk '/^Subcommands:/ { on = 1; next }
                           on && /^  [^ ]/ { print $1; next }
                           on && !/^ / { on = 0 }'
}

# One command's help as a subsection: its description, its usage, and each
# option as a tagged paragraph (CLI11 puts a long option's text on the next
# line, indented to the description column).
command_section() {
  local name=$1
  "$program" "$name" --help | roff_text | awk -v name="$name" '
    NR == 1 { printf ".SS \"lyxsvc %s\"\n%s\n", name, $0; next }
    /^Usage: / { sub(/^Usage: /, ""); printf ".PP\n\\fB%s\\fR\n", $0; next }
    /^[A-Za-z]+:$/ { next }
    /^  [^ ]/ {
      line = substr($0, 3)
      split_at = match(line, /  +[^ ]/)
      option = split_at ? substr(line, 1, split_at - 1) : line
      printf ".TP\n\\fB%s\\fR\n", option
      if (split_at) { text = substr(line, split_at); sub(/^ +/, "", text); print text }
      next
    }
    /^   +[^ ]/ { sub(/^ +/, ""); print; next }
  '
}

# The variables the options read, from the "(Env:NAME)" marks of the help.
environment_section() {
  local name
  for name in $(commands); do "$program" "$name" --help; done |
    awk 'match($0, /\(Env:[A-Z_]+\)/) {
           env = substr($0, RSTART + 5, RLENGTH - 6)
           split(substr($0, 3), words, " ")
           if (!(env in seen)) { seen[env] = 1; order[++n] = env; option[env] = words[1] }
         }
         /LYXSVC_PASSWORD/ { password = 1 }
         END {
           for (i = 1; i <= n; ++i) {
             o = option[order[i]]; gsub(/-/, "\\-", o)
             printf ".TP\n\\fB%s\\fR\nthe value of \\fB%s\\fR when the option is not given\n",
                    order[i], o
           }
           if (password)
             printf ".TP\n\\fBLYXSVC_PASSWORD\\fR\nthe database password when neither " \
                    "\\fB\\-\\-password\\-file\\fR nor \\fB\\-\\-password\\-prompt\\fR is " \
                    "given; the password is never an option\n"
         }'
}

{
  cat <<'ROFF'
[NAME]
lyxsvc \- the service component of the customer-care and billing system from the command line
ROFF
  echo "[COMMANDS]"
  for name in $(commands); do command_section "$name"; done
  echo "[ENVIRONMENT]"
  environment_section
  cat <<'ROFF'
[EXIT STATUS]
.TP
.B 0
success
.TP
.B 1
the operation was refused or failed (a customer refused by the charge run, a call that
answered False)
.TP
.B 2
bad input: a usage error, a failed connection check, a password that cannot be read;
nothing was written
.TP
.B 3
\fBcall\fR: the operation answered True but the customer's lock mark stays
[SEE ALSO]
docs/json.md (the JSON form of \fBlyxsvc call\fR) and docs/operators.md (the charge run,
lock marks) in the source tree.
ROFF
} > "$include"

"$help2man" --no-info --include="$include" --output="$output" "$program"
