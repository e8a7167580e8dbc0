// Data tables: rows keyed by integer id, read from a JSON array of objects
// (assets/DataTables/<Name>.json). A row type provides `bool Parse(const holo::Json&)` and
// `int Id`. Missing ids answer nullptr.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "holo/core/Json.h"
#include "holo/core/Log.h"

namespace holo::fw {

template <class Row>
class DataTable {
public:
    explicit DataTable(std::string name = {}) : m_name(std::move(name)) {}

    // Replaces the rows; malformed rows are logged and skipped, a duplicate id keeps the first.
    bool Parse(const holo::Json& rows) {
        m_rows.clear();
        if (!rows.is_array()) {
            spdlog::error("data table '{}' is not an array", m_name);
            return false;
        }
        for (const auto& r : rows) {
            Row row;
            if (!row.Parse(r)) {
                spdlog::error("data table '{}': skipped malformed row {}", m_name, r.dump());
                continue;
            }
            if (!m_rows.emplace(row.Id, row).second)
                spdlog::warn("data table '{}': duplicate id {}; first row kept", m_name, row.Id);
        }
        return true;
    }

    const Row* GetDataRow(int id) const {
        auto it = m_rows.find(id);
        return it == m_rows.end() ? nullptr : &it->second;
    }
    bool HasDataRow(int id) const { return m_rows.count(id) != 0; }
    std::size_t Count() const { return m_rows.size(); }
    const std::string& Name() const { return m_name; }
    std::vector<const Row*> GetAllDataRows() const {
        std::vector<const Row*> out;
        for (const auto& [id, row] : m_rows) out.push_back(&row);
        return out;
    }

private:
    std::string m_name;
    std::map<int, Row> m_rows;
};

}  // namespace holo::fw
