#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the notices of the third-party code and data that the link of quilmet.exe took in.
#
# Qt names its third-party code in qt_attribution.json files. An entry counts when one of its files
# went into an object file that the linker pulled into the executable: its link map names the objects,
# and the dependency list that the Qt build saved names every file each object was compiled from,
# which catches the code that Qt includes into its own sources as well. Code that Qt's tools generate
# from a third-party file (its gradients from WebGradients' style sheet, made under util/) counts by
# the generated file, which bears the name of the file it was made from.
#
# The objects that Qt's resource compiler made carry files whole (a colour profile, translations):
# each file in them is traced by its bytes to where it came from, the Qt source (whose entries then
# count as for code), the program's own source, or a Debian package, whose copyright file is its
# notice. A file of none of these stops the script, so that nothing goes out without its notice.
#
# Each notice is UTF-8 with a byte order mark and CR LF line ends, as Notepad reads them.
import json
import os
import re
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def linked_objects(map_path):
    """Returns the archive members and the object files that the link map shows pulled in."""
    members = set()
    objects = set()
    member = re.compile(r"lib[^/\s()]+\.a\(([^()\s]+\.obj)\)")
    loose = re.compile(r"(?:^|\s)([^\s()]+\.obj)(?=\s|$)")
    with open(map_path, encoding="utf-8", errors="replace") as map_file:
        for line in map_file:
            members.update(member.findall(line))
            objects.update(loose.findall(line))
    return members, objects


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


def sections(object_path):
    """Returns the sections of an object file: name to (offset in the file, size)."""
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", object_path], check=True,
                          capture_output=True, text=True).stdout
    found = {}
    for line in dump.splitlines():
        fields = line.split()
        if len(fields) == 7 and fields[0].isdigit():
            found[fields[1]] = (int(fields[5], 16), int(fields[2], 16))
    return found


def resource_files(object_path):
    """Yields (name, bytes) for each file that the resource compiler put into an object file: its
    tree of 22-byte nodes, the names they point at (length, hash, UTF-16) and the data (length,
    bytes; zlib-compressed after the length of the whole where a node says so). An object without
    those tables yields nothing."""
    found = sections(object_path)
    tables = {}
    with open(object_path, "rb") as file:
        for table in ("data", "name", "struct"):
            section = found.get(f".rdata$_ZL{len(table) + 12}qt_resource_{table}")
            if section is None:
                return
            file.seek(section[0])
            tables[table] = file.read(section[1])
    tree, names, data = tables["struct"], tables["name"], tables["data"]
    # From the root, node 0, a folder: its children's count and the first one's number.
    nodes = [0]
    while nodes:
        node = 22 * nodes.pop()
        name_at, flags = struct.unpack_from(">IH", tree, node)
        if flags & 2:  # a folder
            count, first = struct.unpack_from(">II", tree, node + 6)
            nodes.extend(range(first, first + count))
            continue
        (data_at,) = struct.unpack_from(">I", tree, node + 10)
        (length,) = struct.unpack_from(">H", names, name_at)
        name = names[name_at + 6:name_at + 6 + 2 * length].decode("utf-16-be")
        (size,) = struct.unpack_from(">I", data, data_at)
        content = data[data_at + 4:data_at + 4 + size]
        if flags & 4:
            sys.exit(f"windows-notices.py: {object_path}: {name} is compressed with zstd, "
                     "which this script can't read")
        yield name, zlib.decompress(content[4:]) if flags & 1 else content


def resource_inputs(build):
    """Returns the files that the program's own resource lists (the .qrc files of its build) name."""
    inputs = []
    for directory, _, names in os.walk(build):
        for name in names:
            if not name.endswith(".qrc"):
                continue
            with open(os.path.join(directory, name), encoding="utf-8") as qrc:
                for listed in re.findall(r"<file[^>]*>([^<]+)</file>", qrc.read()):
                    inputs.append(os.path.normpath(os.path.join(directory, listed)))
    return inputs


def files_by_name(tree):
    """Returns the files of a tree by their names."""
    found = {}
    for directory, _, names in os.walk(tree):
        for name in names:
            found.setdefault(name, []).append(os.path.join(directory, name))
    return found


