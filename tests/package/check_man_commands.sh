#!/usr/bin/env bash
# check_man_commands.sh JET PAGE: checks that the man page PAGE (roff, or
# gzipped roff) has a subsection (.SS NAME) under COMMANDS for every command
# `JET --help` lists, and none for a command the tool does not have.
# Prints what is missing or surplus; exits 1 then, 0 when both agree.
set -euo pipefail
jet=$1 page=$2

tool_commands=$("$jet" --help | awk '/^Subcommands:/ {on = 1; next} on && /^  [a-z]/ {print $1}' | sort)
if [ -z "$tool_commands" ]; then
    echo "check_man_commands: $jet --help lists no commands" >&2
    exit 1
fi
if [[ $page == *.gz ]]; then roff=$(zcat "$page"); else roff=$(cat "$page"); fi
page_commands=$(awk '/^\.SH / {on = ($2 == "COMMANDS"); next} on && /^\.SS / {name = $2; gsub(/\\-/, "-", name); print name}' <<<"$roff" | sort)

status=0
while read -r name; do
    [ -n "$name" ] || continue
    echo "check_man_commands: $page has no section for the command '$name' (add '.SS $name' under COMMANDS)" >&2
    status=1
done < <(comm -23 <(echo "$tool_commands") <(echo "$page_commands"))
while read -r name; do
    [ -n "$name" ] || continue
    echo "check_man_commands: $page documents '$name', which $jet does not have" >&2
    status=1
done < <(comm -13 <(echo "$tool_commands") <(echo "$page_commands"))
exit $status
