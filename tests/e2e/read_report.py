#!/usr/bin/env python3
"""Reads a run report of tj with Python's own csv and json modules, independently of tj's
code, checks its form, and prints what it holds one item a line, tab-separated:

  meta <name> <value>     the JSON form's facts of the run (not in the CSV form)
  file <path> <read_path> <move> <move_status> <move_error> <read> <read_status> <read_error>
       <success> <filtered> <bytes>
  totals <start folder> <success> <filtered> <bytes> <fatal>

A text is "s" and its UTF-8 bytes in hexadecimal, a number "i" and its digits, null (or an
empty CSV cell) "-", and true and false are themselves. A report that breaks its form ends
the script with status 1 and the reason on standard error.
"""
import csv
import io
import json
import sys

COLUMNS = ["row", "path", "read_path", "move", "move_status", "move_error", "read",
           "read_status", "read_error", "success", "filtered", "bytes", "fatal"]
NUMBERS = {"move_status", "read_status", "success", "filtered", "bytes"}
FILE_FIELDS = COLUMNS[1:12]
BOM = b"\xef\xbb\xbf"


def shown(value):
    if value is None:
        return "-"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, int):
        return "i%d" % value
    if isinstance(value, str):
        return "s" + value.encode("utf-8").hex()
    raise ValueError("unexpected value %r" % (value,))


def emit(*items):
    print("\t".join(items))


def refuse(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def read_csv(raw):
    if not raw.startswith(BOM):
        refuse("no byte order mark")
    text = raw[len(BOM):].decode("utf-8")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    # Written again with RFC 4180's minimal quoting and CR LF ends, the rows must give back
    # the very bytes: no other quoting, no other line end.
    again = io.StringIO(newline="")
    csv.writer(again, lineterminator="\r\n", quoting=csv.QUOTE_MINIMAL).writerows(rows)
    if again.getvalue() != text:
        refuse("not written with minimal RFC 4180 quoting and CR LF line ends")
    if not rows or rows[0] != COLUMNS:
        refuse("header row %r" % (rows[:1],))
    body = rows[1:]
    if not body or body[-1][0] != "totals":
        refuse("no totals row at the end")
    for row in body:
        if len(row) != len(COLUMNS):
            refuse("a row of %d cells" % len(row))
        cells = dict(zip(COLUMNS, row))
        values = {}
        for name, cell in cells.items():
            if cell == "":
                values[name] = None
            elif name in NUMBERS:
                if not cell.isdigit():
                    refuse("%s is no number: %r" % (name, cell))
                values[name] = int(cell)
            else:
                values[name] = cell
        if row is body[-1]:
            emit("totals", *(shown(values[n]) for n in
                             ["path", "success", "filtered", "bytes", "fatal"]))
        elif values["row"] == "file":
            emit("file", *(shown(values[n]) for n in FILE_FIELDS))
        else:
            refuse("a row that is neither file nor totals: %r" % (row[0],))


def read_json(raw):
    if raw.startswith(BOM):
        refuse("a byte order mark before JSON")
    report = json.loads(raw.decode("utf-8"))
    if report.get("format") != 1:
        refuse("format %r" % (report.get("format"),))
    for name in ["period", "started", "ended", "trial_run", "parallel", "finished",
                 "requests", "waits"]:
        if name in report:
            emit("meta", name, shown(report[name]))
    for record in report["files"]:
        if sorted(record) != sorted(FILE_FIELDS):
            refuse("a file record with the fields %r" % sorted(record))
        emit("file", *(shown(record[n]) for n in FILE_FIELDS))
    totals = report["totals"]
    emit("totals", shown(report["start_folder"]), shown(totals["success"]),
         shown(totals["filtered"]), shown(totals["bytes"]), shown(report["fatal"]))


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        raw = f.read()
    try:
        if path.endswith(".csv"):
            read_csv(raw)
        elif path.endswith(".json"):
            read_json(raw)
        else:
            refuse("neither .csv nor .json: " + path)
    except (UnicodeDecodeError, ValueError, KeyError, TypeError, csv.Error) as e:
        refuse("%s: %s" % (type(e).__name__, e))


main()