def origins(content, candidates):
    """Returns the files among candidates that hold exactly content."""
    matches = []
    for path in candidates:
        if os.path.getsize(path) == len(content):
            with open(path, "rb") as file:
                if file.read() == content:
                    matches.append(path)
    return matches


def source_folder(build):
    """Returns the source tree that a build was configured from, which may be another clone than this
    script's: the program's own files are below one or the other."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    return ROOT


def is_below(path, folder):
    """Returns whether path is in folder or below it."""
    return os.path.commonpath([os.path.abspath(path), os.path.abspath(folder)]) == os.path.abspath(folder)


def debian_package(path):
    """Returns the Debian package that installed a file."""
    owner = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if owner.returncode != 0:
        sys.exit(f"windows-notices.py: {path} is in the program, but no package installed it: "
                 "its notice is unknown")
    # "package: path", or "package:architecture: path"
    return owner.stdout.split(": ", 1)[0].split(":", 1)[0]


def debian_notice(package, paths):
    """Returns (name, licence, lines) of the notice of files that a Debian package installed: the
    package's copyright file, headed by what the files are and where their source is."""
    fields = ["Version", "source:Package", "source:Version", "Homepage", "binary:Summary"]
    query = ["dpkg-query", "-W", "-f=" + "\t".join(f"${{{field}}}" for field in fields), package]
    values = subprocess.run(query, check=True, capture_output=True, text=True).stdout.split("\t")
    info = dict(zip(fields, values))
    with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8-sig", errors="replace") as file:
        copyright_text = file.read()
    # The licence of the package's own files: the "Files: *" paragraph of a machine-readable copyright file.
    found = re.search(r"^Files: \*\n(?:\S.*\n)*?License: (.*)$", copyright_text, re.MULTILINE)
    licence = found.group(1) if found else ""
    summary = info["binary:Summary"]
    names = ", ".join(sorted(os.path.basename(path) for path in paths))
    name = f"{summary[:1].upper()}{summary[1:]} ({names}), of Debian's {package}"
    source = f"{info['source:Package']} {info['source:Version']}"
    lines = [name, f"Version: {info['Version']} (source package {source})"]
    if info["Homepage"]:
        lines.append(f"Homepage: {info['Homepage']}")
    if licence:
        lines.append(f"License: {licence}")
    lines += ["", copyright_text.rstrip() + "\n"]
    return name, licence, lines


def write_notice(output, notice_id, lines):
    """Writes a notice as Notepad reads it; returns its file's name."""
    name = f"{notice_id}.txt"
    with open(os.path.join(output, name), "w", encoding="utf-8-sig", newline="\r\n") as file:
        file.write("\n".join(lines))
    return name


def main(qt_source, deps_path, build, output):
    members, objects = linked_objects(os.path.join(build, "app", "quilmet.map"))
    files = compiled_files(deps_path, members | {os.path.basename(o) for o in objects})
    # Each file of each resource object, traced to the file it was made from: one of Qt's source of
    # the same name, or one that the program's own resource lists name.
    qt_files = files_by_name(qt_source)
    own_inputs = resource_inputs(build)
    source = source_folder(build)
    packaged = {}
    for object_path in sorted(os.path.join(build, o) for o in objects):
        for name, content in resource_files(object_path):
            found = origins(content, qt_files.get(name, []) + own_inputs)
            if not found:
                sys.exit(f"windows-notices.py: {name} of {object_path} comes from no file known: "
                         "its notice is unknown")
            for origin in found:
                if is_below(origin, qt_source):
                    files.add(os.path.normpath(origin))
                elif not any(is_below(origin, own) for own in (ROOT, source, build)):
                    packaged.setdefault(debian_package(origin), set()).add(origin)
    notices = {package: debian_notice(package, paths) for package, paths in packaged.items()}

    stems = {stem(file) for file in files}
    os.makedirs(output, exist_ok=True)
    for directory, entry in attributions(qt_source):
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
        notices[entry["Id"]] = (entry["Name"], entry.get("LicenseId", entry.get("License", "")), lines)
    index = []
    for notice_id, (name, licence, lines) in sorted(notices.items()):
        index.append(f"{write_notice(output, notice_id, lines)}: {name} ({licence})")
    print("\n".join(index))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: windows-notices.py QT_SOURCE DEPS BUILD_DIR OUTPUT_DIR")
    main(*sys.argv[1:])
