#include "report/dated_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "base/datetime.h"
#include "base/log_kind.h"
#include "db/ledger.h"
#include "db/schema.h"
#include "report/format.h"

namespace vqrlog::report {

namespace {

// SQLite appends each import's rows after the rows already there, so the span's rows lie
// between the least and the greatest rowid that the date-time index gives for it, whatever
// their order within. That range is read in storage order; rows of other spans inside it
// (a month imported twice over, in parts, around another) are left out by the date-time.
void sqliteDatedRows(db::QueryDatabase& database, const db::TableDef& table,
                     std::string_view columns, const std::string& from, const std::string& to,
                     const std::function<void(const db::Row&)>& onRow) {
    std::string first, last;
    database.forEachRow(fmt::format("SELECT min(rowid), max(rowid) FROM \"{}\" "
                                    "WHERE \"datetime\" >= $1 AND \"datetime\" < $2",
                                    table.name),
                        {from, to}, [&](const db::Row& row) {
                            if (row.isNull(0)) return;
                            first = row.text(0);
                            last = row.text(1);
                        });
    if (first.empty()) return;
    // NOT INDEXED keeps SQLite off the date-time index; the rowid range is the table's own key.
    database.forEachRow(
        fmt::format("SELECT {} FROM \"{}\" NOT INDEXED WHERE rowid BETWEEN CAST($3 AS INTEGER) "
                    "AND CAST($4 AS INTEGER) AND \"datetime\" >= $1 AND \"datetime\" < $2",
                    columns, table.name),
        {from, to, first, last}, onRow);
}

}  // namespace

void forEachRowDatedIn(db::QueryDatabase& database, const db::TableDef& table,
                       std::string_view columns, const std::string& from, const std::string& to,
                       const std::function<void(const db::Row&)>& onRow) {
    if (database.engine() == db::Engine::SQLite && table.indexedColumn == "datetime")
        return sqliteDatedRows(database, table, columns, from, to, onRow);
    // The server's planner weighs the index by how closely the table's order follows the
    // date-times (its statistics' correlation) and takes a bitmap or a sequential scan for a
    // month stored out of order; telling it so measured slower, not faster.
    database.forEachRow(fmt::format("SELECT {} FROM \"{}\" WHERE \"datetime\" >= $1 AND "
                                    "\"datetime\" < $2",
                                    columns, table.name),
                        {from, to}, onRow);
}

namespace {

// The texts of copied rows, in chunks that never move, so that views into them stay valid
// until the arena is cleared.
class TextArena {
  public:
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        if (m_left < text.size()) nextChunk(text.size());
        char* at = m_next;
        std::memcpy(at, text.data(), text.size());
        m_next += text.size();
        m_left -= text.size();
        return {at, text.size()};
    }

    // Lets go of every text, keeping the first chunk for the next ones.
    void clear() {
        if (m_chunks.size() > 1) m_chunks.resize(1);
        m_next = m_chunks.empty() ? nullptr : m_chunks.front().get();
        m_left = m_chunks.empty() ? 0 : kChunk;
    }

  private:
    // Enough for a block of rows with long URLs: a chunk made and let go again for every block
    // would cost the reading thread a page fault every few rows.
    static constexpr std::size_t kChunk = std::size_t{4} << 20;

    void nextChunk(std::size_t atLeast) {
        const std::size_t size = std::max(kChunk, atLeast);
        // Not cleared first: every byte handed out is written over.
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_next = m_chunks.back().get();
        m_left = size;
    }

    std::vector<std::unique_ptr<char[]>> m_chunks;
    char* m_next = nullptr;
    std::size_t m_left = 0;
};

// Copies of rows on their way to the sinks beside.
struct RowBlock {
    std::vector<AccessRow> access;
    std::vector<UserEventRow> userEvents;
    std::vector<ConnectionRow> connections;
    std::vector<ErrorRow> errors;
    TextArena texts;

    std::size_t size() const {
        return access.size() + userEvents.size() + connections.size() + errors.size();
    }
    void clear() {
        access.clear();
        userEvents.clear();
        connections.clear();
        errors.clear();
        texts.clear();
    }
    void keepTexts(AccessRow& row) {
        for (auto* text : {&row.host, &row.user, &row.datetime, &row.url, &row.request, &row.site})
            *text = texts.keep(*text);
    }
    void keepTexts(UserEventRow& row) {
        for (auto* text : {&row.datetime, &row.host, &row.user, &row.flag})
            *text = texts.keep(*text);
    }
    void keepTexts(ConnectionRow& row) {
        for (auto* text : {&row.datetime, &row.protocol, &row.server}) *text = texts.keep(*text);
    }
    void keepTexts(ErrorRow& row) {
        for (auto* text : {&row.datetime, &row.error}) *text = texts.keep(*text);
    }
};

// Blocks of rows from the reading thread to the thread beside, a few at a time so that a
// month never sits in memory; the blocks it is done with come back to be filled again.
class BlockQueue {
  public:
    // Waits while the thread beside has enough to do. A block handed over after it failed is
    // let go.
    void push(std::unique_ptr<RowBlock> block) {
        std::unique_lock lock(m_mutex);
        m_roomLeft.wait(lock, [&] { return m_full.size() < kInFlight || m_failed; });
        if (m_failed) return;
        m_full.push_back(std::move(block));
        m_filled.notify_one();
    }

