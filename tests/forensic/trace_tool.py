#!/usr/bin/env python3
"""The forensic trace's fixture and its searches (used by tests/forensic/trace).

  trace_tool.py fixture HOME OUTSIDE_DIR STREAMS(0|1)   make a user's folder, print its names
  trace_tool.py raw IMAGE [where]     bytes of content and names anywhere in a raw image
                                      (ASCII and UTF-16LE); with "where", each KiB holding any
  trace_tool.py names TEXTFILE        erased names a recovery tool printed
  trace_tool.py carved DIR            files a carver wrote that hold erased content
  trace_tool.py records IMAGE WORD... NTFS file records (1 KiB, fixups undone) holding any
                                      WORD in UTF-16LE: one line per hit ("... folder" or
                                      "... file"), "none" when clean

Every byte of content the fixture writes belongs to a marker "QTR:<kind><nn>:erased-content;"
(J photo, P document, Z office file, N note, S stream, A appended log, L the hard-linked
file, whose data must stay) or to the file format around it, and every erased file, stream
and folder is named "secretname-<nn>-...". Nothing else on the disk holds either, so a hit
is residue of the fixture and nothing else.
"""
import os
import re
import subprocess
import sys
import zipfile

MARK = "QTR:%s:erased-content;"
MARK_RE = re.compile(rb"QTR:([A-Z])(\d\d):erased-content;")
MARK_LEN = len(MARK % "X00")
NAME_RE = re.compile(rb"secretname-(\d\d)-")
NAME_RE16 = re.compile(rb"s\0e\0c\0r\0e\0t\0n\0a\0m\0e\0-\0(\d)\0(\d)\0-\0")


