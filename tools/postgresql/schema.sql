-- The shipped records of every machine, as the collector's JSON lines hold them.
--   psql -d DATABASE -f schema.sql
-- Running it again changes nothing.

SET client_min_messages = warning;  -- not a notice for each thing already there

CREATE TABLE IF NOT EXISTS ndvnqv_record (
    host        text        NOT NULL,
    event       text        NOT NULL,
    "timestamp" text        NOT NULL,    -- the stamp's text, as written (UTC, no zone)
    thread_id   bigint      NOT NULL,
    message     text        NOT NULL,
    unixtime    numeric(17, 6) NOT NULL, -- the stamp in seconds since the epoch, exact
    -- The stamp as a moment, for ranges and ordering; to_timestamp keeps the microseconds
    -- of any stamp of this era exactly.
    time        timestamptz GENERATED ALWAYS AS (to_timestamp(unixtime::double precision)) STORED,
    -- Where the record was loaded from: the collector's file, as the loader was given its
    -- name, and the line in it. A record is one line of one file, so loading a file again,
    -- or a file that has grown since, adds only the lines not loaded before. (The records'
    -- own fields make no key: one thread may write the same text twice in one
    -- microsecond.)
    source_file text        NOT NULL,
    source_line bigint      NOT NULL,
    -- Where the edge read the record: the log file on its machine and the place in it.
    origin_file   text      NOT NULL,
    origin_offset bigint    NOT NULL,
    PRIMARY KEY (source_file, source_line)
);

-- A record that reached the collector twice (an edge sends again what it was not told had
-- arrived) is stored once: a record is the machine, the file and the place it was read at,
-- and, since a new run of a program writes its file again from the start, its stamp, thread
-- and text.
CREATE UNIQUE INDEX IF NOT EXISTS ndvnqv_record_origin ON ndvnqv_record
    (host, origin_file, origin_offset, "timestamp", thread_id, event, md5(message));

-- One machine's records in a time range, and the last ones of each machine.
CREATE INDEX IF NOT EXISTS ndvnqv_record_host_time ON ndvnqv_record (host, time);
-- One thread's records, or the count per thread, of one machine.
CREATE INDEX IF NOT EXISTS ndvnqv_record_host_thread_time ON ndvnqv_record (host, thread_id, time);
-- Every machine's records in a time range.
CREATE INDEX IF NOT EXISTS ndvnqv_record_time ON ndvnqv_record (time);
