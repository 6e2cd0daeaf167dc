#!/usr/bin/python3
"""The project's pages hold together: every relative link and picture they
name exists (a link into a page, its heading too), every page under docs/
is linked from the README, and the README's two commands are the ones the
fresh-machine test and CI run.

Usage: docs_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
pages = [root / "README.md", root / "README.zh-CN.md"] + sorted(
    (root / "docs").glob("*.md"))
failures = []

# [text](target) and ![alt](target), outside code spans.
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def slug(heading):
    """A heading's anchor as GitHub makes it."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(page):
    return {slug(line.lstrip("#")) for line in page.read_text("utf-8").split("\n")
            if line.startswith("#")}


for page in pages:
    if not page.exists():
        failures.append(f"{page.relative_to(root)} is missing")
        continue
    text = re.sub(r"`[^`]*`", "", page.read_text("utf-8"))
    for target in LINK.findall(text):
        if re.match(r"[a-z]+:", target):
            continue  # an address, not a file of the tree
        file, _, anchor = target.partition("#")
        where = (page.parent / file) if file else page
        if not where.exists():
            failures.append(f"{page.relative_to(root)}: {target}: no such file")
        elif anchor and where.suffix == ".md" and anchor not in anchors(where):
            failures.append(
                f"{page.relative_to(root)}: {target}: no such heading")

readme = (root / "README.md").read_text("utf-8")
for page in sorted((root / "docs").glob("*.md")):
    if f"(docs/{page.name}" not in readme:
        failures.append(f"README.md does not link docs/{page.name}")


def command_under(heading):
    """The first command, indented as code, under a heading of the README."""
    lines = readme.split("\n")
    start = lines.index(heading)
    for line in lines[start + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("    ") and line.strip():
            return line.strip()
    return None


start_it = command_under("## Start it")
test_it = command_under("## Run every test")
if start_it != "bash tools/run.sh":
    failures.append(f"README: the first command is {start_it!r}")
if test_it != "bash tools/test.sh":
    failures.append(f"README: the test command is {test_it!r}")
fresh = (root / "testing/fresh_machine_test.sh").read_text("utf-8")
if not re.search(r"^\s*" + re.escape(str(start_it)) + r"\b", fresh, re.M):
    failures.append(f"testing/fresh_machine_test.sh does not run {start_it!r}")
ci = (root / ".ci/run").read_text("utf-8").split("\n")
if str(test_it) not in [line.strip() for line in ci]:
    failures.append(f".ci/run does not run {test_it!r}")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print(f"docs: {len(pages)} pages, every link and picture there, the README's "
      "commands the ones run")
