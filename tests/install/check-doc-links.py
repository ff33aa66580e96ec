#!/usr/bin/env python3
"""Checks the links of README.md and docs/*.md: every relative link (and image) names a file
or folder of the source tree, and every `#anchor` one of the headings of the Markdown file it
points at, made as GitHub makes them (lower case, punctuation dropped, spaces to hyphens, a
repeated heading numbered). Links with a scheme (https:, mailto:) are not followed; a link
from the top of the tree (`/...`) or out of it fails, as GitHub would not resolve it alike.
Fenced blocks and code spans hold no links."""

import argparse
import glob
import os
import re
import sys

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
CODE_SPAN = re.compile(r"(`+).+?\1")
# [text](target) and ![alt](target), the text holding no bracket; the target is what stands
# before an optional title.
INLINE = re.compile(r"!?\[[^\[\]]*\]\(\s*(<[^>]*>|[^\s)]*)(?:\s+[\"'(][^)]*)?\)")
DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """(number, line) of every line, those of fenced blocks (fences included) left empty."""
    fence = None
    for number, line in enumerate(text.splitlines(), 1):
        opened = FENCE.match(line)
        if fence is None and opened:
            fence = opened.group(1)[0] * len(opened.group(1))
            line = ""
        elif fence is not None:
            if opened and opened.group(1).startswith(fence):
                fence = None
            line = ""
        yield number, line


def anchor(heading):
    """GitHub's anchor of a heading's text: the text as shown (a link's text, not its
    target), lower case, with what is neither a letter, a digit, `_`, `-` nor a space
    dropped, and each space made a hyphen."""
    shown = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    return re.sub(r"[^\w\- ]", "", shown.lower()).replace(" ", "-")


def anchors(path):
    found = set()
    seen = {}
    with open(path, encoding="utf-8") as file:
        for _, line in prose_lines(file.read()):
            heading = HEADING.match(line)
            if heading:
                base = anchor(heading.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def links(text):
    """(line number, target) of every link and image; a link's text may run over lines."""
    lines = []
    for number, line in prose_lines(text):
        definition = DEFINITION.match(line)
        if definition:
            yield number, definition.group(1).strip("<>")
            line = ""
        # A code span becomes blanks, so that the offsets still give the line.
        lines.append(CODE_SPAN.sub(lambda span: " " * len(span.group(0)), line))
    prose = "\n".join(lines)
    for link in INLINE.finditer(prose):
        yield prose.count("\n", 0, link.start()) + 1, link.group(1).strip("<>")


def problems(source, document):
    with open(document, encoding="utf-8") as file:
        text = file.read()
    here = os.path.dirname(document)
    for number, target in links(text):
        where = "%s:%d: %s" % (os.path.relpath(document, source), number, target)
        if SCHEME.match(target):
            continue
        path, _, fragment = target.partition("#")
        if path.startswith("/"):
            yield where + ": not relative"
            continue
        resolved = os.path.normpath(os.path.join(here, path)) if path else document
        if os.path.relpath(resolved, source).startswith(os.pardir):
            yield where + ": out of the source tree"
        elif not os.path.exists(resolved):
            yield where + ": no such file"
        elif fragment and resolved.endswith(".md") and fragment not in anchors(resolved):
            yield where + ": no such heading in " + os.path.relpath(resolved, source)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the top of the source tree")
    source = os.path.abspath(parser.parse_args().source)
    documents = [os.path.join(source, "README.md")] + sorted(
        glob.glob(os.path.join(source, "docs", "*.md")))
    found = [problem for document in documents for problem in problems(source, document)]
    for problem in found:
        print("broken link: " + problem)
    if found:
        sys.exit("%d broken link(s)" % len(found))
    print("the links of %d files resolve" % len(documents))


if __name__ == "__main__":
    main()
