#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the files the program test expects, straight from the file formats, in code page 932."""
import pathlib

here = pathlib.Path(__file__).parent
names = ["special", "sweet", "character", "silky", "memoir", "graphic", "pastel", "leaf", "expression",
         "extra", "multi", "ripple1～9", "ripple10～18", "animation1～9", "animation10～18", "list", "lucky"]
headings = ["1（あ）", "2（志）", "3（葵）", "4（マ）", "5（レ）", "6（琴）", "7（芹）", "8（綾）", "9（智）"]


def write(name, lines, size):
    data = "".join(line + "\r\n" for line in lines).encode("cp932")
    assert len(data) == size, (name, len(data))
    (here / name).write_bytes(data)


# All zero but -12 for character 3 of "sweet".
state = [0] * 153
state[2 + 9 * 1] = -12
write("state-minus-twelve", [str(n) for n in state], 461)

# All zero but 3 for character 3 of "memoir" and -1 for character 1 of "lucky".
counts = [0] * 153
counts[2 + 9 * 4] = 3
counts[0 + 9 * 16] = -1
rows = [[str(counts[c + 9 * k]) for c in range(9)] for k in range(17)]
write("export.csv", [",".join([""] + headings)] + [",".join([names[k]] + rows[k]) for k in range(17)], 543)

html = ["<HTML>", "<HEAD><TITLE>To Heartトレカ（レギュラーバージョン）リスト</TITLE></HEAD>", "<BODY>", "<BR>",
        "<TABLE BORDER=1>", "<TR>", "<TD>"] + ["<TD>" + h for h in headings]
for k in range(17):
    html += ["<TR>", "<TD>" + names[k] + "</TD>"] + ["<TD ALIGN=right>" + n + "</TD>" for n in rows[k]] + ["</TR>"]
html += ["</TABLE>", "</BODY>", "</HTML>"]
assert len(html) == 223
write("export.html", html, 4480)
