-- Loads one file of the collector (one JSON object per line) into ndvnqv_record, from
-- standard input, in one transaction: either every new line is added or none is.
--   psql -d DATABASE -v ON_ERROR_STOP=1 -v file=NAME -f load.sql < FILE
-- NAME identifies the file among all loaded ones (ndvnqv-load.sh gives its path relative
-- to the collector's store, e.g. host1/2026-05-04.json); a line of NAME loaded before is not
-- added again, so loading a file twice, or again after it grew, adds only its new lines; nor
-- is a record that is in the table already from another line (schema.sql says when two
-- lines are one record). Prints the number of lines read and of records added.
\set ON_ERROR_STOP 1

BEGIN;
CREATE TEMPORARY TABLE ndvnqv_staging (
    line bigint GENERATED ALWAYS AS IDENTITY,   -- numbered in the order COPY reads them
    doc  jsonb NOT NULL
) ON COMMIT DROP;
-- CSV with a quote and a delimiter that no JSON line holds (the edge escapes every
-- control character), so each line arrives as it is, backslashes included.
\copy ndvnqv_staging (doc) from pstdin with (format csv, quote e'\x01', delimiter e'\x02')
SELECT count(*) AS lines_read FROM ndvnqv_staging \gset
INSERT INTO ndvnqv_record
    (host, event, "timestamp", thread_id, message, unixtime, source_file, source_line,
     origin_file, origin_offset)
SELECT doc->>'host', doc->>'event', doc->>'timestamp', (doc->>'threadId')::bigint,
       doc->>'message', (doc->>'unixtime')::numeric, :'file', line,
       doc->>'file', (doc->>'offset')::bigint
FROM ndvnqv_staging
ORDER BY line
-- A line loaded before, or a record stored from another line.
ON CONFLICT DO NOTHING;
\echo :file: :lines_read lines read, :ROW_COUNT records added
COMMIT;
