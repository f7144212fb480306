#pragma once
// Reads and parses a log file on a thread of its own while the thread that owns the database
// stores the rows: the reading thread fills batches of parsed lines, and makes their rows
// ready for the database (texts copied, date-times in their stored form), the storing thread
// takes them in file order. Only the storing thread touches the database, the counters and
// the view, so everything the user sees happens in the order of the file's lines, as before.
//
// Memory stays flat: kParseBatches batches circulate between the two threads, each holding at
// most kParseBatchLines lines and kParseBatchBytes of text (or one longer line), and those
// waiting for the storing thread at most kParseBytesWaiting together, so the reading thread
// waits once it is that far ahead. Batches are small so that those in flight stay in
// the processor's cache: the storing thread reads each one right after the other core wrote
// it. On a machine that gives the program one core only, the batches are filled on the
// storing thread, when it asks for the next one.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/date_order.h"
#include "db/row_batch.h"
#include "db/tables.h"
#include "importers/parsed_line.h"
#include "platform/processors.h"

namespace vqrlog {

inline constexpr std::size_t kParseBatchBytes = std::size_t{128} << 10;
inline constexpr std::size_t kParseBatchLines = 512;
// A file's first batch is short, so that the storing thread starts on the file soon; each
// next one is twice as long, up to kParseBatchLines.
inline constexpr std::size_t kFirstParseBatchLines = 256;
inline constexpr int kParseBatches = 8;
// The text the filled batches waiting for the storing thread may hold together: many short
// batches, or a few holding lines of a MiB (which a batch takes whole).
inline constexpr std::size_t kParseBytesWaiting = std::size_t{4} << 20;

// Whether the program may run on more than one core (taskset and cgroups may give it one).
inline bool parseThreadPays() {
    const int processors = platform::usableProcessors();
    return processors == 0 || processors > 1;
}

// Consecutive lines of one file, parsed. Empty lines are left out; their numbers are not.
template <typename Row>
struct ParsedBatch {
    struct Line {
        std::int64_t number;    // from 1
        std::string_view text;  // the line as read, in `text`
        Parsed<Row> parsed;     // views into `text`
    };
    std::string text;  // the lines back to back; never grows past its capacity while filled
    std::vector<Line> lines;
    // The rows of the lines that parsed, in their order, ready for the database; for a format
    // that writes rows (kind, write), as the import's do.
    std::optional<db::RowBatch> rows;
    std::exception_ptr failure;  // reading failed after `lines`
    bool last = false;           // the file ends after `lines`
};

// `Source` gives lines as LineReader does (next, lineNumber); `Format` parses them (Row, parse).
// The source must outlive the pipeline and is only used by the pipeline from its creation on.
template <typename Format, typename Source>
class ParsePipeline {
  public:
    using Batch = ParsedBatch<typename Format::Row>;

