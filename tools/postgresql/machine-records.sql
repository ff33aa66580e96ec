-- One machine's records in a time range, in time order.
--   psql -d DATABASE -v host=HOST -v from='2026-05-04 09:00Z' -v to='2026-05-04 10:00Z' \
--       -f machine-records.sql
-- from is included, to is not; a moment without a zone is read in the session's time zone.
SELECT "timestamp", thread_id, event, message
FROM ndvnqv_record
WHERE host = :'host' AND time >= :'from' AND time < :'to'
ORDER BY time, source_file, source_line;
