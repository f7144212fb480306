#pragma once
// The frame every log importer shares: skip a path that names no ordinary file, read the
// file line by line, turn each line into one row of its kind's table (or, when the line does
// not fit the layout, one row of the reject table), and keep the counters.

#include <memory>
#include <string>
#include <string_view>

#include "base/log_kind.h"
#include "db/database.h"
#include "importers/conversions.h"
#include "importers/import_hooks.h"
#include "importers/line_reader.h"
#include "importers/parsed_line.h"

namespace vqrlog {

struct ImportContext {
    db::Database& database;
    Counters& counters;
    ImportHooks& hooks;
    DateOrder dateOrder = DateOrder::DayMonthYear;
};

// True for an existing file that is neither a folder nor hidden (a name starting with ".").
bool isOrdinaryLogFile(const std::string& path);

// Keeps a line that did not fit its layout in the reject table.
class RejectWriter {
  public:
    RejectWriter(db::Database& database, const std::string& file, LogKind kind);
    void write(std::int64_t lineNumber, std::string_view text, std::string_view reason);
    void close();

  private:
    db::Database& m_database;
    std::string m_file;  // the path in the stored form: folder names need not be UTF-8
    LogKind m_kind;
    std::unique_ptr<db::AppendRecordset> m_recordset;  // opened with the first reject
};

// Imports one file of the log kind `Format` describes. Throws FileError when an existing
// file cannot be read to its end, db::DatabaseError when a row cannot be stored.
template <typename Format>
void importLog(const std::string& datei, ImportContext& context) {
    if (!isOrdinaryLogFile(datei)) return;
    LineReader reader(datei);
    auto recordset = context.database.OpenRecordset(db::tableOf(Format::kind));
    RejectWriter rejects(context.database, datei, Format::kind);
    std::string_view line;
    while (reader.next(line)) {
        if (line.empty()) continue;  // nothing between two line ends: no data, no row
        // A line cut short by the reader is no log line, whatever its start looks like.
        auto parsed = reader.lineTooLong()
                          ? Parsed<typename Format::Row>(rejectLine(reject_reason::lineTooLong))
                          : Format::parse(line, context.dateOrder);
        if (!parsed) {
            rejects.write(reader.lineNumber(), line, parsed.error());
            ++context.counters.rejected;
            context.hooks.letEventsRun(context.counters);
            continue;
        }
        if constexpr (requires { parsed->unknownMonth; }) {
            if (parsed->unknownMonth) context.hooks.unknownMonth(datei, reader.lineNumber());
        }
        recordset->AddNew();
        Format::write(*recordset, *parsed);
        recordset->Update();
        countUp(context.counters[Format::kind], context.counters, context.hooks);
    }
    recordset->Close();
    rejects.close();
    countUp(context.counters.geleseneDateien, context.counters, context.hooks);
}

}  // namespace vqrlog