    ParsePipeline(Source& source, DateOrder order, bool threaded = parseThreadPays())
        : m_source(source), m_order(order), m_threaded(threaded) {
        // Each batch gets its memory here, whole, on the storing thread: filling one then
        // allocates nothing, and a file's batches take the memory the last file's gave back.
        for (int i = 0; i < (m_threaded ? kParseBatches : 1); ++i) {
            auto& batch = m_free.emplace_back(std::make_unique<Batch>());
            batch->text.reserve(kParseBatchBytes);
            batch->lines.reserve(kParseBatchLines);
            if constexpr (kWritesRows) {
                // A row's texts are its line's, give or take its date-time's form.
                batch->rows.emplace(db::tableOf(Format::kind));
                batch->rows->reserve(kParseBatchLines, kParseBatchBytes + 32 * kParseBatchLines);
            }
        }
        if (!m_threaded) return;
        try {
            m_thread = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
            m_threaded = false;  // no thread to be had: the storing thread reads as well
        }
    }
    // Stops the reading thread, which ends at its next batch at the latest.
    ~ParsePipeline() {
        if (!m_threaded) return;
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ParsePipeline(const ParsePipeline&) = delete;
    ParsePipeline& operator=(const ParsePipeline&) = delete;

    // The next batch in file order, valid until the next call; nullptr after the last line.
    // Throws what reading threw (FileError), once the lines read before it have been taken.
    const Batch* next() {
        if (m_current) {
            if (m_current->failure) std::rethrow_exception(m_current->failure);
            if (m_current->last) return nullptr;
        }
        if (!m_threaded) {
            if (!m_current) m_current = std::move(m_free.front());
            fill(*m_current);
            return m_current.get();
        }
        std::unique_lock lock(m_mutex);
        if (m_current) {
            // A batch that took a very long line gives its memory back before it waits.
            if (m_current->text.capacity() > 2 * kParseBatchBytes) m_current->text = std::string();
            m_free.push_back(std::move(m_current));
        }
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        m_bytesWaiting -= m_current->text.capacity();
        m_changed.notify_all();
        return m_current.get();
    }

  private:
    static constexpr bool kWritesRows = requires(db::AppendRecordset& recordset,
                                                 const typename Format::Row& row) {
        Format::kind;
        Format::write(recordset, row);
    };

    // Fills `batch` with the next lines: up to its limits, the end of the file, or a failure.
    void fill(Batch& batch) {
        batch.lines.clear();
        if (batch.rows) batch.rows->clear();
        batch.failure = nullptr;
        // A batch that once took a very long line gives its memory back.
        if (batch.text.capacity() > 2 * kParseBatchBytes) batch.text = std::string();
        batch.text.clear();
        batch.text.reserve(kParseBatchBytes);
        try {
            if (m_pending) {
                m_pending = false;
                add(batch, m_pendingLine, m_pendingNumber, m_pendingTooLong);
            }
            const std::size_t lineLimit = m_batchLines;
            m_batchLines = std::min(2 * m_batchLines, kParseBatchLines);
            std::string_view line;
            while (batch.lines.size() < lineLimit && m_source.next(line)) {
                if (line.empty()) continue;  // nothing between two line ends: no data, no row
                const bool tooLong = cutShort();
                if (line.size() > batch.text.capacity() - batch.text.size()) {
                    if (!batch.lines.empty()) {
                        // The line starts the next batch; the source's view ends with this call.
                        m_pending = true;
                        m_pendingLine.assign(line);
                        m_pendingNumber = m_source.lineNumber();
                        m_pendingTooLong = tooLong;
                        return;
                    }
                    batch.text.reserve(line.size());  // empty: nothing points into it yet
                }
                add(batch, line, m_source.lineNumber(), tooLong);
            }
            if (batch.lines.size() < lineLimit) batch.last = true;
        } catch (...) {
            batch.failure = std::current_exception();
        }
    }

    // Whether the source gave the line last read cut short (LineReader's lineTooLong).
    bool cutShort() const {
        if constexpr (requires { m_source.lineTooLong(); })
            return m_source.lineTooLong();
        else
            return false;
    }

    void add(Batch& batch, std::string_view line, std::int64_t number, bool tooLong) {
        const std::size_t at = batch.text.size();
        batch.text.append(line);  // within the capacity: earlier views stay valid
        const std::string_view kept(batch.text.data() + at, line.size());
        // A line cut short by the reader is no log line, whatever its start looks like.
        // Braces: clang 14 can't emplace an aggregate from its members' values.
        const auto& added = batch.lines.emplace_back(typename Batch::Line{
            number, kept,
            tooLong ? Parsed<typename Format::Row>(rejectLine(reject_reason::lineTooLong))
                    : Format::parse(kept, m_order)});
        if constexpr (kWritesRows) {
            if (added.parsed) {
                batch.rows->AddNew();
                Format::write(*batch.rows, *added.parsed);
                batch.rows->Update();
            }
        }
    }

    // The reading thread: fills free batches until the file ends, fails, or the pipeline goes.
    void produce() {
        for (;;) {
            std::unique_ptr<Batch> batch;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] {
                    return m_stopped || (!m_free.empty() && m_bytesWaiting < kParseBytesWaiting);
                });
                if (m_stopped) return;
                batch = std::move(m_free.front());
                m_free.pop_front();
            }
            fill(*batch);
            const bool done = batch->last || batch->failure;
            {
                const std::lock_guard lock(m_mutex);
                m_bytesWaiting += batch->text.capacity();
                m_ready.push_back(std::move(batch));
            }
            m_changed.notify_all();
            if (done) return;
        }
    }

    Source& m_source;
    DateOrder m_order;
    bool m_threaded;
    // A line that did not fit its batch and opens the next one (reading thread only).
    bool m_pending = false;
    std::string m_pendingLine;
    std::int64_t m_pendingNumber = 0;
    bool m_pendingTooLong = false;
    std::size_t m_batchLines = kFirstParseBatchLines;  // the limit of the next batch

    std::unique_ptr<Batch> m_current;  // the batch the storing thread works on
    std::mutex m_mutex;                // guards what follows
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Batch>> m_free;   // for the reading thread to fill
    std::deque<std::unique_ptr<Batch>> m_ready;  // filled, in file order
    std::size_t m_bytesWaiting = 0;               // text capacity of the batches in m_ready
    bool m_stopped = false;                      // the pipeline goes: the reading thread ends
    std::thread m_thread;
};

}  // namespace vqrlog
