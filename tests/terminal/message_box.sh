#!/usr/bin/env bash
# A message box on the terminal: the setup refused to a user without an
# administrator's rights. On a terminal of the pages' size its whole text
# shows, each paragraph apart; Enter, its OK, ends the setup with 0, and
# nothing on the machine changed.
# Error policy: lib.sh's set -e; a check that fails says what it missed (fail).
source "$(dirname "$0")/lib.sh"
machine="$work/machine"

start 50 22 "STANDIN_POSE=standard-user $SOURCE_DIR/run.sh --machine '$machine'"
wait_for "[[OK]]" 120
# The box's rows inside its border, trimmed: a paragraph's rows joined, a
# blank row between paragraphs.
shown=$(screen | awk '
    /│.*│/ {
        row = $0
        sub(/^[^│]*│ */, "", row)
        sub(/ *│[^│]*$/, "", row)
        if (row == "") { if (text != "") print text; text = ""; next }
        text = text == "" ? row : text " " row
    }
    END { if (text != "") print text }')
expected="Installing the Quorvane touchscreen driver needs the rights of an administrator, which this account does not have.
Nothing was changed on this computer. Log on as an administrator and start Setup again.
[[OK]]"
[ "$shown" = "$expected" ] || fail "the box shows:
$shown"
keys Enter
[ "$(wait_exit 30)" = 0 ] || fail "the setup did not end with 0"
expect_transcript "Registry and drives: no change"
expect_transcript "Restart: not requested"
echo "message box: passed"
