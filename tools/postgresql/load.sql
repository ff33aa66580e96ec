-- Loads one file of the collector (one JSON object per line) into ndvnqv_record, from
-- standard input, in one transaction: either every new line is added or none is.
--   psql -d DATABASE -v ON_ERROR_STOP=1 -v file=NAME -f load.sql < FILE
-- NAME identifies the file among all loaded ones (ndvnqv-load.sh gives its path relative
-- to the collector's store, e.g. host1/2026-05-04.json); a line of NAME loaded before is not
-- added again, so loading a file twice, or again after it grew, adds only its new lines.
-- Prints the number of lines read and of records added.
\set ON_ERROR_STOP 1

BEGIN;
CREATE TEMPORARY TABLE ndvnqv_staging (
    line bigint GENERATED ALWAYS AS IDENTITY,   -- numbered in the order COPY reads them
    doc  jsonb NOT NULL
) ON COMMIT DROP;
-- CSV with a quote and a delimiter that no JSON line holds (format-json escapes every
-- control character), so each line arrives as it is, backslashes included.
\copy ndvnqv_staging (doc) from pstdin with (format csv, quote e'\x01', delimiter e'\x02')
SELECT count(*) AS lines_read FROM ndvnqv_staging \gset
INSERT INTO ndvnqv_record
    (host, event, "timestamp", thread_id, message, unixtime, source_file, source_line)
SELECT doc->>'host', doc->>'event', doc->>'timestamp', (doc->>'threadId')::bigint,
       doc->>'message', (doc->>'unixtime')::numeric, :'file', line
FROM ndvnqv_staging
ORDER BY line
ON CONFLICT (source_file, source_line) DO NOTHING;
\echo :file: :lines_read lines read, :ROW_COUNT records added
COMMIT;
