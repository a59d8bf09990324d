#!/usr/bin/env python3
"""The mutants of tests/mutate: small faults in the product's code lines.

  mutants.py list ROOT FILE...       the mutants of FILEs (relative to ROOT),
                                     one JSON object a line, numbered from 1
  mutants.py apply ROOT LIST N TREE  writes mutant N of LIST: its file from
                                     ROOT with the mutant's lines replaced, to
                                     the same path under TREE; prints the path
  mutants.py show LIST [N...]        the mutants' headers and diffs (all of
                                     LIST without N)
  mutants.py compare LIST SURVIVORS LIMITED N...
                                     the survivors N of LIST against those
                                     the file SURVIVORS lists: prints each
                                     one it does not list, and (unless
                                     LIMITED is "limited": only some of the
                                     files' mutants were made) each it lists
                                     of LIST's files that no longer
                                     survives; exits 1 when one is not listed
  mutants.py play JOBS OUT RUNNER FILE...
                                     runs RUNNER on each FILE, JOBS at once,
                                     until one fails: then ends the others,
                                     writes the failing file's name and what
                                     the runner printed to OUT, exits 1

Only code is mutated: comments, string and character literals and
preprocessor lines (with their continuations) are never touched. A mutant
keeps the file's line count, so compiler messages and FILE:LINE agree.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

KEYWORDS = {
    "if", "while", "for", "switch", "return", "sizeof", "do", "else", "case",
    "default", "goto", "break", "continue", "new", "delete", "throw",
    "static_assert", "alignof", "decltype", "typeid",
}

# The relational operators, each with the one it is swapped for.
RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
LOGICAL = {"&&": "||", "||": "&&"}
BOOLEAN = {"TRUE": "FALSE", "FALSE": "TRUE", "true": "false", "false": "true"}

# A binary operator written with a space before it and a space or the line's
# end after it, as the product's sources are formatted: never a template's
# angle bracket, a shift, an arrow, an include's <file>.
RELATIONAL_RE = re.compile(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s|$)")
LOGICAL_RE = re.compile(r"(?<=\s)(&&|\|\|)(?=\s|$)")
BOOLEAN_RE = re.compile(r"\b(TRUE|FALSE|true|false)\b")
INTEGER_RE = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F]+|[0-9]+)([uUlL]*)(?![\w.'])")
NOT_RE = re.compile(r"!(?!=)")
CALL_START_RE = re.compile(r"^(\s*)((?:[A-Za-z_]\w*\s*(?:::|\.|->)\s*)*([A-Za-z_]\w*))\s*\(")


def mask(text):
    """The text with comments and the insides of string and character
    literals blanked (newlines kept), so that positions still match."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out[i] = " "
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            for j in range(i, end):
                if text[j] != "\n":
                    out[j] = " "
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                out[k] = " "
            i = j + 1
        else:
            i += 1
    return "".join(out)


def code_lines(masked_lines):
    """Per line: True when it is code (not blank once comments are gone, not
    a preprocessor line or its continuation)."""
    result = []
    continued = False
    for line in masked_lines:
        stripped = line.strip()
        preprocessor = continued or stripped.startswith("#")
        continued = preprocessor and line.rstrip().endswith("\\")
        result.append(bool(stripped) and not preprocessor)
    return result


def function_lines(masked_lines, is_code):
    """Per line: True when the line starts inside a function's body, a brace
    opened after a closing parenthesis (or nested in such a body); the
    braces of a namespace, a struct or an initializer are not one. Also the
    parenthesis depth at the start of each line."""
    inside = []
    depth_at = []
    stack = []  # per open brace: True for a function's body
    parens = 0
    last = ""  # the last code character before the current one
    for line, code in zip(masked_lines, is_code):
        inside.append(any(stack))
        depth_at.append(parens)
        if not code:
            continue
        for c in line:
            if c == "{":
                stack.append(last == ")" or any(stack))
            elif c == "}":
                if stack:
                    stack.pop()
            elif c == "(":
                parens += 1
            elif c == ")":
                parens = max(0, parens - 1)
            if not c.isspace():
                last = c
    return inside, depth_at


def statement_starts(masked_lines, is_code, depth_at):
    """Per line: True when a statement may start at it: no parenthesis open,
    and the code line before it ends a statement, a block, a label or a
    condition, or is an else."""
    starts = []
    previous = ";"
    for line, code, depth in zip(masked_lines, is_code, depth_at):
        if not code:
            starts.append(False)
            continue
        starts.append(depth == 0 and (previous[-1:] in (";", "{", "}", ":", ")") or
                                      re.search(r"\belse$", previous) is not None))
        previous = line.rstrip()
    return starts


