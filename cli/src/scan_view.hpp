#pragma once
// How `kiv scan` shows a scan: plain lines with share bars, or one JSON document.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/src/output.hpp"
#include "scan/src/directory_table.hpp"
#include "scan/src/scan_tree.hpp"

namespace kiv::cli {

/// What one scan produced, ready to be shown.
struct ScanView {
  std::string root;  // the canonical scanned directory, UTF-8
  const scan::ScanReport& report;
  const scan::DirectoryTable& table;
  std::uint64_t top = 0;  // directory rows shown
};

/// The JSON document of a scan.
nlohmann::json scan_document(const ScanView& view);

/// The plain lines of a scan, on stdout.
void print_scan(const Output& out, const ScanView& view);

}  // namespace kiv::cli
