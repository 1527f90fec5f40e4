#pragma once
// Files for the micro-benchmarks: made once in a private temporary directory that is removed
// when the benchmark program ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrail::bench {

// Writes `bytes` to `name` in the benchmark directory and returns the file's full path.
std::string writeBenchFile(std::string_view name, std::string_view bytes);

// Deterministic text lines of exactly `lineLength` bytes each, CR LF included, words and
// blanks of the kind catalogue files and bulletins hold, `totalBytes` in all (whole lines).
std::string textLines(std::size_t lineLength, std::size_t totalBytes);

}  // namespace kestrail::bench
