#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the notices of the third-party code that the link of quilmet.exe took from the static Qt.
#
# Qt names its third-party code in qt_attribution.json files. An entry counts when one of its files
# went into an object file that the linker pulled into the executable: its link map names the objects,
# and the dependency list that the Qt build saved names every file each object was compiled from,
# which catches the code that Qt includes into its own sources as well. Code that Qt's tools generate
# from a third-party file (its gradients from WebGradients' style sheet, made under util/) counts by
# the generated file, which bears the name of the file it was made from.
#
# Each notice is UTF-8 with a byte order mark and CR LF line ends, as Notepad reads them.
import json
import os
import re
import sys


def linked_objects(map_path):
    """Returns the names of the archive members that the link map shows pulled in."""
    members = set()
    pattern = re.compile(r"lib[^/\s()]+\.a\(([^()\s]+\.obj)\)")
    with open(map_path, encoding="utf-8", errors="replace") as map_file:
        for line in map_file:
            members.update(pattern.findall(line))
    return members


def compiled_files(deps_path, members):
    """Returns every source file that went into the objects named in members."""
    files = set()
    taken = False
    with open(deps_path, encoding="utf-8", errors="replace") as deps:
        for line in deps:
            if not line.startswith(" "):
                target = line.split(":", 1)[0]
                taken = os.path.basename(target) in members
            elif taken:
                files.add(os.path.normpath(line.strip()))
    return files


def attributions(qt_source):
    """Yields (directory, entry) for each attribution entry anywhere in the Qt source tree."""
    for root, _, names in os.walk(qt_source):
        if "qt_attribution.json" not in names:
            continue
        with open(os.path.join(root, "qt_attribution.json"), encoding="utf-8") as file:
            data = json.loads(file.read(), strict=False)
        for entry in data if isinstance(data, list) else [data]:
            yield root, entry


def entry_paths(directory, entry):
    """Returns the files or folders an entry covers."""
    named = entry.get("Files", "").split() or entry.get("Path", "").split()
    return [os.path.normpath(os.path.join(directory, name)) for name in named] or [directory]


def stem(path):
    """Returns a file's name without its folder and extension."""
    return os.path.splitext(os.path.basename(path))[0]


def is_linked(paths, files, stems):
    """Returns whether code of the files or folders named in paths went into the link."""
    for path in paths:
        if any(file == path or file.startswith(path + os.sep) for file in files):
            return True
        # A file, not a folder, that is not compiled itself: the code generated from it.
        if os.path.isfile(path) and stem(path) in stems:
            return True
    return False


def main(qt_source, deps_path, map_path, output):
    files = compiled_files(deps_path, linked_objects(map_path))
    stems = {stem(file) for file in files}
    os.makedirs(output, exist_ok=True)
    index = []
    for directory, entry in sorted(attributions(qt_source), key=lambda item: item[1]["Id"]):
        if not is_linked(entry_paths(directory, entry), files, stems):
            continue
        lines = [entry["Name"]]
        for field in ("Version", "Homepage", "License", "Copyright"):
            if entry.get(field):
                lines.append(f"{field}: {entry[field]}")
        lines.append("")
        texts = entry.get("LicenseFiles", []) or entry.get("LicenseFile", "").split()
        if entry.get("CopyrightFile"):
            texts.insert(0, entry["CopyrightFile"])
        for text in texts:
            # A licence text with a byte order mark of its own keeps it out of the middle of the notice.
            with open(os.path.join(directory, text), encoding="utf-8-sig", errors="replace") as file:
                lines.append(file.read().rstrip() + "\n")
        name = f"{entry['Id']}.txt"
        with open(os.path.join(output, name), "w", encoding="utf-8-sig", newline="\r\n") as file:
            file.write("\n".join(lines))
        index.append(f"{name}: {entry['Name']} ({entry.get('LicenseId', entry.get('License', ''))})")
    print("\n".join(index))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: windows-notices.py QT_SOURCE DEPS LINK_MAP OUTPUT_DIR")
    main(*sys.argv[1:])
