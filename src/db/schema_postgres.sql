-- vqrlog: the tables an import writes, for PostgreSQL.
-- Every name is quoted: "user" is reserved, and quoting all keeps the rule simple.
-- The zero date-time is 1899-12-30 00:00:00.
-- import_id, last in every table, is the run that stored the row (proxy_import.id in the
-- ledger), so that a month can be taken out exactly; NULL for rows stored before the ledger.

CREATE TABLE "proxy_access" (
    "host"      text,
    "user"      text,
    "datetime"  timestamp,
    "url"       text,
    "request"   text,
    "protocol"  text,
    "status"    integer,
    "size"      integer,
    "cached"    boolean,
    "import_id" integer
);
CREATE INDEX "proxy_access_datetime" ON "proxy_access" ("datetime");

CREATE TABLE "proxy_user" (
    "datetime"  timestamp,
    "host"      text,
    "port"      integer,
    "user"      text,
    "flag"      text,
    "import_id" integer
);

CREATE TABLE "proxy_connection" (
    "datetime"  timestamp,
    "protocol"  text,
    "blank"     text,
    "port"      smallint,
    "start"     timestamp,
    "ende"      timestamp,
    "client"    text,
    "server"    text,
    "recv"      integer,
    "sent"      integer,
    "total"     integer,
    "import_id" integer
);

CREATE TABLE "proxy_error" (
    "datetime"  timestamp,
    "error"     text,
    "import_id" integer
);

-- Lines that did not fit their log's layout, kept so that nothing is lost.
CREATE TABLE "proxy_reject" (
    "file"      text,     -- the log file's path
    "line"      integer,  -- line number, from 1
    "kind"      text,     -- PA, PU, PC or PE
    "text"      text,     -- the line as read
    "reason"    text,     -- why it was not imported
    "import_id" integer
);
