#pragma once
// SetupOnDisk: the report's questions answered by the working directory as it stands, with the
// batch's own rules: the file request's test of a name, and CARVELL.CFG's rule for an address.

#include <optional>
#include <string>

#include "core/run_config.h"
#include "platform/files.h"
#include "report/activity_report.h"

namespace kestrail::report {

class SetupOnDisk : public SetupQuestions {
 public:
  // `config` holds the settings of KESTRAIL.CFG; the current directory is the working one.
  SetupOnDisk(FileSystem& files, const RunConfig& config) : files_(files), config_(config) {}

  // Whether a file request for `name` would send a file (reply/file_reply.h).
  bool fileAvailable(const std::string& name) override;
  // The first rule of CARVELL.CFG that matches, when it holds replies and its split size
  // names a held file.
  std::optional<HeldBy> heldBy(const std::string& address) override;

 private:
  FileSystem& files_;
  const RunConfig& config_;
};

}  // namespace kestrail::report
