-- vqrlog: the tables an import writes, for SQLite.
-- Date-times are stored as text "YYYY-MM-DD HH:MM:SS" (sortable; the zero date-time is
-- "1899-12-30 00:00:00"); yes/no as 1 or 0.
-- import_id, last in every table, is the run that stored the row (proxy_import.id in the
-- ledger), so that a month can be taken out exactly; NULL for rows stored before the ledger.

CREATE TABLE proxy_access (
    host      TEXT,
    user      TEXT,
    datetime  TEXT,
    url       TEXT,
    request   TEXT,
    protocol  TEXT,
    status    INTEGER,
    size      INTEGER,
    cached    INTEGER,
    import_id INTEGER
);
CREATE INDEX proxy_access_datetime ON proxy_access (datetime);

CREATE TABLE proxy_user (
    datetime  TEXT,
    host      TEXT,
    port      INTEGER,
    user      TEXT,
    flag      TEXT,
    import_id INTEGER
);

CREATE TABLE proxy_connection (
    datetime  TEXT,
    protocol  TEXT,
    blank     TEXT,
    port      INTEGER,
    start     TEXT,
    ende      TEXT,
    client    TEXT,
    server    TEXT,
    recv      INTEGER,
    sent      INTEGER,
    total     INTEGER,
    import_id INTEGER
);

CREATE TABLE proxy_error (
    datetime  TEXT,
    error     TEXT,
    import_id INTEGER
);

-- Lines that did not fit their log's layout, kept so that nothing is lost.
CREATE TABLE proxy_reject (
    file      TEXT,     -- the log file's path
    line      INTEGER,  -- line number, from 1
    kind      TEXT,     -- PA, PU, PC or PE
    text      TEXT,     -- the line as read
    reason    TEXT,     -- why it was not imported
    import_id INTEGER
);
