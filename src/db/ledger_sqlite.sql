-- vqrlog: the import ledger, for SQLite. What each import run stored and from which files;
-- `vqrlog-import --create-db` makes it with the tables, an older database gets it with its
-- first import. Date-times as text "YYYY-MM-DD HH:MM:SS", like the other tables.

CREATE TABLE proxy_import (
    id        INTEGER PRIMARY KEY,  -- the run; the rows it stored carry it in import_id
    month     INTEGER,
    year      INTEGER,
    started   TEXT,
    finished  TEXT,     -- the moment the run committed
    program   TEXT,     -- vqrlog or vqrlog-import
    version   TEXT,
    login     TEXT,     -- the user the program ran as
    pa_rows   INTEGER,  -- rows stored per kind
    pu_rows   INTEGER,
    pc_rows   INTEGER,
    pe_rows   INTEGER,
    rejected  INTEGER   -- rows stored in proxy_reject
);

-- One row per log file the run read.
CREATE TABLE proxy_import_file (
    import_id       INTEGER REFERENCES proxy_import (id),
    path            TEXT,
    kind            TEXT,     -- PA, PU, PC or PE
    size            INTEGER,  -- bytes
    modified        TEXT,     -- the file's modification time
    sha256          TEXT,     -- of the file's bytes, lower-case hex
    rows            INTEGER,  -- rows it gave its kind's table
    rejects         INTEGER,  -- rows it gave proxy_reject
    first_datetime  TEXT,     -- earliest and latest date-time of its rows (the zero
    last_datetime   TEXT      -- date-time aside); NULL without such rows
);
CREATE INDEX proxy_import_file_sha256 ON proxy_import_file (sha256);
