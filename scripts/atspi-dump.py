#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the accessibility tree of one running application as a screen reader sees it
# through AT-SPI: role, name, description, states and text of every node, indented.
# Run by scripts/atspi-dump.sh, which starts the program on a private display and bus;
# needs python3-pyatspi (scripts/setup.sh --accessibility).
import sys
import time

import pyatspi

WANTED_STATES = {
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_SHOWING: "showing",
}


def describe(node, depth, out, limit):
    if limit[0] <= 0:
        return
    limit[0] -= 1
    states = node.getState()
    shown = [name for state, name in WANTED_STATES.items() if states.contains(state)]
    text = ""
    try:
        t = node.queryText()
        text = t.getText(0, min(t.characterCount, 80))
    except NotImplementedError:
        pass
    line = "  " * depth + f"[{node.getRoleName()}] {node.name!r}"
    if node.description:
        line += f" desc={node.description!r}"
    if text and text != node.name:
        line += f" text={text!r}"
    if shown:
        line += " {" + ",".join(shown) + "}"
    out.append(line)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            describe(child, depth + 1, out, limit)


def main():
    wanted = sys.argv[1]
    deadline = time.time() + 30
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == wanted:
                out = []
                describe(app, 0, out, [4000])
                print("\n".join(out))
                return 0
        time.sleep(0.5)
    print(f"atspi-dump: no application named {wanted!r} on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