def call_statement_end(masked_lines, first, column):
    """The last line of the call statement whose '(' is at masked_lines[first]
    [column], when the statement is that call alone (its closing parenthesis
    followed only by ';' at the end of its line); else None."""
    depth = 0
    line_index, i = first, column
    while line_index < len(masked_lines):
        line = masked_lines[line_index]
        while i < len(line):
            c = line[i]
            if c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
                if depth == 0:
                    return line_index if line[i + 1:].strip() == ";" else None
            elif c in ";{}":
                return None
            i += 1
        line_index += 1
        i = 0
    return None


def integer_mutants(token, suffix):
    """The literal one more and one less (not below zero), in its own base."""
    value = int(token, 16) if token[:2] in ("0x", "0X") else int(token, 10)
    results = []
    for changed, name in ((value + 1, "integer literal"), (value - 1, "integer literal")):
        if changed < 0:
            continue
        text = (token[:2] + format(changed, "X" if token[2:].isupper() else "x")) if token[:2] in ("0x", "0X") \
            else str(changed)
        results.append((text + suffix, name))
    return results


def mutants_of_file(root, path):
    with open(f"{root}/{path}", encoding="latin-1", newline="") as f:
        text = f.read()
    lines = text.split("\n")
    masked_lines = mask(text).split("\n")
    is_code = code_lines(masked_lines)
    inside, depth_at = function_lines(masked_lines, is_code)
    starts = statement_starts(masked_lines, is_code, depth_at)
    found = []

    def replace(number, start, end, new, operator):
        line = lines[number]
        found.append({"file": path, "line": number + 1, "operator": operator,
                      "old": [line], "new": [line[:start] + new + line[end:]]})

    for number, (line, masked) in enumerate(zip(lines, masked_lines)):
        if not is_code[number]:
            continue
        for m in RELATIONAL_RE.finditer(masked):
            replace(number, m.start(), m.end(), RELATIONAL[m.group(1)], "relational")
        for m in LOGICAL_RE.finditer(masked):
            replace(number, m.start(), m.end(), LOGICAL[m.group(1)], "logical")
        for m in BOOLEAN_RE.finditer(masked):
            replace(number, m.start(), m.end(), BOOLEAN[m.group(1)], "boolean")
        for m in INTEGER_RE.finditer(masked):
            for new, operator in integer_mutants(m.group(1), m.group(2)):
                replace(number, m.start(), m.end(), new, operator)
        if inside[number]:
            for m in NOT_RE.finditer(masked):
                replace(number, m.start(), m.end(), "", "remove !")
            call = CALL_START_RE.match(masked)
            if starts[number] and call and call.group(3) not in KEYWORDS and call.group(2) not in KEYWORDS:
                end = call_statement_end(masked_lines, number, call.end() - 1)
                if end is not None:
                    old = lines[number:end + 1]
                    # An empty block, not ';': an if's body may be the call.
                    new = [call.group(1) + "{}"] + [""] * (end - number)
                    found.append({"file": path, "line": number + 1, "operator": "call deleted",
                                  "old": old, "new": new})
    return found


def show(mutant, number=None):
    head = f"{mutant['file']}:{mutant['line']}  {mutant['operator']}"
    if number is not None:
        head = f"#{number} {head}"
    old = [line.strip() for line in mutant["old"]]
    new = [line.strip() for line in mutant["new"] if line.strip()]
    return "\n".join([head] + [f"    - {line}" for line in old] + [f"    + {line}" for line in new])


def key(mutant):
    """What a mutant is, whatever line its code is on: its file, its operator
    and its lines before and after, stripped."""
    return (mutant["file"], mutant["operator"],
            tuple(line.strip() for line in mutant["old"]),
            tuple(line.strip() for line in mutant["new"] if line.strip()))


def read_survivors(path):
    """The survivors a file lists, each a block:

        FILE  OPERATOR
            - a line before
            + the line after (none for a statement deleted whole)
            a: why it changes nothing anyone could see
            (or b: why it shows only on Windows, and how a Wine test sees it)

    separated by blank lines; lines starting with # are comments. Returns
    the blocks as (key, kind, reason, line number); exits on a malformed one."""
    blocks = []
    current = None

    def malformed(number, why):
        sys.exit(f"mutants.py: {path}:{number}: {why}")

    def close(number):
        nonlocal current
        if current is None:
            return
        head, old, new, kind, reason, first = current
        if not old or not kind:
            malformed(first, "a survivor needs its lines (- and +) and a reason (a: or b:)")
        blocks.append(((head[0], head[1], tuple(old), tuple(new)), kind, reason, first))
        current = None

    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                close(number)
                continue
            if not line.startswith(" "):
                close(number)
                parts = line.split("  ", 1)
                if len(parts) != 2:
                    malformed(number, "a survivor starts with FILE, two blanks and its operator")
                current = [(parts[0], parts[1].strip()), [], [], None, None, number]
                continue
            if current is None:
                malformed(number, "an indented line outside a survivor")
            text = line.strip()
            if text.startswith("- ") and current[3] is None:
                current[1].append(text[2:].strip())
            elif text.startswith("+ ") and current[3] is None:
                current[2].append(text[2:].strip())
            elif text[:2] in ("a:", "b:") and current[3] is None:
                current[3] = text[0]
                current[4] = text[2:].strip()
            else:
                malformed(number, "expected '- ', '+ ', 'a: ' or 'b: '")
    close(None)
    return blocks


