// SPDX-License-Identifier: MIT
// zelvora --history: the samples of each battery's log, the figures of
// each day and the health, as text, JSON lines or CSV. Reads the logs
// only: no running instance, no lock.
#pragma once

#include "services/history/HistoryFigures.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace osp::rt::history {

enum class ReportFormat { Text, Json, Csv };

// One battery's report over samples read from its log.
std::string report_text(const std::string& battery, const HistoryRead& read, std::int64_t now);
std::string report_json(const std::string& battery, const HistoryRead& read, std::int64_t now);
// The samples' table (with a header when header is true), then a blank
// line and the days' table.
std::string report_csv(const std::string& battery, const HistoryRead& read, std::int64_t now);

// Prints every log in dir from since on. 0; 1 when there is no log or
// one could not be read (said on stderr as program).
int print_history(const std::string& dir, ReportFormat format, std::int64_t since, std::int64_t now, std::FILE* out,
                  const std::string& program);

// "12 Wh" style numbers for the log's units: value in µ units.
std::string format_amount(double micro, bool energy, bool perHour);
// Local time as "2026-12-21 14:05" (or only the date).
std::string format_time(std::int64_t t, bool withTime = true);

}  // namespace osp::rt::history