    // The next block, or null once `close` was called and every block is taken.
    std::unique_ptr<RowBlock> pop() {
        std::unique_lock lock(m_mutex);
        m_filled.wait(lock, [&] { return !m_full.empty() || m_closed; });
        if (m_full.empty()) return nullptr;
        auto block = std::move(m_full.front());
        m_full.pop_front();
        m_roomLeft.notify_one();
        return block;
    }

    void close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_filled.notify_one();
    }

    void fail() {
        std::lock_guard lock(m_mutex);
        m_failed = true;
        m_roomLeft.notify_one();
    }

    void giveBack(std::unique_ptr<RowBlock> block) {
        block->clear();
        std::lock_guard lock(m_mutex);
        m_empty.push_back(std::move(block));
    }

    std::unique_ptr<RowBlock> emptyBlock() {
        std::lock_guard lock(m_mutex);
        if (m_empty.empty()) return std::make_unique<RowBlock>();
        auto block = std::move(m_empty.back());
        m_empty.pop_back();
        return block;
    }

  private:
    static constexpr std::size_t kInFlight = 8;

    std::mutex m_mutex;
    std::condition_variable m_filled, m_roomLeft;
    std::deque<std::unique_ptr<RowBlock>> m_full;
    std::vector<std::unique_ptr<RowBlock>> m_empty;
    bool m_closed = false;
    bool m_failed = false;
};

// Hands each row read to the sinks here at once, and a copy of it, in blocks, to the thread
// that hands it to the sinks beside.
class RowFan {
  public:
    RowFan(std::span<DatedRowSink* const> here, std::span<DatedRowSink* const> beside)
        : m_here(here), m_beside(beside) {
        if (m_beside.empty()) return;
        m_thread = std::thread([this] { tallyBeside(); });
    }

    // Waits for the thread beside, whether the reading ended well or not.
    ~RowFan() {
        if (m_thread.joinable()) {
            ship();
            m_queue.close();
            m_thread.join();
        }
    }

    RowFan(const RowFan&) = delete;
    RowFan& operator=(const RowFan&) = delete;

    template <typename KindRow>
    void deliver(KindRow row, void (DatedRowSink::*tally)(const KindRow&),
                 std::vector<KindRow> RowBlock::*blockRows) {
        for (auto* sink : m_here) (sink->*tally)(row);
        if (m_beside.empty()) return;
        if (!m_block) m_block = m_queue.emptyBlock();
        m_block->keepTexts(row);
        ((*m_block).*blockRows).push_back(row);
        if (m_block->size() >= kBlockRows) ship();
    }

    // Hands over the rows copied so far.
    void ship() {
        if (m_block && m_block->size() > 0) m_queue.push(std::move(m_block));
    }

    // Every row has gone to every sink; rethrows what stopped the thread beside.
    void finish() {
        if (m_thread.joinable()) {
            ship();
            m_queue.close();
            m_thread.join();
        }
        if (m_failure) std::rethrow_exception(m_failure);
        for (auto* sink : m_here) sink->readingDone(m_names);
        for (auto* sink : m_beside) sink->readingDone(m_names);
    }

    // The site of the row's URL and the numbers of its names.
    AccessRow& numbered(AccessRow& row) {
        row.site = siteOf(row.url, m_siteBuffer);
        row.userNumber = m_names.users.number(row.user);
        row.hostNumber = m_names.hosts.number(row.host);
        row.siteNumber = m_names.sites.number(row.site);
        return row;
    }
    UserEventRow& numbered(UserEventRow& row) {
        row.userNumber = m_names.users.number(row.user);
        row.hostNumber = m_names.hosts.number(row.host);
        return row;
    }

  private:
    static constexpr std::size_t kBlockRows = 4096;

    void tallyBeside() {
        try {
            while (auto block = m_queue.pop()) {
                for (auto* sink : m_beside) {
                    for (const auto& row : block->access) sink->access(row);
                    for (const auto& row : block->userEvents) sink->userEvent(row);
                    for (const auto& row : block->connections) sink->connection(row);
                    for (const auto& row : block->errors) sink->error(row);
                }
                m_queue.giveBack(std::move(block));
            }
        } catch (...) {
            m_failure = std::current_exception();
            m_queue.fail();
        }
    }

    std::span<DatedRowSink*const> m_here, m_beside;
    DatedNames m_names;
    std::string m_siteBuffer;  // a site's name, when siteOf had to lower its case
    BlockQueue m_queue;
    std::unique_ptr<RowBlock> m_block;
    std::exception_ptr m_failure;
    std::thread m_thread;
};

