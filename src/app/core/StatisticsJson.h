// A statistics run's figures as JSON, the same for "stats --json", the
// Python module and the records published to a broker.
#pragma once

#include <nlohmann/json.hpp>

class CStatistics;

// The figures of the run so far (its texts are built first, in `style`).
// Numbers that are not finite are null; fields that do not apply to the
// run's kind (a repetition rate of a run over time) are null.
nlohmann::json StatisticsJson(CStatistics& statistics, int style);
