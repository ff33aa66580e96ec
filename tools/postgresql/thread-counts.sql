-- The records of each thread of one machine in a time range: how many, the first and the
-- last stamp.
--   psql -d DATABASE -v host=HOST -v from='2026-05-04 09:00Z' -v to='2026-05-04 10:00Z' \
--       -f thread-counts.sql
SELECT thread_id, count(*) AS records,
       min("timestamp") AS first, max("timestamp") AS last
FROM ndvnqv_record
WHERE host = :'host' AND time >= :'from' AND time < :'to'
GROUP BY thread_id
ORDER BY thread_id;