// Of each kind's table the columns the sinks are given, and how a row of them becomes the kind's
// own.
struct KindColumns {
    LogKind kind;
    std::string_view columns;
    void (*deliver)(const db::Row& row, RowFan& fan);
};
constexpr auto kKindColumns = std::to_array<KindColumns>({
    {LogKind::PA,
     "\"host\", \"user\", \"datetime\", \"url\", \"request\", \"status\", \"size\", "
     "CASE WHEN \"cached\" THEN 1 ELSE 0 END",
     [](const db::Row& row, RowFan& fan) {
         AccessRow access{row.text(0),    row.text(1),    row.text(2),
                          row.text(3),    row.text(4),    {},
                          row.integer(5), row.integer(6), row.integer(7) != 0};
         fan.deliver(fan.numbered(access), &DatedRowSink::access, &RowBlock::access);
     }},
    {LogKind::PU, "\"datetime\", \"host\", \"user\", \"flag\"",
     [](const db::Row& row, RowFan& fan) {
         UserEventRow event{row.text(0), row.text(1), row.text(2), row.text(3)};
         fan.deliver(fan.numbered(event), &DatedRowSink::userEvent, &RowBlock::userEvents);
     }},
    {LogKind::PC, "\"datetime\", \"protocol\", \"port\", \"server\", \"total\"",
     [](const db::Row& row, RowFan& fan) {
         fan.deliver(
             ConnectionRow{row.text(0), row.text(1), row.text(3), row.integer(2), row.integer(4)},
             &DatedRowSink::connection, &RowBlock::connections);
     }},
    {LogKind::PE, "\"datetime\", \"error\"",
     [](const db::Row& row, RowFan& fan) {
         fan.deliver(ErrorRow{row.text(0), row.text(1)}, &DatedRowSink::error, &RowBlock::errors);
     }},
});
static_assert(followsTheKinds(kKindColumns), "the columns the pages read of each log kind");

}  // namespace

std::uint32_t NameNumbers::number(std::string_view name) {
    if ((m_names.size() + 1) * 2 > m_slots.size()) grow();
    const std::uint64_t hash = std::hash<std::string_view>{}(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = m_slots[at];
        if (slot.numberAndOne == 0) {
            const auto number = static_cast<std::uint32_t>(m_names.size());
            m_names.emplace_back(name);
            slot = {hash, number + 1};
            return number;
        }
        if (slot.hash == hash && m_names[slot.numberAndOne - 1] == name)
            return slot.numberAndOne - 1;
    }
}

void NameNumbers::grow() {
    std::vector<Slot> slots(m_slots.empty() ? 64 : m_slots.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (const Slot& slot : m_slots) {
        if (slot.numberAndOne == 0) continue;
        std::size_t at = slot.hash & mask;
        while (slots[at].numberAndOne != 0) at = (at + 1) & mask;
        slots[at] = slot;
    }
    m_slots = std::move(slots);
}

DatedSpan monthSpan(int month, int year) {
    return {toStoredText({year, month, 1, 0, 0, 0}), toStoredText(firstOfNextMonth(year, month))};
}

void readDatedRows(db::QueryDatabase& database, const std::string& from, const std::string& to,
                   std::span<DatedRowSink* const> here, std::span<DatedRowSink* const> beside) {
    RowFan fan(here, beside);
    const auto anyReads = [](std::span<DatedRowSink* const> sinks, LogKind kind) {
        return std::any_of(sinks.begin(), sinks.end(),
                           [&](const DatedRowSink* sink) { return sink->reads(kind); });
    };
    for (const auto& kind : kKindColumns)
        if (anyReads(here, kind.kind) || anyReads(beside, kind.kind))
            forEachRowDatedIn(database, db::tableOf(kind.kind), kind.columns, from, to,
                              [&](const db::Row& row) { kind.deliver(row, fan); });
    fan.finish();
}

std::optional<std::vector<int>> monthsHoldingRows(db::QueryDatabase& database, int year) {
    for (const auto& kind : kLogKinds) {
        const auto& table = db::tableOf(kind.kind);
        for (const auto& index : db::indexesOf(table))
            if (index.column == "datetime" && !db::hasIndex(database, index.name))
                return std::nullopt;
    }
    std::vector<int> months;
    for (int month = 1; month <= 12; ++month) {
        const std::string from = toStoredText({year, month, 1, 0, 0, 0});
        const std::string to = toStoredText(firstOfNextMonth(year, month));
        for (const auto& kind : kLogKinds) {
            bool holds = false;
            database.forEachRow(fmt::format("SELECT 1 FROM \"{}\" WHERE \"datetime\" >= $1 AND "
                                            "\"datetime\" < $2 LIMIT 1",
                                            db::tableOf(kind.kind).name),
                                {from, to}, [&](const db::Row&) { holds = true; });
            if (holds) {
                months.push_back(month);
                break;
            }
        }
    }
    return months;
}

}  // namespace vqrlog::report
