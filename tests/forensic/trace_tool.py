#!/usr/bin/env python3
"""The forensic trace's fixture and its searches (used by tests/forensic/trace).

  trace_tool.py fixture HOME OUTSIDE_DIR STREAMS(0|1)   make a user's folder, print its names
  trace_tool.py raw IMAGE [where] [skip=KINDS]   bytes of content and names anywhere in a raw
                                      image (ASCII and UTF-16LE); with "where", each KiB holding
                                      any; content of the kinds skipped counted apart
  trace_tool.py names TEXTFILE        erased names a recovery tool printed
  trace_tool.py carved DIR [skip=KINDS]   files a carver wrote that hold erased content
  trace_tool.py journal IMAGE BLOCKS_FILE BLOCK_SIZE KINDS   markers of KINDS in and outside
                                      the blocks listed (the ext4 journal's)
  trace_tool.py mftnames IMAGE        erased names in NTFS file records, by record
  trace_tool.py records IMAGE WORD... NTFS file records (1 KiB, fixups undone) holding any
                                      WORD in UTF-16LE: one line per hit ("... folder" or
                                      "... file"), "none" when clean
  trace_tool.py dirnames IMAGE WORD...  FAT long-name and exFAT name entries, in use or
                                      freed, put back together: one line per name holding any
                                      WORD, "none" when clean

Every byte of content the fixture writes belongs to a marker "QTR:<kind><nn>:erased-content;"
(J photo, P document, Z office file, N note, S stream, A appended log, R the renamed file,
W the editor-saved file, E the text that save replaced, F the sparse file, D the download,
X and Y its extended attribute values, L the hard-linked file, whose data must stay) or to
the file format around it, and every erased file, stream and folder is named
"secretname-<nn>-...". Nothing else on the disk holds either, so a hit is residue of the
fixture and nothing else. The fixture prints the names it made, then "replaced=N": the inode
(on NTFS the file record) the editor-style save freed.
"""
import os
import re
import struct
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
    # A file renamed three times through long names, as a report is while it is drafted:
    # each name longer than the last leaves nothing of it; the last is the one erased.
    words = ["fiscal-year-budget-planning-committee-review", "regional-sales-forecast-appendix",
             "confidential-merger-negotiation-summary", "household-insurance-claim-evidence"]
    long_names = [("secretname-%02d-%s" % (n, "-".join([words[i]] * 7)))[:200 + 5 * i] + ".txt"
                  for i, n in enumerate((12, 13, 14, 15))]
    with open(p(long_names[0]), "wb") as f:
        f.write(marks("R01", 2500))
        f.flush()
        os.fsync(f.fileno())
    for old, new in zip(long_names, long_names[1:]):
        os.rename(p(old), p(new))
        os.sync()
    names += ["12", "13", "14", "15"]
    # A sparse file whose length passes the volume's free space, holding a few blocks.
    sparse = p("secretname-23-virtual-disk-sparse.img")
    with open(sparse, "wb") as f:
        f.truncate(200 << 20)
        for off in (0, 37 << 20, 121 << 20, (200 << 20) - 8192):
            f.seek(off)
            f.write(marks("F01", 4096))
    names.append("23")
    if not streams:
        # What a browser sets on a download: its address (small, inside the inode), and a
        # value too large for the inode, which goes to an attribute block of its own.
        download = p("secretname-11-downloaded-installer-setup.exe")
        with open(download, "wb") as f:
            f.write(marks("D01", 1800))
        os.setxattr(download, "user.xdg.origin.url", b"https://dl.example.org/" + marks("X01", MARK_LEN))
        os.setxattr(download, "user.xdg.comment", marks("Y01", 3000))
        names.append("11")
    if streams:
        # Streams come as they do on Windows: a browser marks a download after writing it,
        # an editor adds its summary to a note long after the note was saved.
        with open(p(projects, "secretname-02-tax-return-statement-final.pdf") +
                  ":secretname-05-zone-identifier-stream", "wb") as f:
            f.write(marks("S01", 150))
        with open(note + ":secretname-10-summary-stream-on-note", "wb") as f:
            f.write(marks("S02", 2000))
        # A summary written in Korean, a long stream name and an empty stream.
        with open(note + ":secretname-16-요약정보-문서-속성", "wb") as f:
            f.write(marks("S03", 120))
        with open(p("secretname-01-holiday-photo-marseille-beach.jpg") + ":secretname-17-" +
                  "-".join(["camera-metadata-thumbnail-cache"] * 6), "wb") as f:
            f.write(marks("S04", 900))
        names += ["05", "10", "16", "17"]
    # A letter saved the way editors save: the new text goes to a temporary file, which is
    # flushed and renamed over the old one. The old text's blocks (and on NTFS its file
    # record) are freed then, before any erase: only a scrub reaches them. It comes last, so
    # that nothing else of the fixture takes those blocks.
    letter = p("secretname-19-letter-to-landlord-editor-saved.txt")
    with open(letter, "wb") as f:
        f.write(marks("E01", 3000))
        f.flush()
        os.fsync(f.fileno())
    replaced = os.stat(letter).st_ino
    temp = p("secretname-22-letter-to-landlord-editor-saved.txt.tmp")
    with open(temp, "wb") as f:
        f.write(marks("W01", 3200))
        f.flush()
        os.fsync(f.fileno())
    os.rename(temp, letter)
    os.sync()
    names += ["19", "22"]
    if streams:
        open(letter + ":secretname-18-empty-stream-on-letter", "wb").close()
        names.append("18")
    print(" ".join(sorted(names)))
    print("replaced=%d" % replaced)


