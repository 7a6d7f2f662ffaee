# shellcheck shell=bash
# Reads the command line of the built rotational_host from its own --help
# texts, so that the manual page and the completion generated from them
# follow the program without edits. Source it; HOST is the program to ask.
# Only what --help lists is read: a subcommand or option kept out of the
# help (the checker's own child command) is kept out of both.

# help_of [subcommand]: the program's --help, or the subcommand's.
help_of() {
  "$HOST" "$@" --help
}

# listed_subcommands: the names under "Subcommands:" of the top help, one a
# line.
listed_subcommands() {
  help_of | awk '
    /^[^ ].*:$/ { listing = ($0 == "Subcommands:"); next }
    listing && /^  [^ ]/ { print $1 }'
}

# listed_options [subcommand]: one line per option of the help's option
# lists: its names, then its value ("-" for a flag, "NUMBER", the choices
# "a b c", or "TEXT" for any other value), separated by "|":
#   -o --output|TEXT
#   --method|euler bdf2
#   --every|NUMBER
#   --log-calls|-
# An option with a value shows it after its names as one word in capitals
# (TEXT, INT, FLOAT:POSITIVE, TEXT:{euler,bdf2}), which is how it is told
# from the description that follows.
listed_options() {
  help_of "$@" | awk '
    /^[^ ].*:$/ { listing = ($0 == "Options:"); next }
    !listing || !/^  -/ { next }
    {
      names = $1; gsub(",", " ", names)
      value = "-"
      if ($2 ~ /^[A-Z][A-Z0-9_]*(:[^ ]*)?$/) {
        value = "TEXT"
        if ($2 ~ /^(INT|UINT|FLOAT|NUMBER)/) value = "NUMBER"
        if (match($2, /\{[^}]*\}/)) {
          value = substr($2, RSTART + 1, RLENGTH - 2); gsub(",", " ", value)
        }
      }
      print names "|" value
    }'
}