def marks(key, size):
    m = (MARK % key).encode()
    return (m * (size // len(m) + 1))[:size]


def write_appended(path, first, appends):
    # A log that grows by appends, each flushed as a program that logs would: every
    # append reaches the disk in its own allocation.
    with open(path, "wb") as f:
        f.write(first)
        f.flush()
        os.fsync(f.fileno())
    for more in appends:
        with open(path, "ab") as f:
            f.write(more)
            f.flush()
            os.fsync(f.fileno())


def make_jpeg(path):
    # A real photo for the carvers: noise a camera could have taken, the markers in its
    # comment segment.
    comment = marks("J01", 2300).decode()
    subprocess.run(["convert", "-size", "320x240", "-seed", "7", "plasma:fractal", "-quality", "90",
                    "-set", "comment", comment, path], check=True)


def make_pdf(path):
    lines = []
    text = marks("P01", 12000).decode()
    for i in range(0, len(text), 92):
        lines.append("BT /F1 8 Tf 20 %d Td (%s) Tj ET" % (800 - (i // 92) % 95 * 8, text[i:i + 92]))
    content = "\n".join(lines).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def make_docx(path):
    # Stored, not deflated: the text of the document lies on the disk as the user typed it.
    body = "".join("<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % marks("Z01", 230).decode() for _ in range(30))
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/word/document.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="word/document.xml"/></Relationships>',
        "word/document.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
            "<w:body>%s</w:body></w:document>" % body,
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, text in parts.items():
            z.writestr(zipfile.ZipInfo(name, (2024, 3, 14, 9, 30, 0)), text)


def fixture(home, outside, streams):
    def p(*parts):
        return os.path.join(home, *parts)
    projects = "secretname-20-projects-quarterly-reports"
    archive = "secretname-21-archive-older-drafts"
    archive_path = os.path.join(projects, archive)
    os.makedirs(p(archive_path))
    make_jpeg(p("secretname-01-holiday-photo-marseille-beach.jpg"))
    make_pdf(p(projects, "secretname-02-tax-return-statement-final.pdf"))
    make_docx(p(projects, "secretname-03-quarterly-board-minutes-draft.docx"))
    note = p("secretname-04-short-note-to-self.txt")
    with open(note, "wb") as f:
        f.write(marks("N01", 200))
    with open(p(archive_path, "secretname-06-reading-list-longer-notes.txt"), "wb") as f:
        f.write(marks("N02", 1500))
    write_appended(p("secretname-07-appended-diary-entries.log"), marks("A01", 300), [marks("A01", 600)] * 3)
    write_appended(p(archive_path, "secretname-08-appended-small-journal.log"), marks("A02", 100),
                   [marks("A02", 100)] * 7)
    shared = p("secretname-09-shared-budget-hardlinked.xls")
    with open(shared, "wb") as f:
        f.write(marks("L01", 5000))
    os.link(shared, os.path.join(outside, "keepname-shared-budget-outside.xls"))
    names = ["01", "02", "03", "04", "06", "07", "08", "09", "20", "21"]
    if streams:
        # Streams come as they do on Windows: a browser marks a download after writing it,
        # an editor adds its summary to a note long after the note was saved.
        with open(p(projects, "secretname-02-tax-return-statement-final.pdf") +
                  ":secretname-05-zone-identifier-stream", "wb") as f:
            f.write(marks("S01", 150))
        with open(note + ":secretname-10-summary-stream-on-note", "wb") as f:
            f.write(marks("S02", 2000))
        names += ["05", "10"]
    print(" ".join(sorted(names)))


def raw(image, where):
    counts = {}
    names = set()
    hits = []
    with open(image, "rb") as f:
        data = f.read()
    for m in MARK_RE.finditer(data):
        key = m.group(1).decode() + m.group(2).decode()
        counts[key] = counts.get(key, 0) + 1
        if key[0] != "L":
            hits.append((m.start(), "content " + key))
    for m in NAME_RE.finditer(data):
        names.add(m.group(1).decode())
        hits.append((m.start(), "name " + m.group(1).decode()))
    for m in NAME_RE16.finditer(data):
        names.add((m.group(1) + m.group(2)).decode())
        hits.append((m.start(), "name " + (m.group(1) + m.group(2)).decode() + " (UTF-16)"))
    content = sum(n for k, n in counts.items() if k[0] != "L")
    print("content_bytes=%d linked=%d names=%s" % (content * MARK_LEN, counts.get("L01", 0),
                                                   ",".join(sorted(names)) or "-"))
    if where:
        # One line per KiB of the image that holds anything: an NTFS file record, or a
        # quarter of an ext4 block, for the examiner's tools to name.
        units = {}
        for off, what in sorted(hits):
            whats = units.setdefault(off // 1024 * 1024, [])
            if what not in whats:
                whats.append(what)
        for off, whats in sorted(units.items()):
            print("where %d %s" % (off, ", ".join(whats)))


def tool_names(path):
    with open(path, "rb") as f:
        data = f.read()
    print(",".join(sorted({m.group(1).decode() for m in NAME_RE.finditer(data)})) or "-")


def carved(top):
    found = 0
    keys = set()
    for d, _, files in os.walk(top):
        for name in files:
            try:
                with open(os.path.join(d, name), "rb") as f:
                    data = f.read()
            except OSError:
                continue
            ks = {m.group(1).decode() + m.group(2).decode() for m in MARK_RE.finditer(data)}
            ks = {k for k in ks if k[0] != "L"}
            if ks:
                found += 1
                keys |= ks
    print("%d %s" % (found, ",".join(sorted(keys)) or "-"))


def records(image, words):
    # Every record of the MFT, in use or freed, wherever it lies: a record starts on a KiB
    # boundary with "FILE". Its update sequence puts a check value at the end of each 512-byte
    # sector; the real bytes are in the sequence array and go back before the search, so that
    # a name across a sector's end is found too.
    wanted = [(w, w.encode("utf-16-le")) for w in words]
    hits = 0
    with open(image, "rb") as f:
        data = f.read()
    for off in range(0, len(data) - 1023, 1024):
        if data[off:off + 4] != b"FILE":
            continue
        rec = bytearray(data[off:off + 1024])
        usa, count = int.from_bytes(rec[4:6], "little"), int.from_bytes(rec[6:8], "little")
        for i in range(1, count):
            end = i * 512 - 2
            if usa + 2 * i + 2 <= 1024 and end + 2 <= 1024:
                rec[end:end + 2] = rec[usa + 2 * i:usa + 2 * i + 2]
        number = int.from_bytes(rec[44:48], "little")
        flags = int.from_bytes(rec[22:24], "little")
        used = int.from_bytes(rec[24:28], "little")
        state = ("in use" if flags & 1 else "free") + (" folder" if flags & 2 else " file")
        for word, raw16 in wanted:
            at = rec.find(raw16)
            if at >= 0:
                hits += 1
                print("record %d (%s, image offset %d, byte %d of %d used): %s" % (number, state, off, at, used, word))
    if hits == 0:
        print("none")


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "fixture" and len(sys.argv) == 5:
        fixture(sys.argv[2], sys.argv[3], sys.argv[4] == "1")
    elif cmd == "raw" and len(sys.argv) in (3, 4):
        raw(sys.argv[2], len(sys.argv) == 4 and sys.argv[3] == "where")
    elif cmd == "names" and len(sys.argv) == 3:
        tool_names(sys.argv[2])
    elif cmd == "carved" and len(sys.argv) == 3:
        carved(sys.argv[2])
    elif cmd == "records" and len(sys.argv) >= 4:
        records(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
