-- Retention: drops the days of ndvnqv_record that ended more than `keep` days ago, each a
-- partition of its own, so that dropping a month is as quick as dropping one day.
--   psql -d DATABASE -v keep=90 -f drop-old-days.sql
-- Prints each day dropped. The collector's files of those days are not touched: loading
-- such a file again (a new path, or one whose loading state was removed) brings its days
-- back.
\set ON_ERROR_STOP 1
SELECT set_config('ndvnqv.keep_days', (:'keep')::integer::text, false) \gset
DO $$
DECLARE
    day record;
    keep integer := current_setting('ndvnqv.keep_days')::integer;
BEGIN
    FOR day IN
        SELECT c.oid::regclass::text AS partition
        FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
        WHERE i.inhparent = 'ndvnqv_record'::regclass
          AND c.relname ~ '^ndvnqv_record_p[0-9]{8}$'
          -- the day ends at the next midnight, UTC
          AND to_date(substring(c.relname from 16), 'YYYYMMDD') + 1
              <= (now() AT TIME ZONE 'UTC')::date - keep
        ORDER BY c.relname
    LOOP
        EXECUTE format('DROP TABLE %s', day.partition);
        RAISE NOTICE 'dropped %', day.partition;
    END LOOP;
END
$$;
