"""What the checks know of the library's records: the line it writes for one, the grammar
that finds them in a log's bytes, a stamp as a moment and as the unixtime the tools give it,
and the checker that collects what differs."""
import datetime
import decimal
import re

from toolcheck import shown

EPOCH = datetime.datetime(1970, 1, 1)
# The stamp as the library writes it: UTC, to the second or the microsecond.
STAMP = rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d{6})?"
HEAD = re.compile(rb'^event="([^"]*)", timestamp="(' + STAMP + rb')", threadId="(\d+)", message="',
                  re.M)


def record_bytes(record):
    """The line the library writes for a record."""
    return ('event="%s", timestamp="%s", threadId="%d", message="%s"\n' % (
        record["event"], record["timestamp"], record["threadId"],
        record["message"])).encode("utf-8")


def record_line(event, message):
    """A whole line (without its line feed) of a record of `event` whose message matches the
    pattern `message`; the groups are the message's."""
    return re.compile(rb'event="' + re.escape(event) + rb'", timestamp="' + STAMP +
                      rb'", threadId="\d+", message="' + message + rb'"')


def stamp_time(text):
    """The stamp's text as a naive UTC datetime."""
    form = "%Y-%m-%dT%H:%M:%S.%f" if "." in text else "%Y-%m-%dT%H:%M:%S"
    return datetime.datetime.strptime(text, form)


def unixtime_text(text):
    """The stamp as seconds since the epoch with six decimals, as the tools write it."""
    moment = stamp_time(text) - EPOCH
    return "%d.%06d" % (moment.days * 86400 + moment.seconds, moment.microseconds)


def unixtime(text):
    """unixtime_text as a Decimal, which keeps its digits."""
    return decimal.Decimal(unixtime_text(text))


def log_records(data):
    """The records of a log's bytes: (offset, end, fields) each, fields as shipped."""
    heads = list(HEAD.finditer(data))
    found = []
    for k, head in enumerate(heads):
        end = heads[k + 1].start() if k + 1 < len(heads) else len(data)
        body = data[head.end():end]
        if not body.endswith(b'"\n'):
            raise ValueError("the log's record at %d does not end with a quote and a line feed"
                             % head.start())
        stamp = head.group(2).decode("ascii")
        found.append((head.start(), end, {
            "event": head.group(1).decode("utf-8"), "timestamp": stamp,
            "threadId": int(head.group(3)), "message": body[:-2].decode("utf-8"),
            "unixtime": unixtime(stamp)}))
    if (heads[0].start() if heads else len(data)) != 0:
        raise ValueError("the log does not begin with a record")
    return found


class Checker:
    """Collects the differences a check finds, printing the first `limit` of them as found
    (all when None): a check of many records would otherwise print pages of one fault."""

    def __init__(self, limit=None):
        self.failures = []
        self.limit = limit

    def fail(self, what):
        self.failures.append(what)
        if self.limit is None or len(self.failures) <= self.limit:
            print("FAIL: " + what)

    def same(self, where, want, have):
        if have != want:
            self.fail("%s: %s, expected %s" % (where, shown(have), shown(want)))

    def compare(self, where, expected, got):
        """Both lists of dictionaries, field by field, in order."""
        if len(got) != len(expected):
            self.fail("%s: %d records, expected %d" % (where, len(got), len(expected)))
        for index, (want, have) in enumerate(zip(expected, got)):
            if set(have) != set(want):
                self.fail("%s record %d: fields %s, expected %s" % (
                    where, index, sorted(have), sorted(want)))
            for key, value in want.items():
                if key in have and (have[key] != value or type(have[key]) is not type(value)):
                    self.fail("%s record %d %s: %s, expected %s" % (
                        where, index, key, shown(have[key]), shown(value)))

    def unshown(self):
        """How many differences were found but not printed."""
        return len(self.failures) - len(self.failures[:self.limit])
