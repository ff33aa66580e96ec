#!/usr/bin/env python3
"""The collector's writer (ndvnqv-collector.conf runs it through omprog): appends each record
to its file and answers OK only once it is there, so that the collector acknowledges to the
edge only what it wrote.
  ndvnqv-store-writer.py STORE
Reads one line per record on standard input: the machine's folder, a tab, the day
(YYYY-MM-DD), a tab, and the record's text as a JSON string (the collector's template escapes
it so). Appends the text and a line feed to STORE/<folder>/<day>.json, making the folder, and
answers "OK" on standard output (a line not made so goes as it came to
STORE/_unnamed/unreadable.json); a write it cannot make (a full disk, no access) is undone,
the file cut back to its length before, and answered with the reason, so the collector keeps
the record, acknowledges nothing more and tries again. SIGHUP closes the files (each is
opened again as it is next written), for logrotate."""
import collections
import errno
import json
import os
import signal
import sys

OPEN_FILES = 1000  # at most; the least recently written is closed first


class Files:
    def __init__(self, store):
        self.store = store
        self.open = collections.OrderedDict()  # path: [descriptor, length]
        self.reopen = False

    def close_all(self):
        while self.open:
            os.close(self.open.popitem()[1][0])

    def descriptor(self, folder, day):
        if self.reopen:
            self.reopen = False
            self.close_all()
        path = os.path.join(self.store, folder, day + ".json")
        entry = self.open.get(path)
        if entry is not None:
            self.open.move_to_end(path)
            return path, entry
        os.makedirs(os.path.join(self.store, folder), mode=0o755, exist_ok=True)
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o644)
        # Only this writer appends to its store's files, so their length is known from here.
        entry = self.open[path] = [fd, os.fstat(fd).st_size]
        if len(self.open) > OPEN_FILES:
            os.close(self.open.popitem(last=False)[1][0])
        return path, entry

    def append(self, folder, day, data):
        """Appends data whole, or leaves the file as it was and raises OSError."""
        path, entry = self.descriptor(folder, day)
        fd, start = entry
        done = 0
        try:
            while done < len(data):
                written = os.write(fd, data[done:])
                if written == 0:
                    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
                done += written
        except OSError:
            if done:
                # A part of the line is in the file: cut it off, so that no line is left cut.
                os.ftruncate(fd, start)
            # The file is opened again for the next try (it may have been removed or
            # replaced meanwhile).
            os.close(self.open.pop(path)[0])
            raise
        entry[1] = start + done


def valid_name(text):
    return text not in ("", ".", "..") and "/" not in text and "\0" not in text


def main():
    if len(sys.argv) != 2:
        print("usage: ndvnqv-store-writer.py STORE", file=sys.stderr)
        return 2
    files = Files(sys.argv[1])

    def hup(_signal, _frame):
        files.reopen = True
    signal.signal(signal.SIGHUP, hup)
    source = sys.stdin.buffer

    def answer(text):
        os.write(1, text.encode("utf-8", "replace") + b"\n")
    answer("OK")
    for line in source:
        try:
            folder, day, text = line.rstrip(b"\n").decode("utf-8", "surrogateescape").split(
                "\t", 2)
            if not (valid_name(folder) and valid_name(day)):
                raise ValueError("a folder or day that is not a plain name")
            data = json.loads('"' + text + '"').encode("utf-8", "surrogateescape") + b"\n"
        except ValueError:
            # Not what the collector's template makes: kept as it came, for the loader to
            # set aside.
            folder, day, data = "_unnamed", "unreadable", line.rstrip(b"\n") + b"\n"
        try:
            files.append(folder, day, data)
            answer("OK")
        except OSError as error:
            said = "ndvnqv-store-writer: could not write %s/%s.json: %s" % (
                folder, day, error.strerror)
            answer(said)
            print(said + " (not acknowledged; tried again each second)", file=sys.stderr,
                  flush=True)
    files.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
