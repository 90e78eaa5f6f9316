#!/bin/sh
# Writes the COMMANDS and ENVIRONMENT sections of kestrava-cli's manual page,
# as a help2man include file, from the tool's own help: every command (and
# sub-command) with its description, its arguments and its options, so that
# the page lists exactly what the built tool accepts. Options read from an
# environment variable (shown as "(Env:NAME)" in the help) are listed under
# ENVIRONMENT as well.
#   make-cli-man-commands.sh PATH/TO/kestrava-cli OUTPUT.h2m
set -eu
cli=$1
out=$2
tmp=$out.tmp

# The help's sections ("Options:", "Positionals:", "Subcommands:") as roff:
# an entry starts two blanks in, its description follows on the same line
# after a run of blanks, or on the lines below, further in.
to_roff() {
  awk '
    function esc(s) {
      gsub(/\\/, "\\e", s)
      gsub(/-/, "\\-", s)
      return s
    }
    function line(s) {
      if (s ~ /^[.'"'"']/) s = "\\&" s
      return s
    }
    function flush() {
      if (term == "") return
      print ".TP"
      # Option names bold, their value kinds as they are.
      n = split(term, words, " ")
      t = ""
      for (i = 1; i <= n; i++) {
        w = esc(words[i])
        if (i == 1) w = "\\fB" w "\\fR"
        t = t (i > 1 ? " " : "") w
      }
      print line(t)
      print line(esc(text))
      term = ""; text = ""
    }
    /^[A-Za-z][A-Za-z ]*:$/ { flush(); section = $0; shown = 0; next }
    section == "" { next }
    /^  [^ ]/ {
      flush()
      entry = substr($0, 3)
      if (match(entry, /  +/)) {
        term = substr(entry, 1, RSTART - 1)
        text = substr(entry, RSTART + RLENGTH)
      } else {
        term = entry; text = ""
      }
      if (term == "-h,--help") { term = ""; next }
      if (!shown) {
        title = section; sub(/:$/, "", title)
        if (section == "Subcommands:") title = "Commands"
        print ".PP"
        print "\\fI" title "\\fR:"
        shown = 1
      }
      next
    }
    /^    +[^ ]/ {
      if (term == "") next
      s = $0; sub(/^ +/, "", s)
      text = (text == "" ? s : text " " s)
      next
    }
    /^$/ { flush() }
    END { flush() }
  '
}

# "NAME<tab>--option<tab>description" for each option whose help names an
# environment variable: CLI11's "(Env:NAME)" or a KESTRAVA_ variable in the
# description.
env_entries() {
  awk '
    function flush() {
      if (term == "") return
      all = term " " text
      while (match(all, /Env:[A-Za-z_][A-Za-z_0-9]*|KESTRAVA_[A-Z_0-9]+/)) {
        name = substr(all, RSTART, RLENGTH); sub(/^Env:/, "", name)
        split(term, words, " ")
        print name "\t" words[1] "\t" text
        all = substr(all, RSTART + RLENGTH)
      }
      term = ""; text = ""
    }
    /^  [^ ]/ {
      flush()
      entry = substr($0, 3)
      if (match(entry, /  +/)) { term = substr(entry, 1, RSTART - 1); text = substr(entry, RSTART + RLENGTH) }
      else { term = entry; text = "" }
      next
    }
    /^    +[^ ]/ { s = $0; sub(/^ +/, "", s); text = (text == "" ? s : text " " s); next }
    { flush() }
    END { flush() }
  '
}

# The names listed in a help text's "Subcommands:" section.
commands_of() {
  awk '/^[A-Za-z][A-Za-z ]*:$/ { inside = ($0 == "Subcommands:"); next }
       inside && /^  [^ ]/ { print $1 }'
}

# A command: its heading, its description (the help's first line), its usage
# line, its arguments and options, then its own sub-commands.
describe() {
  help=$("$cli" "$@" --help 2>&1) || true
  printf '.SS "%s"\n' "$*"
  printf '%s\n' "$help" | sed -n '1{/^Usage:/!p;}' | sed 's/\\/\\e/g; s/^[.'"'"']/\\\&&/'
  usage=$(printf '%s\n' "$help" | sed -n 's/^Usage: //p' | sed 's/^[^ ]*kestrava-cli/kestrava-cli/')
  if [ -n "$usage" ]; then
    echo ".PP"
    printf '%s\n' "$usage" | sed 's/\\/\\e/g; s/-/\\-/g; s/^/\\fB/; s/$/\\fR/'
  fi
  printf '%s\n' "$help" | awk '/^[A-Za-z][A-Za-z ]*:$/ { keep = ($0 != "Subcommands:") } keep' | to_roff
  for sub in $(printf '%s\n' "$help" | commands_of); do
    describe "$@" "$sub"
  done
}

top=$("$cli" --help)
{
  printf '%s\n' "[COMMANDS]" \
    "A command follows the connection options; the connection options may also" \
    "follow the command. \\fBkestrava\\-cli\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR prints the" \
    "options of one command."
  for command in $(printf '%s\n' "$top" | commands_of); do
    describe "$command"
  done
  # Environment variables the help names (a default read from one), with the
  # option they stand for.
  envs=$(for command in "" $(printf '%s\n' "$top" | commands_of); do
           # shellcheck disable=SC2086
           "$cli" $command --help 2>&1 | env_entries
         done | sort -u -t '	' -k1,1)
  if [ -n "$envs" ]; then
    printf '%s\n' "[>ENVIRONMENT]"
    printf '%s\n' "$envs" | while IFS='	' read -r name option text; do
      printf '.TP\n\\fB%s\\fR\n' "$name"
      printf 'Stands for \\fB%s\\fR when that option is not given: %s\n' \
        "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$(printf '%s' "$text" | sed 's/\\/\\e/g; s/-/\\-/g')"
    done
  fi
} >"$tmp"
mv "$tmp" "$out"
