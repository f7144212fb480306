-- vqrlog: the import ledger, for PostgreSQL. What each import run stored and from which files;
-- `vqrlog-import --create-db` makes it with the tables, an older database gets it with its
-- first import.

CREATE TABLE "proxy_import" (
    "id"        integer PRIMARY KEY,  -- the run; the rows it stored carry it in import_id
    "month"     integer,
    "year"      integer,
    "started"   timestamp,
    "finished"  timestamp,  -- the moment the run committed
    "program"   text,       -- vqrlog or vqrlog-import
    "version"   text,
    "login"     text,       -- the user the program ran as
    "pa_rows"   bigint,     -- rows stored per kind
    "pu_rows"   bigint,
    "pc_rows"   bigint,
    "pe_rows"   bigint,
    "rejected"  bigint      -- rows stored in proxy_reject
);

-- One row per log file the run read.
CREATE TABLE "proxy_import_file" (
    "import_id"       integer REFERENCES "proxy_import" ("id"),
    "path"            text,
    "kind"            text,       -- PA, PU, PC or PE
    "size"            bigint,     -- bytes
    "modified"        timestamp,  -- the file's modification time
    "sha256"          text,       -- of the file's bytes, lower-case hex
    "rows"            bigint,     -- rows it gave its kind's table
    "rejects"         bigint,     -- rows it gave proxy_reject
    "first_datetime"  timestamp,  -- earliest and latest date-time of its rows (the zero
    "last_datetime"   timestamp   -- date-time aside); NULL without such rows
);
CREATE INDEX "proxy_import_file_sha256" ON "proxy_import_file" ("sha256");