def raw(image, where, skip):
    # Kinds in "skip" are counted apart (skipped_bytes): what a row reports on its own.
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
    content = sum(n for k, n in counts.items() if k[0] != "L" and k[0] not in skip)
    skipped = sum(n for k, n in counts.items() if k[0] in skip)
    print("content_bytes=%d linked=%d names=%s skipped_bytes=%d keys=%s" % (
        content * MARK_LEN, counts.get("L01", 0), ",".join(sorted(names)) or "-", skipped * MARK_LEN,
        ",".join("%s:%d" % kv for kv in sorted(counts.items())) or "-"))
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


def journal_split(image, blocks_file, block_size, kinds):
    # Markers of the given kinds inside the blocks listed (the ext4 journal's) and outside.
    with open(blocks_file) as f:
        blocks = {int(b) for b in re.findall(r"\d+", f.read())}
    with open(image, "rb") as f:
        data = f.read()
    inside = outside = 0
    keys = set()
    for m in MARK_RE.finditer(data):
        if m.group(1).decode() not in kinds:
            continue
        keys.add(m.group(1).decode() + m.group(2).decode())
        if m.start() // block_size in blocks:
            inside += 1
        else:
            outside += 1
    print("outside=%d inside=%d keys=%s" % (outside, inside, ",".join(sorted(keys)) or "-"))


def mft_names(image):
    # Erased names in the file records of $MFT (the clusters istat lists for record 0's data),
    # one line per name and record: "NN RECORD BASE FLAGS WHERE", BASE the record an extension
    # record belongs to (0: none), FLAGS the record's (1 in use, 2 a folder), WHERE "tail"
    # past the bytes the record uses, else "live".
    out = subprocess.run(["istat", image, "0"], capture_output=True, text=True).stdout.splitlines()
    clusters = []
    for i, line in enumerate(out):
        if line.startswith("Type: $DATA"):
            for more in out[i + 1:]:
                if not re.fullmatch(r"[\d\s]+", more.strip() or "x"):
                    break
                clusters += [int(c) for c in more.split()]
            break
    where = {c: n for n, c in enumerate(clusters)}
    with open(image, "rb") as f:
        data = f.read()
    found = {}
    for rx, name in ((NAME_RE16, lambda m: (m.group(1) + m.group(2)).decode()),
                     (NAME_RE, lambda m: m.group(1).decode())):
        for m in rx.finditer(data):
            c = m.start() // 4096
            if c not in where:
                continue
            start = m.start() // 1024 * 1024
            record = where[c] * 4 + m.start() % 4096 // 1024
            flags, used = struct.unpack_from("<HI", data, start + 0x16)
            base = struct.unpack_from("<Q", data, start + 0x20)[0] & 0xFFFFFFFFFFFF
            place = "tail" if m.start() - start >= used else "live"
            key = (name(m), record)
            if found.get(key, (0, 0, "tail"))[2] == "tail":
                found[key] = (base, flags, place)
    for (name, record), (base, flags, place) in sorted(found.items()):
        print("%s %d %d %d %s" % (name, record, base, flags, place))


