-- The shipped records of every machine, as the collector's JSON lines hold them, one
-- partition a day; the lines the loader could not read; and how far each file was loaded.
--   psql -d DATABASE -f schema.sql
-- Running it again changes nothing. ndvnqv-load.sh runs it and makes each day's partition
-- as records of that day come.

SET client_min_messages = warning;  -- not a notice for each thing already there

-- An ndvnqv_record made by an older loader (one table, no partitions) is not changed: the
-- loader stops and says how to move it aside.
DO $$
BEGIN
    IF EXISTS (SELECT FROM pg_class
               WHERE oid = to_regclass('ndvnqv_record') AND relkind <> 'p') THEN
        RAISE EXCEPTION 'ndvnqv_record is a table of an older layout, not partitioned by day'
            USING HINT = 'ALTER TABLE ndvnqv_record RENAME TO ndvnqv_record_old; then load '
                         'the store again (it is read from the start).';
    END IF;
END
$$;

CREATE TABLE IF NOT EXISTS ndvnqv_record (
    host        text        NOT NULL,
    event       text        NOT NULL,
    "timestamp" text        NOT NULL,    -- the stamp's text, as written (UTC, no zone)
    thread_id   bigint      NOT NULL,
    message     text        NOT NULL,
    unixtime    numeric(17, 6) NOT NULL, -- the stamp in seconds since the epoch, exact
    time        timestamptz NOT NULL,    -- the same moment, to the microsecond
    -- Where the edge read the record: the log file on its machine and the place in it.
    origin_file   text      NOT NULL,
    origin_offset bigint    NOT NULL,
    -- Where it was loaded from: the collector's file (its absolute path on the machine that
    -- loaded it) and the line in it. The first line that held the record.
    source_file text        NOT NULL,
    source_line bigint      NOT NULL,
    -- The record's identity: a hash of host, origin_file, origin_offset, the stamp, the
    -- thread, the event and the text. A record that reached a collector twice, or both
    -- collectors, has the same key and is stored once; two records differ at least in their
    -- place in the file, or, for two runs of a program, which write the file from its start,
    -- in their stamp or text.
    record_key  uuid        NOT NULL,
    UNIQUE (record_key, time)
) PARTITION BY RANGE (time);

-- One machine's records in a time range, and the last ones of each machine.
CREATE INDEX IF NOT EXISTS ndvnqv_record_host_time ON ndvnqv_record (host, time);
-- One thread's records, or the count per thread, of one machine.
CREATE INDEX IF NOT EXISTS ndvnqv_record_host_thread_time ON ndvnqv_record (host, thread_id, time);
-- Every machine's records in a time range.
CREATE INDEX IF NOT EXISTS ndvnqv_record_time ON ndvnqv_record (time);

-- The lines of the collector's files that hold no record the loader can read (not JSON, not
-- UTF-8, a field missing or of the wrong type), set aside as they are, with where they are.
CREATE TABLE IF NOT EXISTS ndvnqv_rejected_line (
    source_file   text        NOT NULL,
    source_offset bigint      NOT NULL,  -- the line's first byte in the file
    source_line   bigint      NOT NULL,
    reason        text        NOT NULL,
    line          bytea       NOT NULL,  -- without its line feed
    loaded_at     timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (source_file, source_offset)
);

-- How much of each file was loaded: its whole lines up to byte `bytes`, `lines` of them.
CREATE TABLE IF NOT EXISTS ndvnqv_loaded_file (
    source_file text        PRIMARY KEY,
    bytes       bigint      NOT NULL,
    lines       bigint      NOT NULL,
    loaded_at   timestamptz NOT NULL DEFAULT now()
);
