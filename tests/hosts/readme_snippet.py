#!/usr/bin/env python3
"""Prints the fenced code block of README.md that follows the marker <!-- example: NAME -->, so
that the tests run the README's examples exactly as written.

    readme_snippet.py README.md NAME
"""
import re
import sys


def snippet(text, name):
    marker = "<!-- example: %s -->" % name
    at = text.find(marker)
    if at < 0:
        raise SystemExit("no example %r in the README" % name)
    block = re.compile(r"```[a-z]*\n(.*?)```", re.S).search(text, at + len(marker))
    if not block:
        raise SystemExit("no code block after the example %r" % name)
    return block.group(1)


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write(snippet(f.read(), sys.argv[2]))