def tool_names(path):
    with open(path, "rb") as f:
        data = f.read()
    print(",".join(sorted({m.group(1).decode() for m in NAME_RE.finditer(data)})) or "-")


def carved(top, skip):
    # Files holding markers of kinds other than those in "skip" are counted; every key shows.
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
            if any(k[0] not in skip for k in ks):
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


def dir_names(image, words):
    # A name lives in its directory's 32-byte entries as UTF-16LE, cut into pieces: a FAT
    # long-name entry (attribute 0x0F) holds 13 characters in three runs and precedes its
    # short entry in reverse order; an exFAT name entry (type 0xC1) holds 15 after its type
    # and flags. Freeing an entry changes its first byte only (FAT 0xE5, fusefat 0x00; exFAT
    # clears the type's in-use bit), so the pieces of each run of adjacent entries are put
    # together again.
    with open(image, "rb") as f:
        data = f.read()

    def fat_piece(e):
        if e[11] != 0x0F or e[12] != 0 or e[26:28] != b"\0\0":
            return None
        return e[1:11] + e[14:26] + e[28:32]

    def exfat_piece(e):
        return e[2:32] if e[0] in (0xC1, 0x41) and e[1] == 0 else None

    hits = 0
    for kind, piece, backwards in (("FAT long name", fat_piece, True), ("exFAT name", exfat_piece, False)):
        run, start, freed = [], 0, False
        for off in range(0, len(data) - 31 + 32, 32):
            e = data[off:off + 32]
            p = piece(e) if len(e) == 32 else None
            if p is not None:
                if not run:
                    start, freed = off, False
                run.append(p)
                freed = freed or e[0] in (0xE5, 0x00, 0x41)
                continue
            if run:
                raw16 = b"".join(reversed(run) if backwards else run)
                name = raw16.decode("utf-16-le", "replace").split("\0")[0].replace("\uffff", "")
                for w in words:
                    if w in name:
                        hits += 1
                        print("%s (%s) at image offset %d: %s" % (kind, "freed" if freed else "in use", start, name))
                        break
                run = []
    if hits == 0:
        print("none")


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    args = sys.argv[2:]
    opts = [a for a in args[1:] if a == "where" or a.startswith("skip=")]
    skip = "".join(a[5:] for a in opts if a.startswith("skip="))
    if cmd == "fixture" and len(args) == 3:
        fixture(args[0], args[1], args[2] == "1")
    elif cmd == "raw" and len(args) >= 1 and len(opts) == len(args) - 1:
        raw(args[0], "where" in opts, skip)
    elif cmd == "names" and len(args) == 1:
        tool_names(args[0])
    elif cmd == "carved" and len(args) >= 1 and len(opts) == len(args) - 1:
        carved(args[0], skip)
    elif cmd == "journal" and len(args) == 4:
        journal_split(args[0], args[1], int(args[2]), args[3])
    elif cmd == "mftnames" and len(args) == 1:
        mft_names(args[0])
    elif cmd == "records" and len(args) >= 2:
        records(args[0], args[1:])
    elif cmd == "dirnames" and len(args) >= 2:
        dir_names(args[0], args[1:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
