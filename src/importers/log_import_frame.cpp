#include "importers/log_import_frame.h"

#include <filesystem>

#include "base/text.h"

namespace vqrlog {

bool isOrdinaryLogFile(const std::string& path) {
    if (path.empty()) return false;
    const std::filesystem::path p(path);
    // Hidden files are the system's or an editor's, never the proxy's logs.
    if (p.filename().string().starts_with('.')) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

RejectWriter::RejectWriter(db::Database& database, const std::string& file, LogKind kind)
    : m_database(database), m_kind(kind) {
    // Read as every text is, so that both backends store the same name (a folder named in an
    // older encoding shows as Windows-1252, never as bytes a client cannot decode).
    std::string scratch;
    m_file = storedText(file, scratch);
}

void RejectWriter::write(std::int64_t lineNumber, std::string_view text, std::string_view reason) {
    if (!m_recordset) m_recordset = m_database.OpenRecordset(db::rejectTable());
    m_recordset->AddNew();
    m_recordset->Fields(0, std::string_view(m_file));
    m_recordset->Fields(1, static_cast<std::int32_t>(lineNumber));
    m_recordset->Fields(2, kindCode(m_kind));
    m_recordset->Fields(3, text);
    m_recordset->Fields(4, reason);
    m_recordset->Update();
}

void RejectWriter::close() {
    if (m_recordset) m_recordset->Close();
}

}  // namespace vqrlog
