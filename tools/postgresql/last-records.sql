-- The last n records of every machine, newest first within each machine.
--   psql -d DATABASE -v n=20 -f last-records.sql
WITH hosts AS (
    -- Each machine once, found through the index rather than by reading every record.
    WITH RECURSIVE walk AS (
        (SELECT host FROM ndvnqv_record ORDER BY host LIMIT 1)
        UNION ALL
        SELECT (SELECT r.host FROM ndvnqv_record r WHERE r.host > walk.host
                ORDER BY r.host LIMIT 1)
        FROM walk WHERE walk.host IS NOT NULL
    )
    SELECT host FROM walk WHERE host IS NOT NULL
)
SELECT hosts.host, last."timestamp", last.thread_id, last.event, last.message
FROM hosts
CROSS JOIN LATERAL (
    SELECT "timestamp", thread_id, event, message, time, source_file, source_line
    FROM ndvnqv_record r
    WHERE r.host = hosts.host
    ORDER BY r.time DESC, r.source_file DESC, r.source_line DESC
    LIMIT :n
) AS last
ORDER BY hosts.host, last.time DESC, last.source_file DESC, last.source_line DESC;