def compare(listing, survivors_path, limited, numbers):
    listed = read_list(listing)
    blocks = read_survivors(survivors_path) if os.path.exists(survivors_path) else []
    unclaimed = list(blocks)
    new = []
    kinds = {"a": 0, "b": 0}
    claimed = []
    for number in numbers:
        found = next((b for b in unclaimed if b[0] == key(listed[number - 1])), None)
        if found is None:
            new.append(number)
        else:
            unclaimed.remove(found)
            kinds[found[1]] += 1
            claimed.append((number, found[1]))
    print(f"listed in {os.path.basename(survivors_path)}: {kinds['a']} that change nothing (a), "
          f"{kinds['b']} that show only on Windows (b); not listed: {len(new)}")
    for number, kind in claimed:
        mutant = listed[number - 1]
        print(f"#{number} {mutant['file']}:{mutant['line']}  {mutant['operator']}: {kind}")
    if new:
        print("-- survivors not listed (a new one is a behaviour no test checks, until shown otherwise):")
        for number in new:
            print(show(listed[number - 1], number))
    if not limited:
        files = {mutant["file"] for mutant in listed}
        gone = [b for b in unclaimed if b[0][0] in files]
        if gone:
            print(f"-- listed in {os.path.basename(survivors_path)} but not surviving now (killed, or the code changed):")
            for (file, operator, old, new_lines), _, _, line in gone:
                print(f"{file}  {operator}  (line {line} of the list)")
                print("\n".join([f"    - {text}" for text in old] + [f"    + {text}" for text in new_lines]))
    return 1 if new else 0


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def play(jobs, out, runner, files):
    """Each file played by its own runner, jobs at once, in the order given;
    the first failure ends the others."""
    queue = list(files)
    running = {}  # pid: (process, file, its output)
    with tempfile.TemporaryDirectory() as folder:
        try:
            while queue or running:
                while queue and len(running) < jobs:
                    file = queue.pop(0)
                    output = open(f"{folder}/{len(queue)}", "w+b")
                    process = subprocess.Popen([runner, file], stdout=output, stderr=subprocess.STDOUT,
                                               stdin=subprocess.DEVNULL)
                    running[process.pid] = (process, file, output)
                pid, status = os.wait()
                if pid not in running:
                    continue
                process, file, output = running.pop(pid)
                process.returncode = os.waitstatus_to_exitcode(status)
                if process.returncode != 0:
                    output.seek(0)
                    with open(out, "wb") as f:
                        f.write(f"{file}\n".encode())
                        f.write(output.read())
                    return 1
                output.close()
            return 0
        finally:
            for process, _, output in running.values():
                process.terminate()
            for process, _, output in running.values():
                process.wait()
                output.close()


def main(argv):
    if len(argv) >= 3 and argv[1] == "list":
        root = argv[2]
        for path in argv[3:]:
            for mutant in mutants_of_file(root, path):
                print(json.dumps(mutant))
        return 0
    if len(argv) == 6 and argv[1] == "apply":
        root, listing, number, tree = argv[2], argv[3], int(argv[4]), argv[5]
        mutant = read_list(listing)[number - 1]
        with open(f"{root}/{mutant['file']}", encoding="latin-1", newline="") as f:
            lines = f.read().split("\n")
        first = mutant["line"] - 1
        if lines[first:first + len(mutant["old"])] != mutant["old"]:
            print(f"mutants.py: {mutant['file']}:{mutant['line']} is not the line listed", file=sys.stderr)
            return 1
        lines[first:first + len(mutant["old"])] = mutant["new"]
        with open(f"{tree}/{mutant['file']}", "w", encoding="latin-1", newline="") as f:
            f.write("\n".join(lines))
        print(mutant["file"])
        return 0
    if len(argv) >= 3 and argv[1] == "show":
        listed = read_list(argv[2])
        for number in [int(n) for n in argv[3:]] or range(1, len(listed) + 1):
            print(show(listed[number - 1], number))
        return 0
    if len(argv) >= 5 and argv[1] == "compare":
        return compare(argv[2], argv[3], argv[4] == "limited", [int(n) for n in argv[5:]])
    if len(argv) >= 5 and argv[1] == "play":
        return play(int(argv[2]), argv[3], argv[4], argv[5:])
    print(__doc__.strip().split("\n\n")[0], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
