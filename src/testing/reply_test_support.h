#pragma once
// Shared set-up of the reply tests: a fresh directory that is also the current directory (held
// reply files lie there), with a home and a files directory inside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/request_message.h"
#include "core/run_config.h"
#include "core/run_journal.h"
#include "platform/files.h"
#include "testing/test_dir.h"
#include "testing/test_host.h"

namespace kestrail::testing {

class ReplyTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dir.makeDir("HOME");
    dir.makeDir("FILES");
    config.baseName = "MSGXCH";
    config.outboundName = "MSGXCH.OUT";
    config.inboundName = "MSGXCH.IN";
    config.bbsCall = "N0BBS";
    config.replyFromCall = "N0SRV";
    config.homeDir = "HOME\\";
    config.filesDir = "FILES\\";
    request.senderCall = "N1REQ";
    request.senderAddress = "N1REQ@N1BBS.#REG";
    request.replyCommandLine = "SP N1REQ@N1BBS.#REG < N0SRV";
    request.trailerLine = config.bannerText;
    request.splitSize = 2000;
  }
  void TearDown() override {
    host.files.closeAllFiles();
    std::filesystem::current_path(previousDir_);
  }

  TestDir dir;
  TestHost host;  // the disk, clock and diagnostics of the run under test
  FileSystem& files = host.files;
  RunConfig config;
  RequestMessage request;
  RunJournal journal{host.files};

 private:
  std::filesystem::path previousDir_;
};

}  // namespace kestrail::testing
